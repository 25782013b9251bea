#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// The transcript's lines, split at every line break (CR LF counts once), without the lines
// that hold only spaces and tabs; the rest untrimmed.
std::vector<std::string> transcriptLines(std::string_view text);

// meeting_dissect_text: a plain transcript and slide texts with made-up times.
class MeetingDissectTextTool final : public MCPTool {
public:
    explicit MeetingDissectTextTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
