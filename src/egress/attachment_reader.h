#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One finding about a file that is about to be sent: what, where, and a short quote.
struct XrayHit {
    std::string kind;
    std::string location;
    std::string quote;
    friend bool operator==(const XrayHit&, const XrayHit&) = default;
    JSONValue toJSON() const;
};

// Gathers the searchable text of a file and what it hides (hidden sheets, rows, columns and
// text, tracked changes, comments, defined names, stored authors and companies) from its XML
// parts. text and hits accumulate over all parts of one file.
class OfficeReader {
public:
    std::string location;
    std::string text;
    std::vector<XrayHit> hits;

    // Reads one XML part; a part holding a document type declaration is never parsed. Never
    // fails: a part that does not parse adds an "XML 오류" finding.
    void read(std::string_view xml, std::string_view part);

    // Parser events, public for the parser's callbacks.
    void startElement(std::string_view name, const char** attributes, std::size_t line);
    void characters(std::string_view data);
    void endElement(std::string_view name);

private:
    struct Field {
        std::string kind;
        std::size_t start = 0;
    };
    std::vector<Field> fields_;
    std::vector<std::string> buffers_;
};

namespace Attachments {

// Cap of a command's output and of an Office file's gathered text, in bytes.
inline constexpr std::size_t kOutputCap = 8'000'000;

// The first n characters (grapheme clusters) of text.
std::string cut(std::string_view text, std::size_t n = 160);

// Reads one attachment: Office archives member by member through unzip, PDFs through strings
// and pdftotext, anything else as text. Never fails; every problem is a "검사 불완전" finding.
OfficeReader inspect(const std::filesystem::path& file);

}  // namespace Attachments

}  // namespace yelto
