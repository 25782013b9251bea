#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// Watch rules: what a client wants to be woken for, where to look (logs, folders, screenshots),
// the per-source cursors, the model-judged check with its hourly cap, the wake log and the
// allow-listed hooks. Files live in DATA/watch: rules.json, state.json (written here), hooks.json
// (the user's allow-list, only read) and wakes.jsonl (appended, never rewritten).
class Watchman {
public:
    struct Rule {
        std::string name;
        std::vector<std::string> sources;
        std::string condition;
        std::vector<std::string> keywords;
        std::optional<std::string> hook;
        std::int64_t maxWakesPerHour = 4;
    };
    struct Cursor {
        std::uint64_t offset = 0;
        std::vector<std::string> files;
        std::optional<double> modified;  // seconds since 2001-01-01 UTC
        std::optional<std::uint64_t> inode;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    struct State {
        std::map<std::string, Cursor> cursors;
        std::vector<double> recent;  // wake times, seconds since 2001-01-01 UTC
    };
    struct Wake {
        std::string name;
        std::string source;
        std::string evidence;
        std::string why;
        std::string at;
        std::optional<std::string> hookStatus;
    };
    struct Report {
        std::string name;
        std::int64_t events = 0;
        std::int64_t judgments = 0;
        std::int64_t suppressed = 0;
        std::vector<Wake> wakes;
    };
    struct Collected {
        Cursor cursor;
        std::vector<std::string> items;
    };

    // The most one check reads from one log; the rest of a larger growth comes at the next check.
    static constexpr std::size_t kLogReadCap = std::size_t{8} << 20;
    static constexpr double kHookTimeout = 30;
    static constexpr std::int64_t kHookOutputLimit = 400000;

    // The clock gives seconds since 2001-01-01 UTC; tests pass their own.
    using Clock = std::function<double()>;
    explicit Watchman(Clock clock = {});

    // The one instance every watch tool talks to.
    static Watchman& shared();

    // watch_add ("add"), watch_remove (any other action) and watch_list ("list").
    MCPToolResult change(const Args& args, const std::filesystem::path& dataDirectory,
                         std::string_view action);
    // watch_check. Marks the data directory busy and holds DATA/watch/.lock for the whole call, so
    // another check or change of it, in this process or another, is refused with "감시 검사 중".
    MCPToolResult check(const Args& args, const std::filesystem::path& dataDirectory,
                        const GPUBackend& backend);

    // What is new at one source since the stored cursor; writes nothing. Throws on a file error.
    static Collected collect(std::string_view source, const std::optional<Cursor>& stored,
                             const GPUBackend& backend, std::size_t logReadCap = kLogReadCap);

    // The judge's system text.
    static std::string_view judgeInstruction();

    // The four watch tools, in registry order.
    static ToolList tools(std::shared_ptr<const GPUBackend> backend,
                          const std::filesystem::path& dataDirectory);

    // The JSON forms of the watch folder's files (camelCase keys as written).
    static JSONValue encode(const Rule& rule);
    static JSONValue encode(const Cursor& cursor);
    static JSONValue encode(const State& state);
    static JSONValue encode(const Wake& wake);

private:
    bool isBusy(const std::string& key) const;

    mutable std::mutex mutex_;
    std::set<std::string> busy_;
    Clock clock_;
};

}  // namespace yelto
