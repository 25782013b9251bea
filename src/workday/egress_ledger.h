#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/tool.h"
#include "egress/guard_kit.h"

namespace yelto {

// The egress log, <data>/egress/ledger.jsonl: one compact JSON line per text sent out. One
// instance per process runs one append or read at a time; a flock keeps other processes' lines
// whole.
class EgressLedger {
public:
    struct Entry {
        std::string at;    // as received
        std::string dest;  // masked
        std::string hash;  // 16 hex digits of the text's SHA-256
        std::int64_t chars = 0;
        std::vector<std::pair<std::string, std::int64_t>> kinds;  // kind raw value -> count, by key
        std::optional<std::string> path;
        std::optional<std::string> purpose;
    };

    static EgressLedger& shared();

    static std::filesystem::path file(const std::filesystem::path& dataDirectory);

    void append(const Entry& entry, const std::filesystem::path& file);
    // Every entry in file order; nothing for a missing file. A line that does not decode throws.
    void entries(const std::filesystem::path& file, const std::function<void(const Entry&)>& each);

    // The compact line of an entry, keys in field order, line feed included.
    static std::string line(const Entry& entry);
    // at, dest, hash, chars and kinds required with their kinds; path and purpose optional
    // strings; other keys ignored.
    static std::optional<Entry> decode(std::string_view line);

private:
    EgressLedger() = default;
    std::mutex mutex_;
};

namespace EgressTools {

// The first 16 hex digits of the SHA-256 of the text; "SHA256 계산 실패" when it cannot be made.
std::string egressHash(std::string_view text);

MCPToolResult log(const Args& args, const std::filesystem::path& dataDirectory);
MCPToolResult report(const GuardKit& kit, const Args& args);

}  // namespace EgressTools

}  // namespace yelto
