#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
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
    // Findings kept per file. Past it only the first finding of each kind is kept, so grading
    // still sees every kind, and one "검사 불완전" says the list was cut.
    static constexpr std::size_t kMaxFindings = 1000;
    // Open elements read at most; deeper markup ends the part as an "XML 오류" (Office parts
    // nest a few dozen deep).
    static constexpr std::size_t kMaxDepth = 1024;

    std::string location;
    std::string text;
    std::vector<XrayHit> hits;

    // Appends a finding within the cap above.
    void add(XrayHit hit);

    // Reads one XML part; a part holding a document type declaration is never parsed. Never
    // fails: a part that does not parse adds an "XML 오류" finding.
    void read(std::string_view xml, std::string_view part);

    // Parser events, public for the parser's callbacks.
    void startElement(std::string_view name, const char** attributes, std::size_t line);
    void characters(std::string_view data);
    void endElement(std::string_view name);
    bool tooDeep() const { return fields_.size() >= kMaxDepth; }

private:
    struct Field {
        std::string kind;
        std::size_t start = 0;
        std::size_t characters = 0;  // in the buffer, counted piece by piece
    };
    std::vector<Field> fields_;
    std::vector<std::string> buffers_;
    // Indices of the open watched fields whose buffers still grow, so character data costs
    // nothing for the many open elements that are not watched or already full.
    std::vector<std::size_t> filling_;
    std::set<std::string> kinds_;
    bool findingsCut_ = false;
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
