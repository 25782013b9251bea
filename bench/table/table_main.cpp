// Calls table_convert or table_profile once, as an MCP client would, and writes the result text
// to standard output.
// Usage: table_bench convert PATH TO [OPS-JSON] | table_bench profile PATH

#include <cstdio>
#include <iostream>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "table/table_tools.h"

using namespace yelto;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode != "convert" || argc < 4) && (mode != "profile" || argc < 3)) {
        std::cerr << "usage: table_bench convert PATH TO [OPS-JSON] | table_bench profile PATH\n";
        return 2;
    }
    JSONValue::Object arguments;
    arguments["path"] = argv[2];
    if (mode == "convert") {
        arguments["to"] = argv[3];
        if (argc > 4) {
            auto ops = parseJSON(argv[4]);
            if (!ops) {
                std::cerr << "OPS-JSON is not JSON\n";
                return 2;
            }
            arguments["ops"] = *ops;
        }
    }
    try {
        const TableTool tool(mode == "profile");
        const MCPToolResult result = tool.call(arguments);
        std::fwrite(result.content.data(), 1, result.content.size(), stdout);
        std::fputc('\n', stdout);
        return result.isError ? 1 : 0;
    } catch (const YeltoError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
}
