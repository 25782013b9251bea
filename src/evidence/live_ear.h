#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// The moments of a meeting transcript worth asking a cloud AI about: questions to the user,
// doubted numbers and unknown terms, found by rules and confirmed by the model.
namespace LiveEar {

struct Segment {
    double start = 0;
    std::string speaker;
    std::string text;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Moment {
    double at = 0;
    std::string kind;  // "question_to_me", "fact_check" or "unknown_term"
    std::string ask;
    std::string quote;
    std::string context;
    bool modelUsed = false;

    JSONValue json() const;
    friend bool operator==(const Moment&, const Moment&) = default;
};

struct Candidate {
    std::size_t index = 0;
    std::string kind;
    std::string term;  // for "unknown_term" only
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Acronyms everyone knows, never unknown terms.
const std::set<std::string, std::less<>>& commonAcronyms();

// At most one candidate per segment, in segment order; glossary holds lower-cased terms.
std::vector<Candidate> candidates(const std::vector<Segment>& segments, const std::vector<std::string>& me,
                                  const std::set<std::string, std::less<>>& glossary);

// Each candidate confirmed by the model in turn (a repeated term asks once); a failing model
// leaves the rule moment.
std::vector<Moment> run(const std::vector<Segment>& segments, const std::vector<std::string>& me,
                        const std::vector<std::string>& glossary, double window, const GPUBackend& backend);

std::string text(const std::vector<Moment>& moments);

}  // namespace LiveEar

class LiveEarTool final : public MCPTool {
public:
    explicit LiveEarTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
