#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/tool.h"

namespace yelto {

// The daily ledger of material sent to outside AI services: <data>/ledger/<local day>.jsonl,
// one compact JSON line per sending. One instance per process runs one record or report at a
// time; a flock on the file keeps other processes' appends whole.
class GuardLedger {
public:
    struct Entry {
        std::string timestamp;  // UTC, to the second, "Z"
        std::string ai;
        std::string destination;
        std::string summary;
        std::int64_t bytes = 0;
        std::vector<std::string> flags;
    };

    struct Totals {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        std::int64_t sensitive = 0;
    };

    static GuardLedger& shared();

    // ledger_record and ledger_report.
    MCPToolResult record(const Args& args, const std::filesystem::path& dataDirectory);
    MCPToolResult report(const Args& args, const std::filesystem::path& dataDirectory);

    // Appends an entry stamped at `now` to the file of now's local day.
    void append(const Entry& entry, std::time_t now, const std::filesystem::path& dataDirectory);

    // The compact line of an entry (keys in field order, "/" written "\/"), line feed included.
    static std::string line(const Entry& entry);
    // An entry from one line: all six keys with their kinds, bytes a whole 64-bit number.
    // Nothing when the line is not one.
    static std::optional<Entry> decode(std::string_view line);
    // The local date of a moment in the process's time zone, yyyy-MM-dd.
    static std::string localDay(std::time_t moment);

private:
    GuardLedger() = default;
    std::mutex mutex_;
};

}  // namespace yelto
