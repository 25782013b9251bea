#pragma once

#include <memory>

#include "core/tool.h"
#include "guard/loop_watch.h"

namespace yelto {

// loop_record: records one agent step in a session and answers the loop verdict.
class LoopRecordTool final : public MCPTool {
public:
    explicit LoopRecordTool(std::shared_ptr<LoopWatch> watch);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Arguments are read in a fixed order with the watch's own messages.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    std::shared_ptr<LoopWatch> watch_;
    MCPToolDefinition definition_;
};

// loop_status: the verdict of a session without recording anything.
class LoopStatusTool final : public MCPTool {
public:
    explicit LoopStatusTool(std::shared_ptr<LoopWatch> watch);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    std::shared_ptr<LoopWatch> watch_;
    MCPToolDefinition definition_;
};

// loop_record, then loop_status, sharing one new watch.
ToolList loopWatchTools();

}  // namespace yelto
