#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// blackbox_dump: the recent lines of the logs a client names, in one time-ordered list with the
// error lines marked, screenshots read by the model, and the model's timeline and suspect, every
// part of which is checked against the lines before it is shown.
namespace BlackBox {

// The most read from the end of one log, and the part of each line looked at.
inline constexpr std::size_t kTailBytes = std::size_t{2} << 20;
inline constexpr std::size_t kLineCharacters = 1500;
inline constexpr std::size_t kCandidates = 300;

struct Line {
    std::string at;
    std::string source;
    std::int64_t line = 0;
    std::string original;
    std::string event;
    friend bool operator==(const Line&, const Line&) = default;
};

// Instants are seconds since 1970-01-01 UTC.
// A stamp read as ISO 8601: a blank for "T", a time of day on now's UTC date (a day back when
// that lies more than 12 hours ahead), no zone read as UTC. Nothing when it does not read.
std::optional<double> parse(std::string_view stamp, double now);

// The lines of the last 2 MiB of a log inside the window of `seconds` before now, each with the
// instant it stands for. Throws YeltoError when the file cannot be read.
std::vector<std::pair<double, Line>> tail(std::string_view path, double now, std::int64_t seconds);

struct Classified {
    std::vector<std::size_t> errors;  // ascending
    std::set<std::size_t> excluded;
};
// Error lines, and warnings left out: those a later line of the same source reports recovered,
// warnings that are recoveries themselves, and deprecation notices.
Classified classify(const std::vector<Line>& lines);

JSONValue encode(const Line& line);

std::shared_ptr<const MCPTool> tool(std::shared_ptr<const GPUBackend> backend);

}  // namespace BlackBox

}  // namespace yelto
