#include "forecast/forecast_tool.h"

#include <string>
#include <utility>

#include "core/args.h"
#include "core/output.h"
#include "forecast/forecast.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"

namespace yelto {

ForecastTool::ForecastTool() : definition_(ToolManifest::definition("forecast")) {}

MCPToolResult ForecastTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::optional<std::string> data = args.string("data");
    const std::string text = data ? std::move(*data) : args.textOrFile();
    const auto dateColumn = args.string("date_column");
    const auto valueColumn = args.string("value_column");
    const std::int64_t horizon = args.integer("horizon").value_or(ToolDefaults::forecast::kHorizon);
    const std::string frequency = args.string("frequency").value_or("auto");
    const auto season = args.integer("season");
    const std::string aggregate = args.string("aggregate").value_or("auto");
    const Forecast::Report report = Forecast::run(text, dateColumn, valueColumn, horizon, frequency, season, aggregate);
    // A long noisy series can list tens of thousands of anomalies after the forecast lines.
    if (!args.wantsJSON()) return MCPToolResult::text(BoundedText::boundReply(Forecast::renderText(report)));
    JSONValue value = Forecast::reportJSON(report);
    std::string json = Output::json(value);
    return MCPToolResult::json(std::move(json), std::move(value));
}

}  // namespace yelto
