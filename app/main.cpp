#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dispatch.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = yelto::Dispatch::run(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    // Threads still running (a tool call nobody waits for) must not hold up or crash the exit.
    std::_Exit(status);
}
