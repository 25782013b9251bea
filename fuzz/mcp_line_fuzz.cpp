// One request line through the MCP server, with in-process tools: every reply is one line of
// valid JSON.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/error.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "server/fake_tools.h"
#include "server/mcp_server.h"

using namespace yelto;

namespace {

const MCPServer& server() {
    static const MCPServer instance = [] {
        ToolList tools;
        tools.push_back(test::echoTool());
        tools.push_back(std::make_shared<test::FakeTool>("usage", [](const JSONValue::Object&) -> MCPToolResult {
            throw YeltoError::usage("bad arguments");
        }));
        tools.push_back(std::make_shared<test::FakeTool>("crash", [](const JSONValue::Object&) -> MCPToolResult {
            throw std::runtime_error("engine failed");
        }));
        tools.push_back(std::make_shared<test::FakeTool>("bytes", [](const JSONValue::Object& arguments) {
            // Echoes the argument keys raw, so a reply may carry text that is not UTF-8.
            std::string text;
            for (const auto& [key, value] : arguments) text += key.substr(0, key.size() / 2);
            return MCPToolResult(text, false);
        }));
        return MCPServer("yelto", "0.0.0", "fuzzing", std::move(tools));
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::string> reply = server().handle(fuzz::text(data, size));
    if (!reply) return 0;
    if (reply->find('\n') != std::string::npos) fuzz::fail("a reply spans lines");
    if (!utf8::isValid(*reply)) fuzz::fail("a reply is not UTF-8");
    const std::optional<JSONValue> parsed = parseJSON(*reply);
    if (!parsed || !parsed->isObject()) fuzz::fail("a reply is not a JSON object");
    if (!parsed->get("id")) fuzz::fail("a reply has no id");
    if (!parsed->get("result") == !parsed->get("error")) fuzz::fail("a reply needs exactly one of result and error");
    return 0;
}
