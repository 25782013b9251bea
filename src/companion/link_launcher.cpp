#include "companion/link_launcher.h"

#include <unistd.h>

#include <cstdio>

#include "core/engines.h"

namespace yelto::AILink {

Launch plan(const std::filesystem::path& dataFolder, const std::vector<std::string>& arguments) {
    const std::string venvPython = (dataFolder / "gpu" / "venv" / "bin" / "python").string();
    Launch launch;
    launch.interpreter = ::access(venvPython.c_str(), X_OK) == 0 ? venvPython : "/usr/bin/python3";
    launch.argv = {launch.interpreter, (dataFolder / "ai-link" / "install.py").string()};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    return launch;
}

std::filesystem::path dataFolder() { return DediZivaroz::userDataDirectory(); }

int exec(const Launch& launch) {
    std::vector<std::string> copies = launch.argv;
    std::vector<char*> argv;
    for (std::string& entry : copies) argv.push_back(entry.data());
    argv.push_back(nullptr);
    ::execv(launch.interpreter.c_str(), argv.data());
    std::perror("yelto-link");
    return 1;
}

}  // namespace yelto::AILink
