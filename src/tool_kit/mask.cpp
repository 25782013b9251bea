#include "tool_kit/mask.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "privacy/secret_scanner.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace Mask {

std::string keyBlockLines(std::string_view text, std::string_view label) {
    if (text.find("PRIVATE KEY-----") == std::string_view::npos) return std::string(text);
    static const Regex begin("-----BEGIN ([A-Z ]*PRIVATE KEY)-----");
    std::string out;
    out.reserve(text.size());
    std::string inside;  // the kind of the open block, empty outside one
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool secret = !inside.empty();
        if (inside.empty() && line.find("PRIVATE KEY-----") != std::string_view::npos) {
            const RegexSubject subject(line);
            const RegexFirst first = begin.findFirst(subject);
            const bool complete = first.status == RegexStatus::Complete;
            if (!complete || first.match) secret = true;
            if (first.match) inside = subject.slice(*first.match->groups.at(0));
            if (!complete) inside.clear();
        }
        if (!inside.empty() && line.find("-----END " + inside + "-----") != std::string_view::npos) inside.clear();
        out += secret ? label : line;
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

PIIKindSet secretKinds() { return SecretScanner::guardedKinds(); }

Masked secrets(std::string_view text, PIIKindSet extra) {
    PIIKindSet kinds = secretKinds();
    for (PIIKind k : allPIIKinds)
        if (extra.contains(k)) kinds.insert(k);
    const RegexSubject subject(text);
    std::vector<PIIMatch> matches = PIIScanner::scan(subject, {}, kinds);
    PIIScanner::addSecretFragments(subject, kinds, matches);
    // The matches are disjoint and by start, so one pass copies the text between them; replacing
    // in place would move the rest of a long log once a match.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const PIIMatch& a, const PIIMatch& b) { return a.range.start < b.range.start; });
    Masked out{{}, matches.size()};
    out.text.reserve(text.size());
    std::size_t at = 0;
    for (const PIIMatch& m : matches) {
        const RegexRange bytes = subject.toUTF8(m.range);
        if (bytes.start > bytes.end || bytes.end > text.size() || bytes.start < at) continue;
        out.text.append(text, at, bytes.start - at);
        out.text += '[';
        out.text += tag(m.kind);
        out.text += ']';
        at = bytes.end;
    }
    out.text.append(text, at);
    return out;
}

}  // namespace Mask

namespace Overlap {

std::set<std::string> words(std::string_view text) {
    const std::string lower = Unicode::toLower(text);
    std::set<std::string> out;
    std::string piece;
    auto flush = [&] {
        if (Unicode::graphemeCount(piece) >= 2) out.insert(piece);
        piece.clear();
    };
    Unicode::forEachCodePoint(lower, [&](char32_t cp, std::size_t offset, std::size_t length) {
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            piece.append(lower, offset, length);
        else
            flush();
    });
    flush();
    return out;
}

double jaccard(std::string_view a, std::string_view b) {
    const auto wa = words(a);
    const auto wb = words(b);
    if (wa.empty() || wb.empty()) return 0;
    std::size_t common = 0;
    for (const auto& w : wa) common += wb.count(w);
    return static_cast<double>(common) / static_cast<double>(wa.size() + wb.size() - common);
}

}  // namespace Overlap

}  // namespace yelto
