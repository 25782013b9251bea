// JSON text as a mock MCP tool file: it either fails with a usage error or gives tools with
// distinct names whose calls never fail, whatever the arguments.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "testkit/mock_mcp_tool.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    try {
        std::set<std::string> names;
        for (const auto& tool : MockMCPTool::tools(*value)) {
            if (!names.insert(tool->definition().name).second) std::abort();
            // The file's own values as arguments, so replies can fit.
            const JSONValue::Object* object = value->objectValue();
            (void)tool->call(object ? *object : JSONValue::Object{});
            (void)tool->call({{"city", "Seoul"}, {"n", 1}});
        }
    } catch (const YeltoError& error) {
        if (error.kind() != YeltoError::Kind::Usage) std::abort();
    }
    return 0;
}
