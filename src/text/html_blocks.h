#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yelto::HTMLBlocks {

// Which form of "<(script|style)[^>]*>.*?</\1>" (any letter case, "." across lines) a scan
// removes.
struct Options {
    bool comments = false;           // "<!--.*?-->" as well, tried first at each "<"
    bool nameBoundary = false;       // the name ends at a word boundary: "<scripts>" is no block
    bool spacesBeforeClose = false;  // the close tag may hold white space before its ">"
};

// Every script and style block removed, leftmost first, in one linear pass: from each "<script"
// or "<style" (any case) to the first ">", then through the first close tag of that name; an
// open tag without a close tag is kept as text.
std::string withoutScripts(std::string_view html, const Options& options = {});

// Character references decoded in one pass: decimal and hexadecimal ones to the scalar value
// they name (a surrogate or a value past U+10FFFF stays as written), and &nbsp; &lt; &gt; &quot;
// &apos; &amp;; any other "&" stays. Decoded text is never read again ("&amp;lt;" gives "&lt;").
std::string unescape(std::string_view text);

// Shared pieces of linear tag scanners.

// Whether s holds the lower-case ASCII word at `at`, in any letter case.
bool wordAt(std::string_view s, std::size_t at, std::string_view word);
// The pattern engine's \b right after a word character: the end, or a next character that is
// neither a word character nor one \b steps over (a combining mark or format character).
bool boundaryAfterWord(std::string_view s, std::size_t at);
// \s of the pattern engine at `at`: its byte length, 0 when none.
std::size_t spaceAt(std::string_view s, std::size_t at);

// The first occurrence at or after a position, remembered: positions only grow during one pass,
// so each search goes over the text once.
class ForwardFinder {
public:
    template <class Find>
    std::size_t find(std::size_t from, Find&& search) {
        if (searched_ && from >= from_ && (found_ == std::string_view::npos || found_ >= from)) return found_;
        searched_ = true;
        from_ = from;
        found_ = search(from);
        return found_;
    }

private:
    bool searched_ = false;
    std::size_t from_ = 0;
    std::size_t found_ = std::string_view::npos;
};

}  // namespace yelto::HTMLBlocks
