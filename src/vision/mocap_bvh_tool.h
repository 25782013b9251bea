#pragma once

#include <optional>
#include <string>

#include "core/output_file.h"
#include "core/tool.h"
#include "vision/motion_capture.h"

namespace yelto {

// mocap_bvh: pose frames handed in inline or in a JSON file, cleaned and written as BVH.
class MocapBVHTool final : public MCPTool {
public:
    MocapBVHTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The summary or JSON of a report; with an output path the BVH text is written there first.
    static MCPToolResult result(const MocapReport& report, const std::optional<OutputFile>& output, bool json);
    // The filter's cutoff for a smoothing strength; absent keeps the engine's default.
    static double minCutoff(std::optional<double> smoothing);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
