#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace yelto {

// One step as the agent reports it.
struct AgentStep {
    std::string tool;
    std::string input;
    bool ok = false;
    std::optional<std::string> output;
    std::optional<std::string> file;
    std::optional<std::int64_t> tokens;

    friend bool operator==(const AgentStep&, const AgentStep&) = default;
};

struct LoopSignal {
    std::string kind;
    std::string detail;
    std::int64_t count = 0;

    JSONValue toJSON() const;
    friend bool operator==(const LoopSignal&, const LoopSignal&) = default;
};

struct LoopVerdict {
    std::string level = "ok";  // "ok", "warn" or "stop"
    std::vector<LoopSignal> signals;
    std::int64_t steps = 0;
    std::int64_t failures = 0;
    std::string advice;

    JSONValue toJSON() const;
    friend bool operator==(const LoopVerdict&, const LoopVerdict&) = default;
};

// The last steps of each agent session, in memory, and the loop verdict over them. One
// operation runs at a time; record appends and judges in one turn.
class LoopWatch {
public:
    static constexpr std::size_t kHistory = 500;
    // What a stored normalised input, error line or search text keeps: the watch is shared by
    // every client of the server.
    static constexpr std::size_t kMaxStoredBytes = std::size_t{64} << 10;

    LoopVerdict record(const AgentStep& step, const std::string& session);
    LoopVerdict status(const std::string& session) const;
    void reset(const std::string& session);

    // The loop rules' normal form: paths (any with error, temporary ones otherwise), times and
    // numbers replaced, white space collapsed. A pattern stopped by its limit changes nothing.
    static std::string normalize(std::string_view text, bool error);

    struct Command {
        std::string tool;
        std::string input;
        friend bool operator==(const Command&, const Command&) = default;
    };
    struct Edit {
        std::optional<std::string> file;
        std::uint64_t hash = 0;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    struct Entry {
        std::optional<Command> failure;
        std::optional<std::string> error;
        std::optional<Edit> edit;
        std::int64_t tokens = 0;
        std::optional<std::string> search;
        bool verified = false;
    };

    static Entry entry(const AgentStep& step);
    static LoopVerdict verdict(const std::deque<Entry>& history);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Entry>> sessions_;
};

}  // namespace yelto
