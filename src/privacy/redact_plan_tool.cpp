#include "privacy/redact_plan_tool.h"

#include <charconv>
#include <cmath>
#include <map>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "privacy/redactor.h"

namespace yelto {

namespace {

double oneDecimal(double v) { return std::round(v * 10) / 10; }

// The integer part of a coordinate, whatever its size.
std::string integerPart(double v) {
    const double t = std::trunc(v);
    if (std::abs(t) < 9.0e18) return std::to_string(static_cast<long long>(t));
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, t, std::chars_format::fixed, 0);
    return std::string(buffer, r.ptr);
}

}  // namespace

RedactPlanTool::RedactPlanTool(std::shared_ptr<const NameDetector> names)
    : definition_(ToolManifest::definition("redact_plan")),
      names_(std::move(names)) {}

MCPToolResult RedactPlanTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    auto given = arguments.find("lines");
    if (given == arguments.end() || given->second.isNull()) throw YeltoError::usage("lines가 필요합니다.");
    const std::vector<RedactLine> lines = Redactor::decodeLines(given->second, "lines");

    RedactOptions options;
    if (auto kinds = args.strings("kinds")) options.kinds = Redactor::kindSet(*kinds);
    std::vector<std::string> personNames;
    if (names_) {
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) joined += "\n";
            joined += lines[i].text;
        }
        for (const TextRange& r : names_->personNames(joined))
            if (r.start < r.end && r.end <= joined.size())
                personNames.push_back(joined.substr(r.start, r.end - r.start));
    }
    options.extraNames = args.strings("names").value_or(std::vector<std::string>{});

    std::vector<RedactBox> boxes = Redactor::plan(lines, options, personNames);
    for (RedactBox& b : boxes) {
        b.x = oneDecimal(b.x);
        b.y = oneDecimal(b.y);
        b.w = oneDecimal(b.w);
        b.h = oneDecimal(b.h);
        b.text.clear();
    }

    if (args.wantsJSON()) {
        JSONValue list = JSONValue::array();
        for (const RedactBox& b : boxes) list.push(b.toJSON());
        JSONValue json = RecordBuilder().field("boxes", std::move(list)).build();
        std::string rendered = Output::json(json);
        return MCPToolResult::json(std::move(rendered), std::move(json));
    }
    std::string out = "가릴 곳 " + std::to_string(boxes.size()) + "개";
    if (!boxes.empty()) {
        std::map<std::string, std::size_t> perKind;
        for (const RedactBox& b : boxes) ++perKind[b.kind];
        out += " (";
        bool first = true;
        for (const auto& [kind, count] : perKind) {
            if (!first) out += ", ";
            first = false;
            out += kind + " " + std::to_string(count);
        }
        out += ")";
    }
    for (const RedactBox& b : boxes) {
        out += "\n" + b.kind + " x=" + integerPart(b.x) + " y=" + integerPart(b.y) +
               " w=" + integerPart(b.w) + " h=" + integerPart(b.h);
    }
    return MCPToolResult::text(std::move(out));
}

}  // namespace yelto
