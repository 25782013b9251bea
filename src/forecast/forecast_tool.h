#pragma once

#include "core/tool.h"

namespace yelto {

// forecast: sums a dated table into periods and forecasts the next ones with intervals.
class ForecastTool final : public MCPTool {
public:
    ForecastTool();

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // The unit and the format are judged by the engine and by wantsJSON, not by their enums.

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
