#pragma once

// The judge contract, the keyword judge and the criterion rules.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// What a judge says about one output and one criterion.
struct JudgeVerdict {
    bool pass = false;
    double confidence = 0;
    std::string reason;

    friend bool operator==(const JudgeVerdict&, const JudgeVerdict&) = default;
};

// Decides whether an output meets one plain-language criterion. Calls block, may run
// concurrently, and fail with YeltoError.
class JudgeModel {
public:
    virtual ~JudgeModel() = default;
    // Stable name, stored in reports.
    virtual std::string id() const = 0;
    virtual JudgeVerdict judge(std::string_view prompt, std::string_view output,
                               std::string_view criterion) const = 0;
};

// The model-free judge: the criterion rules, then the quoted phrases, then content words.
class KeywordJudge final : public JudgeModel {
public:
    // "rules+keywords".
    std::string id() const override;
    // Never fails; the prompt is not used.
    JudgeVerdict judge(std::string_view prompt, std::string_view output,
                       std::string_view criterion) const override;

    // The phrases the text puts between quotation marks, in order, repeats kept.
    static std::vector<std::string> quoted(std::string_view text);
    // Words that say what to do rather than what to look for.
    static const std::set<std::string, std::less<>>& stop();
};

// Criterion rules: fixed patterns and counts for the requirements a criterion names. Pure.
namespace JudgeRules {

// The verdict of every rule that recognises the criterion; nothing when none does.
std::optional<JudgeVerdict> judge(std::string_view criterion, std::string_view output);

struct Check {
    bool pass = false;
    std::string reason;
    friend bool operator==(const Check&, const Check&) = default;
};

std::vector<std::string> sentences(std::string_view text);
std::optional<int> sentenceLimit(std::string_view criterion);
std::vector<std::string> forbiddenTargets(std::string_view criterion);
std::optional<Check> prohibition(std::string_view criterion, std::string_view output);
std::optional<Check> order(std::string_view criterion, std::string_view output);
std::vector<std::string> numbers(std::string_view criterion);

}  // namespace JudgeRules

}  // namespace yelto
