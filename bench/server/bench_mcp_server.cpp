// The MCP server over stdin/stdout with an echo tool and a slow tool, for the pipe driver.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_tools.h"
#include "server/mcp_server.h"

int main() {
    using namespace yelto;
    MCPServer server("yelto-bench", "0.1.0", std::nullopt,
                     {std::make_shared<bench::EchoTool>(), std::make_shared<bench::SlowTool>()});
    server.run(STDIN_FILENO, STDOUT_FILENO);
    std::fflush(stdout);
    std::_Exit(0);
}
