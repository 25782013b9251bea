#include "text/repair_json_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "manifest/tool_manifest.h"
#include "text/json_repair.h"
#include "text/schema_conformance.h"

namespace yelto {

namespace {

JSONValue stringList(const std::vector<std::string>& texts) {
    JSONValue out = JSONValue::array();
    for (const auto& text : texts) out.push(text);
    return out;
}

std::string compactText(const JSONValue& value) {
    auto text = JSONRepair::compact(value);
    if (!text) throw YeltoError::failed("결과를 JSON으로 쓸 수 없습니다.");
    return std::move(*text);
}

}  // namespace

RepairJSONTool::RepairJSONTool()
    : definition_(ToolManifest::definition("repair_json")) {}

MCPToolResult RepairJSONTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> text = args.string("text");
    if (!text) throw YeltoError::usage("text가 필요합니다.");
    // Repair may try every bracket as a start; the cap keeps one call's work bounded.
    if (text->size() > kMaxTextBytes) throw YeltoError::usage("text는 2MiB 이하여야 합니다.");
    // A null schema counts as not given, like every other argument.
    const JSONValue* schemaArgument = nullptr;
    if (auto it = arguments.find("schema"); it != arguments.end() && !it->second.isNull()) {
        if (!it->second.isObject()) throw YeltoError::usage("schema는 객체여야 합니다.");
        schemaArgument = &it->second;
    }

    RepairResult repaired = JSONRepair::repair(*text);
    JSONValue value;
    std::vector<std::string> fixes = std::move(repaired.fixes);
    std::vector<std::string> errors;
    bool isError = false;
    if (!repaired.value) {
        errors.push_back("$: JSON을 복구할 수 없습니다.");
        isError = true;
    } else if (schemaArgument) {
        ConformResult conformed = SchemaRepair::conform(*repaired.value, *schemaArgument);
        value = std::move(conformed.value);
        fixes.insert(fixes.end(), conformed.fixes.begin(), conformed.fixes.end());
        errors = std::move(conformed.errors);
    } else {
        value = std::move(*repaired.value);
    }

    // Repair notes alone can pass the bound: one per raw line break inside a string.
    std::size_t noteBytes = 0;
    for (const auto* list : {&fixes, &errors})
        for (const auto& note : *list) noteBytes += note.size() + 3;
    if (noteBytes > SchemaRepair::kMaxOutputBytes ||
        SchemaRepair::compactSize(value, SchemaRepair::kMaxOutputBytes - noteBytes) >
            SchemaRepair::kMaxOutputBytes - noteBytes)
        throw YeltoError::usage(std::string(SchemaRepair::kOutputTooLarge));

    JSONValue structured = JSONValue::object();
    structured["value"] = value;
    structured["fixes"] = stringList(fixes);
    structured["errors"] = stringList(errors);

    std::string out;
    if (args.wantsJSON()) {
        out = compactText(structured);
    } else {
        out = compactText(value);
        for (const auto& fix : fixes) out += "\n고친 것: " + fix;
        for (const auto& error : errors) out += "\n남은 오류: " + error;
    }
    if (isError) return MCPToolResult::error(std::move(out), std::move(structured));
    return MCPToolResult::json(std::move(out), std::move(structured));
}

}  // namespace yelto
