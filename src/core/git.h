#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/process.h"

namespace yelto {

// git as every area runs it: through the one process runner, with paths written as they are
// (no C-quoting of non-ASCII names), no file-system monitor started, and no optional index
// locks taken, so a read never races the user's own git.
namespace Git {

struct Limits {
    std::chrono::milliseconds timeout;
    // Bytes kept per stream; past it git is killed.
    std::size_t outputCap;
};

// "git -c core.quotePath=false -c core.fsmonitor=false -C <repository> <args…>".
std::vector<std::string> argv(const std::string& repository, const std::vector<std::string>& args);

// Runs git in the repository with both pipes drained, GIT_OPTIONAL_LOCKS=0, and the caller's
// limits. Throws ProcessStartError when git cannot be started.
ProcessResult run(const std::string& repository, const std::vector<std::string>& args, const Limits& limits);

}  // namespace Git

}  // namespace yelto
