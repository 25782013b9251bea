#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/tool.h"
#include "scheduler/part_scheduler.h"
#include "scheduler/recurring_jobs.h"

namespace yelto::NightDaemon {

// What the daemon builds once and keeps for its whole life.
struct Components {
    std::shared_ptr<RecurringStore> store;
    std::shared_ptr<PartScheduler> scheduler;
    JobCatalog catalog;
    ToolList tools;
};

// The loop: hand the due jobs over, sleep interval on the scheduler's clock, pump; the first
// pass at once. Runs forever, or for the given number of passes. Prints nothing; a pass that
// fails (an unreadable data folder) is dropped and the next one tries again.
void run(const Components& parts, std::chrono::nanoseconds interval, std::optional<std::size_t> passes = std::nullopt);

// The lock one daemon per data directory holds: scheduler/daemon.lock.
std::filesystem::path lockFile(const std::filesystem::path& dataDirectory);

// Whether systemd takes the path as a program path in a unit: absolute, valid UTF-8, and free
// of quotes, backslashes and control characters.
bool acceptsProgramPath(std::string_view path);

// The systemd user unit that runs "PROGRAM daemon" with YELTO_DATA_DIR set to the data
// directory, ending with a line feed; nothing when the program path is refused or the
// directory is not valid UTF-8.
std::optional<std::string> systemdUnit(std::string_view program, std::string_view dataDirectory);

}  // namespace yelto::NightDaemon
