#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tool_kit/shell.h"

namespace yelto::CheckShell {

// The variables every child of the project checks gets: git's optional locks off, and
// core.fsmonitor and core.quotePath false through GIT_CONFIG_COUNT, so git prints paths as they
// are and starts no monitor.
Shell::Environment houseEnvironment();

// Shell::run with the house environment (and `extra` laid over it), without the program's
// YELTO_SECRET_* variables.
ShellResult run(std::string_view command, const std::optional<std::filesystem::path>& cwd, double timeout,
                std::int64_t limit, const Shell::Environment& extra = {});

}  // namespace yelto::CheckShell
