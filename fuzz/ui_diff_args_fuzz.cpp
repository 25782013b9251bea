// Arguments of ui_diff as JSON: the ignore regions are read without an error whatever the value,
// each region's four numbers come from one object element in order, and the report writer's
// JSON of a report made from the regions reads back with its camel-case keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "media/ui_diff_tool.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (!utf8::isValid(input)) return 0;
    const std::optional<JSONValue> document = parseJSON(input);
    if (!document) return 0;
    const JSONValue* ignore = document->get("ignore");
    if (!ignore) ignore = &*document;
    const std::vector<ScreenText> regions = UIDiffTool::ignoreRegions(ignore);
    const JSONValue::Array* items = ignore->arrayValue();
    if (!items && !regions.empty()) fuzz::fail("regions from a value that is not an array");
    if (items && regions.size() > items->size()) fuzz::fail("more regions than elements");
    for (const ScreenText& r : regions)
        if (!r.text.empty()) fuzz::fail("a region with text");

    // A report whose texts are the string members the input holds.
    VisualDiffReport report;
    report.verdict = "changed";
    report.changedRatio = regions.empty() ? 0 : regions.front().x;
    report.sizeBefore = {1, 2};
    report.sizeAfter = {3, 4};
    DiffRegion region;
    if (const JSONValue::Object* members = document->objectValue())
        for (const auto& [key, value] : *members) {
            region.textBefore.push_back(key);
            if (const std::string* s = value.stringValue()) report.textChanges.push_back({"changed", key, *s});
        }
    report.regions.push_back(region);
    std::optional<std::string> text;
    fuzz::allowingYeltoError([&] { text = UIDiffTool::json(report); });
    if (!text) return 0;
    const std::optional<JSONValue> back = parseJSON(*text);
    if (!back || !back->get("changedRatio") || !back->get("textChanges")) fuzz::fail("report JSON that does not read back");
    for (std::size_t i = 0; i < text->size(); ++i)
        if ((*text)[i] == '/' && (i == 0 || (*text)[i - 1] != '\\')) fuzz::fail("a slash left unescaped");
    return 0;
}
