#include "transform/example_transform_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"
#include "transform/example_synth.h"

namespace yelto {

namespace {

// One row of cells: a text, or a non-empty array of texts.
std::vector<std::string> parseRow(const JSONValue* value) {
    if (!value) throw YeltoError::usage("input 값이 필요합니다.");
    if (const std::string* text = value->stringValue()) return {*text};
    if (const JSONValue::Array* array = value->arrayValue()) {
        std::vector<std::string> cells;
        cells.reserve(array->size());
        for (const JSONValue& cell : *array) {
            const std::string* text = cell.stringValue();
            if (!text) throw YeltoError::usage("다중 열 입력은 비어 있지 않은 문자열 배열이어야 합니다.");
            cells.push_back(*text);
        }
        if (cells.empty()) throw YeltoError::usage("다중 열 입력은 비어 있지 않은 문자열 배열이어야 합니다.");
        return cells;
    }
    throw YeltoError::usage("input은 문자열 또는 문자열 배열이어야 합니다.");
}

}  // namespace

ExampleSynthTool::ExampleSynthTool() : definition_(ToolManifest::definition("example_transform")) {}

MCPToolResult ExampleSynthTool::call(const JSONValue::Object& arguments) const {
    const auto examplesIt = arguments.find("examples");
    const JSONValue::Array* examples =
        examplesIt == arguments.end() ? nullptr : examplesIt->second.arrayValue();
    if (!examples || examples->empty()) throw YeltoError::usage("examples 배열이 비어 있거나 올바르지 않습니다.");
    // Checked before any row is read, so an oversized call costs no copying.
    if (examples->size() > ExampleSynth::kMaxExamples)
        throw YeltoError::usage("예시는 " + std::to_string(ExampleSynth::kMaxExamples) + "개 이하여야 합니다.");

    std::vector<ExamplePair> pairs;
    pairs.reserve(examples->size());
    for (const JSONValue& example : *examples) {
        const JSONValue* output = example.get("output");
        if (!example.isObject() || !output || !output->isString())
            throw YeltoError::usage("각 예시에는 input과 output(문자열)이 필요합니다.");
        const JSONValue* input = example.get("input");
        if (!input) input = example.get("inputs");
        pairs.push_back({parseRow(input), *output->stringValue()});
    }

    std::vector<std::vector<std::string>> rows;
    if (auto it = arguments.find("inputs"); it != arguments.end()) {
        const JSONValue::Array* inputs = it->second.arrayValue();
        if (!inputs) throw YeltoError::usage("inputs는 배열이어야 합니다.");
        if (inputs->size() > ExampleSynth::kMaxNewRows)
            throw YeltoError::usage("적용할 입력은 " + std::to_string(ExampleSynth::kMaxNewRows) + "행 이하여야 합니다.");
        rows.reserve(inputs->size());
        for (const JSONValue& row : *inputs) rows.push_back(parseRow(&row));
    }

    const ExampleSynthResult result = ExampleSynth::synthesize(pairs, rows);
    std::string json = Output::json(SynthJSON::result(result));
    auto structured = parseJSON(json);
    if (!structured) throw YeltoError::failed("결과를 JSON으로 읽을 수 없습니다.");
    const Args args(arguments);
    // A line per new row: the text is bounded, the structured outputs are whole.
    std::string text =
        args.wantsJSON() ? std::move(json) : BoundedText::boundReply(ExampleSynth::render(result, rows));
    return MCPToolResult::json(std::move(text), std::move(*structured));
}

}  // namespace yelto
