#pragma once

#include "core/tool.h"
#include "vision/pronunciation_coach.h"

namespace yelto {

// pronounce_check: a sentence to read against what a recogniser heard.
class PronounceCheckTool final : public MCPTool {
public:
    // The most characters of target and of heard: the alignments grow with their product.
    static constexpr std::size_t kMaxCharacters = 2000;

    PronounceCheckTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    static MCPToolResult result(const PronunciationReport& report, bool json);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
