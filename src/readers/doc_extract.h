#pragma once

// DocExtract: document extraction with the large model, its arithmetic checks and CSV.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"

namespace yelto::DocExtract {

// One page: its label, an optional image of it, and its text (may be empty).
struct Page {
    std::string source;
    std::optional<std::string> imagePath;
    std::string text;
};

struct PageResult {
    std::string source;
    std::optional<JSONValue> data;
    std::vector<std::string> checks;
    bool retried = false;
    std::optional<std::string> error;

    // {"checks", "data"?, "error"?, "retried", "source"}
    JSONValue json() const;
    // Needs "source", "checks" and "retried"; other keys are ignored.
    static std::optional<PageResult> fromJSON(const JSONValue& value);
    friend bool operator==(const PageResult&, const PageResult&) = default;
};

inline constexpr std::size_t kPageCharacters = 12000;
inline constexpr std::string_view kUnreadable = "JSON을 읽지 못함";

// The built-in schema of a business document.
const JSONValue& invoiceSchema();

// One result per page, in page order, at most max(1, parallel) pages in flight. The first
// failing model call ends the run with its error; the calls still running are stopped.
std::vector<PageResult> run(const std::vector<Page>& pages, const JSONValue& schema, std::int64_t parallel,
                            const GPUBackend& backend);
// At most two model calls: again after an unreadable answer, or after failed checks under a
// schema equal to the invoice schema.
PageResult extract(const Page& page, const JSONValue& schema, const GPUBackend& backend);
// The system and user messages of one request.
std::vector<ChatMessage> prompt(const JSONValue& schema, std::string_view text, bool hasImage,
                                const std::optional<std::string>& feedback);
// An example of the schema's shape with placeholder leaves.
JSONValue templateValue(const JSONValue& schema);
// Undoes a schema-shaped wrapper ({"properties": …}) and {"items": […]} around arrays.
JSONValue unwrap(const JSONValue& value, const JSONValue& schema);
// The messages of the arithmetic tests on quantities, prices, amounts and the total.
std::vector<std::string> check(const JSONValue& value);
// Whole numbers as plain digits (never an exponent), others in the shortest round-trip form.
std::string fmt(double value);
// One CSV line per line item under a fixed ten-column header; lines joined by LF, none after
// the last. Cells are written as they are: one starting with "=", "+", "-" or "@" is not defused.
std::string csv(const std::vector<PageResult>& results);

}  // namespace yelto::DocExtract
