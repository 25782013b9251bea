#include "core/git.h"

namespace yelto::Git {

std::vector<std::string> argv(const std::string& repository, const std::vector<std::string>& args) {
    std::vector<std::string> out{"git", "-c", "core.quotePath=false", "-c", "core.fsmonitor=false", "-C", repository};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

ProcessResult run(const std::string& repository, const std::vector<std::string>& args, const Limits& limits) {
    ProcessOptions options;
    options.timeout = limits.timeout;
    options.outputCap = limits.outputCap;
    options.environment = {{"GIT_OPTIONAL_LOCKS", "0"}};
    return Process::run(argv(repository, args), options);
}

}  // namespace yelto::Git
