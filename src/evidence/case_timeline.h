#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// Dispute material (messenger exports, mails, memos) turned into a timeline of dated statements,
// each summarised by the local model, with the pairs in which one person contradicts themselves
// about one day.
namespace CaseTimeline {

struct Event {
    std::string date;                 // "YYYY-MM-DD", month and day as pad writes them
    std::optional<std::string> time;  // "HH:MM" on the 24-hour clock
    std::string who;
    std::string event;
    std::string quote;
    std::string source;

    JSONValue json() const;
    friend bool operator==(const Event&, const Event&) = default;
};

struct Contradiction {
    std::string who;
    std::string date;
    std::string a;
    std::string b;
    std::string why;

    JSONValue json() const;
    friend bool operator==(const Contradiction&, const Contradiction&) = default;
};

struct Result {
    std::vector<Event> events;
    std::vector<Contradiction> contradictions;
    std::int64_t undated = 0;
    // Pairs of statements not compared because the call's model budget was spent; written as
    // "unchecked_pairs" only when there are any.
    std::int64_t uncheckedPairs = 0;

    JSONValue json() const;
};

struct Head {
    std::string date;
    std::optional<std::string> time;
    std::string who;
    std::string text;
    friend bool operator==(const Head&, const Head&) = default;
};

// A whole decimal number (optional sign, ASCII digits, within 64 bits) written with at least
// two digits, zero-filled ("%02d"); "00" for anything else and for nothing.
std::string pad(std::optional<std::string_view> value);

// The statement line pattern (ICU syntax) that head reads.
std::string_view headPattern();

// The date, time, speaker and text of a statement line; nothing for any other line.
std::optional<Head> head(std::string_view line);
// The same through the regex engine: the reference that head's hand-written reader agrees with.
std::optional<Head> headByPattern(std::string_view line);
// The same within a time limit in the engine's steps (about a millisecond each): a line the engine
// backtracks over for longer gives nothing and sets complete to false.
std::optional<Head> headByPattern(std::string_view line, std::int32_t timeLimit, bool& complete);

// Collects the statements of the sources in order, sorts them by date and time, asks the model
// once for the summaries and once per pair of statements of one person about one day. Model
// failures are absorbed: this never fails.
Result run(const std::vector<std::pair<std::string, std::string>>& sources, const GPUBackend& backend);

// One line per event, then the contradictions; the empty text for neither.
std::string text(const Result& result);

}  // namespace CaseTimeline

class CaseTimelineTool final : public MCPTool {
public:
    explicit CaseTimelineTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
