#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// mydata_ask: the user's own mail (eml, mbox), calendars (ics), address cards (vcf) and notes
// (md, txt) read into small items, narrowed by the question's dates and words, ranked, and
// quoted word for word; addresses and phone numbers masked unless revealed.
namespace MyData {

// The largest file the parser reads; a larger one is a read error. Parsing holds a few copies
// of a file at once, so this keeps one call's memory a few hundred MB at most.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
// The most bytes of supported files one call reads together; past it the call is a usage error.
inline constexpr std::size_t kMaxHeldBytes = std::size_t{128} << 20;

struct Item {
    std::string kind;  // "mail", "event", "contact", "note"
    std::string id;    // path#n
    std::optional<std::string> date;
    std::string title;
    std::vector<std::string> people;
    std::string text;
    std::string source;

    // title, each of people, then text, joined by line feeds.
    std::string document() const;
};

namespace Parser {

// Whether the file's extension is one read calls take: ics, vcf, eml, mbox, md or txt.
bool supported(const std::filesystem::path& file);

// The items of one file in file order; nothing for an unsupported extension. Throws YeltoError
// when a supported file cannot be read, is over the size cap or is not UTF-8.
std::vector<Item> read(const std::filesystem::path& file);

using Header = std::pair<std::string, std::string>;
// Unfolded header or property lines as (NAME;params, value) pairs, in order.
std::vector<Header> headers(std::string_view block);

// The text of one MIME entity: (true, text) for a text/plain part, else (false, the first text
// any part gave). Nesting past depth 7 gives nothing.
std::pair<bool, std::string> body(std::string_view entity, int depth);

// A calendar date (YYYY-MM-DD) from a leading ISO or eight-digit date, or a mail date in UTC.
std::optional<std::string> date(const std::optional<std::string>& text);

}  // namespace Parser

std::shared_ptr<const MCPTool> tool(std::shared_ptr<const GPUBackend> backend);

}  // namespace MyData

}  // namespace yelto
