#pragma once

// Shell: runs a command (or a fixed program's argv) with a deadline and collects its output.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

struct ShellResult {
    // The status; 128 + signal when a signal ended the child; -1 when the deadline killed it;
    // 127 when it could not be started or its wait failed.
    std::int32_t exitCode = 0;
    std::string stdout;
    std::string stderr;
    bool timedOut = false;
    std::int64_t milliseconds = 0;

    bool ok() const { return exitCode == 0 && !timedOut; }
    // stdout, a line break and stderr; either alone when the other is empty.
    std::string combined() const;
    // {"exit_code", "stdout", "stderr", "timed_out", "milliseconds"}.
    JSONValue toJSON() const;

    friend bool operator==(const ShellResult&, const ShellResult&) = default;
};

// Runs commands under a deadline and per-stream caps; never throws: a start failure, the
// deadline and a failed command all come back as a result. Blocks the calling thread.
namespace Shell {

using Environment = std::map<std::string, std::string>;

// Runs `/bin/sh -c` with the command, after `cd 'cwd' || exit 127` when cwd is given. The child
// gets /dev/null as input, the program's environment with `environment` laid over it, a process
// group of its own (killed whole at the deadline), and keeps the first `limit` characters of
// each stream (bytes past 4 × limit are read and dropped). The run ends when the shell has
// exited and its pipes are drained; background children it left are neither awaited nor
// killed. A NUL in the command, the folder or an environment entry, an empty name or one
// holding "=" fail to start.
ShellResult run(std::string_view command, const std::optional<std::filesystem::path>& cwd, double timeout,
                const std::optional<Environment>& environment, std::int64_t limit);

// run, with the program's own YELTO_SECRET_* variables taken out of the child's environment
// (variables that `environment` sets are kept).
ShellResult runWithoutSecrets(std::string_view command, const std::optional<std::filesystem::path>& cwd,
                              double timeout, const std::optional<Environment>& environment, std::int64_t limit);

// The same for a fixed program and its arguments, without a shell: argv[0] is looked up in PATH
// when it has no "/", and cwd becomes the child's working directory (a folder that cannot be
// entered fails to start).
ShellResult exec(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
                 double timeout, const std::optional<Environment>& environment, std::int64_t limit);

// The text in single quotes, each quote inside written '\''.
std::string quote(std::string_view text);

}  // namespace Shell

}  // namespace yelto
