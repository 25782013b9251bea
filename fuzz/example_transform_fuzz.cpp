// example_transform's arguments as the server hands them over: a JSON object checked against the
// declared schema, then the tool's call. A call either fails with a usage error or answers without
// a tool error, with structured content that is its JSON text read back; a learned program gives
// one output per new row.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/schema_check.h"
#include "fuzz_input.h"
#include "transform/example_transform_tool.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = parseJSON(fuzz::text(data, size));
    if (!parsed || !parsed->isObject()) return 0;
    static const ExampleSynthTool tool;
    const JSONValue::Object& arguments = *parsed->objectValue();
    try {
        SchemaCheck::check(tool.definition().inputSchema, arguments, tool.ownChecks());
        const MCPToolResult result = tool.call(arguments);
        if (result.isError) fuzz::fail("an answer marked as a tool error");
        if (!result.structured) fuzz::fail("an answer without structured content");
        const JSONValue& structured = *result.structured;
        const JSONValue* outputs = structured.get("outputs");
        if (!outputs || !outputs->arrayValue()) fuzz::fail("structured content without outputs");
        if (structured.get("program")) {
            const JSONValue* inputs = parsed->get("inputs");
            const std::size_t rows = inputs && inputs->arrayValue() ? inputs->arrayValue()->size() : 0;
            if (outputs->arrayValue()->size() != rows) fuzz::fail("a program without one output per new row");
        }
        const JSONValue* format = parsed->get("format");
        if (format && format->stringValue() && *format->stringValue() == "json") {
            const auto back = parseJSON(result.content);
            if (!back || !(*back == structured)) fuzz::fail("structured content that is not the JSON text");
        }
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a call failed with another kind than usage");
    }
    return 0;
}
