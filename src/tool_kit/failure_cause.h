#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// A cause of a failed command as users see it.
struct FailureCause {
    std::string line;                     // the diagnostic's text, " (in FUNCTION)" after it when known
    std::optional<std::string> location;  // "file:line", or the file alone
    std::string kind;                     // "env", "compile", "test" or "runtime"
    std::string hint;                     // empty here; the tools that show causes may fill it

    // One diagnostic read from a log.
    struct Diagnostic {
        std::string kind;
        std::optional<std::string> file;  // exactly as the log wrote it
        std::optional<std::int64_t> line;
        std::string text;  // the log line, spaces and tabs trimmed
        std::optional<std::string> function;

        FailureCause cause() const;
        friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
    };

    // At most limit diagnostics of a failed command's log, in log order: Python tracebacks
    // (pointing at the last frame inside the project), compiler and test-runner lines with
    // file:line references, shell errors; warnings skipped. Empty for exit code 0. Never throws.
    static std::vector<Diagnostic> extract(std::string_view log, std::int32_t exitCode,
                                           const std::filesystem::path& project, std::int64_t limit);

    // Whether a log line is a warning ("warning:", "[warning]", "UserWarning:" …), searched over
    // the whole line as extract skips them.
    static bool isWarning(std::string_view line);

    // {"line", "location" (when known), "kind", "hint"}.
    JSONValue toJSON() const;

    friend bool operator==(const FailureCause&, const FailureCause&) = default;
};

}  // namespace yelto
