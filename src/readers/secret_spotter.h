#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace yelto {

// Decides which lines of a screen's text, and which part of each, must be hidden: the scanner
// on every line, and one model question per distinct screen text, remembered for the
// spotter's life. Thread-safe; the lock is never held across the model call.
class SecretSpotter {
public:
    struct Mark {
        std::int64_t line = 0;
        // UTF-16 offsets in the line, end exclusive; absent: the whole line.
        std::optional<std::pair<std::int64_t, std::int64_t>> range;
        std::string kind;  // the scanner's kind word, or "context" for a line the model chose

        // {"kind", "line", "range"?: [lower, upper]}
        JSONValue json() const;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    SecretSpotter(std::shared_ptr<const GPUBackend> backend, std::vector<std::string> extraNames);

    // Fails when the model call fails; nothing is cached then.
    std::vector<Mark> spot(const std::vector<std::string>& lines);
    std::int64_t gpuCalls() const;

    // The value part of "label: value", "label = value" or "label：value" (UTF-16 offsets):
    // the first separator within the first 25 units, not a colon starting "://".
    static std::optional<std::pair<std::int64_t, std::int64_t>> valueRange(std::string_view line);
    // Line indices from a reply of line numbers (ASCII digit runs, 1-based), within count.
    static std::set<std::int64_t> chosenLines(std::string_view reply, std::size_t count);
    static std::string systemPrompt();

private:
    std::shared_ptr<const GPUBackend> backend_;
    std::vector<std::string> extraNames_;
    mutable std::mutex lock_;
    std::map<std::string, std::set<std::int64_t>, std::less<>> cache_;
    std::int64_t gpuCalls_ = 0;
};

}  // namespace yelto
