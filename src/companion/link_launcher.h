#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace yelto {

// yelto-link: the AI-link installer under the user's data folder, run by the GPU
// environment's Python (else the system's), with the program's own arguments.
namespace AILink {

struct Launch {
    std::string interpreter;
    std::vector<std::string> argv;  // interpreter, script, then the arguments unchanged
};

// dataFolder/gpu/venv/bin/python when executable by the user, else /usr/bin/python3; the
// script is dataFolder/ai-link/install.py, not checked.
Launch plan(const std::filesystem::path& dataFolder, const std::vector<std::string>& arguments);
// The data folder by the house rule, YELTO_DATA_DIR not read.
std::filesystem::path dataFolder();
// Replaces the process with the launch; when execv returns, perror("yelto-link") and 1.
int exec(const Launch& launch);

}  // namespace AILink

}  // namespace yelto
