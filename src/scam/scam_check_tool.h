#pragma once

#include <cstddef>

#include "core/tool.h"

namespace yelto {

// scam_check: the offline phishing and smishing check of one message.
class ScamCheckTool final : public MCPTool {
public:
    // Longer messages are judged on their first MiB, cut at a character boundary.
    static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

    const MCPToolDefinition& definition() const override;
    MCPToolResult call(const JSONValue::Object& arguments) const override;
};

}  // namespace yelto
