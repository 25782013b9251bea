#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/engines.h"
#include "core/error.h"
#include "core/settings.h"
#include "registry/yelto_tools.h"
#include "server/mcp_server.h"

namespace {

constexpr const char* kVersion = "0.1.0";

void printError(std::string_view message) {
    std::string line = "yelto: ";
    line += message;
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

int serveMCP() {
    using namespace yelto;
    MCPServer server("yelto", kVersion, std::nullopt, YeltoTools::all(),
                     [] { return YeltoSwitch::isEnabled(DediZivaroz::defaultDataDirectory()); });
    server.run(STDIN_FILENO, STDOUT_FILENO);
    return 0;
}

int run(const std::vector<std::string_view>& args) {
    try {
        if (!args.empty() && args[0] == "mcp" &&
            (args.size() == 1 || (args.size() == 2 && args[1] == "--no-warmup")))
            return serveMCP();
        printError("usage: yelto mcp [--no-warmup]");
        return 1;
    } catch (const yelto::YeltoError& e) {
        printError(e.message());
        return e.exitCode();
    } catch (const std::exception& e) {
        printError(e.what());
        return 4;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = run(args);
    std::fflush(stdout);
    std::fflush(stderr);
    // Threads still running (a tool call nobody waits for) must not hold up or crash the exit.
    std::_Exit(status);
}
