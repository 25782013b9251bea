#include "productivity/shift_schedule_tool.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "productivity/shift_planner.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// The document: an object with staff is the document itself; any other object is read as
// text/path arguments; a string starting with "{" is the document, any other a file path.
std::string documentText(const Args& args) {
    const JSONValue* input = args.raw().contains("input") ? &args.raw().find("input")->second : nullptr;
    if (input && input->isObject()) {
        const JSONValue::Object& members = *input->objectValue();
        if (members.contains("staff")) return Output::json(*input);
        return Args(members).textOrFile();
    }
    if (const std::optional<std::string> given = args.string("input")) {
        if (Unicode::trimWhitespace(*given).starts_with("{")) return *given;
        return Args(JSONValue::Object{{"path", JSONValue(*given)}}).textOrFile();
    }
    return args.textOrFile();
}

std::uint64_t seedOf(const Args& args) {
    const std::optional<double> value = args.number("seed");
    if (!value) return 0;
    if (*value != std::floor(*value) || *value < -9223372036854775808.0 || *value >= 9223372036854775808.0)
        throw YeltoError::usage("seed는 정수여야 합니다.");
    const auto whole = static_cast<std::int64_t>(*value);
    std::uint64_t bits;
    std::memcpy(&bits, &whole, sizeof bits);
    return bits;
}

}  // namespace

ShiftScheduleTool::ShiftScheduleTool() : definition_(ToolManifest::definition("shift_schedule")) {}

MCPToolResult ShiftScheduleTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string text = documentText(args);
    const std::uint64_t seed = seedOf(args);
    const double seconds = args.number("seconds").value_or(ToolDefaults::shiftSchedule::kSeconds);
    const ShiftPlanner::Report report = ShiftPlanner::plan(text, seconds, seed);
    if (args.wantsJSON()) {
        JSONValue value = ShiftPlanner::toJSON(report);
        std::string out = Output::json(value);
        return MCPToolResult::json(std::move(out), std::move(value));
    }
    std::string out = report.summary;
    for (const ShiftPlanner::Vacancy& v : report.unfilled)
        out += "\n" + v.day + " " + v.shift + " " + std::to_string(v.count) + "명 · " + v.reason;
    out += "\n" + report.csv;
    return MCPToolResult::text(std::move(out));
}

}  // namespace yelto
