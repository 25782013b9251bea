#include "text/bounded_text.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "core/reply_bound.h"

namespace yelto::BoundedText {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The cluster boundary at or before `at` (after it, with `forward`), or nullopt-like npos when
// ICU has none to give.
std::size_t clusterBoundary(std::string_view text, std::size_t at, bool forward) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the text lazily from the position asked, so a long text costs no more.
    std::unique_ptr<UText, decltype(&utext_close)> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) breaks->setText(ut.get(), status);
    if (U_FAILURE(status)) return std::string_view::npos;
    const auto position = static_cast<int32_t>(at);
    if (breaks->isBoundary(position)) return at;
    const int32_t cut = forward ? breaks->following(position) : breaks->preceding(position);
    return cut == icu::BreakIterator::DONE ? std::string_view::npos : static_cast<std::size_t>(cut);
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += isContinuation(c) ? 0 : 1;
    return n;
}

}  // namespace

std::string_view prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t codePoint = maxBytes;  // the start of the code point the limit falls in
    while (codePoint > 0 && isContinuation(text[codePoint])) --codePoint;
    const std::size_t cut = clusterBoundary(text, codePoint, false);
    // One cluster longer than the limit (or no break iterator): the code-point boundary.
    if (cut == std::string_view::npos || cut == 0) return text.substr(0, codePoint);
    return text.substr(0, cut);
}

std::string_view suffix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t codePoint = text.size() - maxBytes;
    while (codePoint < text.size() && isContinuation(text[codePoint])) ++codePoint;
    const std::size_t cut = clusterBoundary(text, codePoint, true);
    if (cut == std::string_view::npos || cut >= text.size()) return text.substr(codePoint);
    return text.substr(cut);
}

std::string cutLine(std::string_view line, std::size_t maxBytes) {
    if (line.size() <= maxBytes) return std::string(line);
    // Room for the marker with a 20-digit count: " … " and "자 생략 … " are 5 and 14 bytes.
    constexpr std::size_t kMarkerBytes = 5 + 20 + 14;
    const std::size_t room = maxBytes > kMarkerBytes ? maxBytes - kMarkerBytes : 0;
    const std::string_view head = prefix(line, room - room / 2);
    const std::string_view tail = suffix(line.substr(head.size()), room / 2);
    const std::string_view middle = line.substr(head.size(), line.size() - head.size() - tail.size());
    std::string out;
    out.reserve(head.size() + tail.size() + kMarkerBytes);
    out += head;
    out += " … ";
    out += std::to_string(codePoints(middle));
    out += "자 생략 … ";
    out += tail;
    return out;
}

std::string boundText(std::string_view text, std::size_t maxLineBytes, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 64);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::string line = cutLine(text.substr(pos, end - pos), maxLineBytes);
        const std::size_t needed = line.size() + (lf == std::string_view::npos ? 0 : 1);
        if (out.size() + needed > maxBytes) {
            // The lines left, this one included.
            std::size_t left = 1;
            for (std::size_t k = end; k < text.size(); ++k) left += text[k] == '\n' ? 1 : 0;
            if (text.ends_with('\n')) --left;
            if (!out.empty() && !out.ends_with('\n')) out += '\n';
            out += omittedLinesNote(left, maxBytes);
            return out;
        }
        out += line;
        if (lf == std::string_view::npos) break;
        out += '\n';
        pos = lf + 1;
        if (pos == text.size()) break;
    }
    return out;
}

}  // namespace yelto::BoundedText
