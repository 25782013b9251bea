#include "evidence/check_shell.h"

namespace yelto::CheckShell {

Shell::Environment houseEnvironment() {
    return {{"GIT_OPTIONAL_LOCKS", "0"},         {"GIT_CONFIG_COUNT", "2"},
            {"GIT_CONFIG_KEY_0", "core.fsmonitor"}, {"GIT_CONFIG_VALUE_0", "false"},
            {"GIT_CONFIG_KEY_1", "core.quotePath"}, {"GIT_CONFIG_VALUE_1", "false"}};
}

ShellResult run(std::string_view command, const std::optional<std::filesystem::path>& cwd, double timeout,
                std::int64_t limit, const Shell::Environment& extra) {
    Shell::Environment environment = houseEnvironment();
    for (const auto& [name, value] : extra) environment[name] = value;
    return Shell::runWithoutSecrets(command, cwd, timeout, environment, limit);
}

}  // namespace yelto::CheckShell
