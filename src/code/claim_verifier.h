#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "code/claim_corpus.h"
#include "code/claim_extraction.h"
#include "core/json.h"
#include "core/tool.h"

namespace yelto {

// What verify_claims reports: only the wrong and the uncheckable claims, in answer order.
struct VerifyReport {
    std::size_t checked = 0;
    std::vector<Claim> wrong;
    std::vector<Claim> unverifiable;
    std::size_t okCount = 0;

    // {"checked","wrong","unverifiable","ok_count"}.
    JSONValue json() const;

    friend bool operator==(const VerifyReport&, const VerifyReport&) = default;
};

namespace ClaimVerifier {

// Checks the paths, lines, names, quotations and numbers an answer states against the texts,
// the files and the tree under root. Reads files; never fails.
VerifyReport verify(std::string_view answer, const std::optional<std::filesystem::path>& root,
                    const std::vector<std::filesystem::path>& sourceFiles, const std::vector<std::string>& sourceTexts);

// The candidates of an answer as unchecked claims.
std::vector<Claim> extract(std::string_view answer);

// "비슷한 이름: " and up to three identifiers within edit distance 2 of the name (nearest first,
// then in string order); none when nothing is that close.
std::optional<std::string> suggestions(std::string_view name, const IdentifierSet& identifiers);

}  // namespace ClaimVerifier

// verify_claims: the claims of an answer checked against local sources.
class VerifyClaimsTool final : public MCPTool {
public:
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

    VerifyClaimsTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // "확인 N개 · 틀림 N · 확인 불가 N", a line per wrong ("✗") and uncheckable ("?") claim, and
    // "틀린 곳 없음" when nothing is wrong.
    static std::string text(const VerifyReport& report);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
