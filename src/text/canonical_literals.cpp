#include "text/canonical_literals.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "core/error.h"
#include "text/unicode.h"

namespace yelto {
namespace {

constexpr std::size_t kNoCut = std::numeric_limits<std::size_t>::max();

const icu::Normalizer2& nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw YeltoError::failed("NFD를 불러올 수 없습니다.");
    return *n;
}

bool isHangulSyllable(char32_t cp) { return cp >= 0xAC00 && cp <= 0xD7A3; }

void pushHangul(std::vector<char32_t>& out, char32_t cp) {
    const char32_t s = cp - 0xAC00;
    out.push_back(0x1100 + s / 588);
    out.push_back(0x1161 + (s % 588) / 28);
    if (s % 28 != 0) out.push_back(0x11A7 + s % 28);
}

void pushUnicodeString(std::vector<char32_t>& out, const icu::UnicodeString& s) {
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
}

// The NFD code points of a text, and for each of them the byte offset of the source where a cut
// before it falls (kNoCut inside a combining sequence or a decomposed code point); one more
// entry for the end.
struct Decomposed {
    std::vector<char32_t> cps;
    std::vector<std::size_t> cut;
};

Decomposed decompose(std::string_view text) {
    const icu::Normalizer2& nfd = nfdInstance();
    Decomposed d;
    d.cps.reserve(text.size());
    d.cut.reserve(text.size() + 1);
    std::size_t pos = 0;
    std::size_t segmentStart = 0;
    std::vector<char32_t> segment;  // code points of a multi-code-point sequence
    auto flush = [&] {
        if (segment.empty()) return;
        if (segment.size() == 1) {
            const char32_t cp = segment[0];
            icu::UnicodeString decomposition;
            if (isHangulSyllable(cp)) {
                pushHangul(d.cps, cp);
            } else if (cp >= 0x80 && nfd.getDecomposition(static_cast<UChar32>(cp), decomposition)) {
                pushUnicodeString(d.cps, decomposition);
            } else {
                d.cps.push_back(cp);
            }
        } else {
            icu::UnicodeString raw;
            for (char32_t cp : segment) raw.append(static_cast<UChar32>(cp));
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString normal = nfd.normalize(raw, status);
            if (U_FAILURE(status)) {
                d.cps.insert(d.cps.end(), segment.begin(), segment.end());
            } else {
                pushUnicodeString(d.cps, normal);
            }
        }
        // Only the start of a sequence is a place to cut: marks may have been reordered.
        d.cut.push_back(segmentStart);
        d.cut.resize(d.cps.size(), kNoCut);
        segment.clear();
    };
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto byte = static_cast<unsigned char>(text[pos]);
        char32_t cp;
        if (byte < 0x80) {
            cp = byte;
            ++pos;
        } else {
            cp = Unicode::decodeNext(text, pos);
        }
        if (cp < 0x300 || isHangulSyllable(cp) || nfd.hasBoundaryBefore(static_cast<UChar32>(cp))) {
            flush();
            segmentStart = start;
        }
        segment.push_back(cp);
    }
    flush();
    d.cut.push_back(text.size());
    return d;
}

std::vector<char32_t> decomposedCodePoints(std::string_view text) { return decompose(text).cps; }

}  // namespace

CanonicalLiterals::CanonicalLiterals(const std::vector<std::string>& literals) : count_(literals.size()) {
    nodes_.emplace_back();
    for (std::size_t index = 0; index < literals.size(); ++index) {
        if (literals[index].empty()) continue;
        std::uint32_t node = 0;
        for (char32_t cp : decomposedCodePoints(literals[index])) {
            auto& children = nodes_[node].children;
            auto it = std::lower_bound(children.begin(), children.end(), cp,
                                       [](const auto& entry, char32_t c) { return entry.first < c; });
            if (it != children.end() && it->first == cp) {
                node = it->second;
                continue;
            }
            const auto next = static_cast<std::uint32_t>(nodes_.size());
            children.insert(it, {cp, next});
            nodes_.emplace_back();
            node = next;
        }
        if (node != 0) nodes_[node].literals.push_back(static_cast<std::uint32_t>(index));
    }
}

std::uint32_t CanonicalLiterals::child(std::uint32_t node, char32_t cp) const {
    const auto& children = nodes_[node].children;
    auto it = std::lower_bound(children.begin(), children.end(), cp,
                               [](const auto& entry, char32_t c) { return entry.first < c; });
    return it != children.end() && it->first == cp ? it->second : 0;
}

std::string CanonicalLiterals::replaceAll(std::string_view text, const std::vector<std::string>& replacements) const {
    if (nodes_[0].children.empty()) return std::string(text);
    const Decomposed d = decompose(text);
    const std::size_t n = d.cps.size();
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < n) {
        if (d.cut[i] == kNoCut) {
            ++i;
            continue;
        }
        std::uint32_t node = 0;
        std::int32_t best = -1;
        std::size_t bestEnd = i;
        for (std::size_t j = i; j < n; ++j) {
            node = child(node, d.cps[j]);
            if (node == 0) break;
            if (!nodes_[node].literals.empty() && d.cut[j + 1] != kNoCut) {
                best = static_cast<std::int32_t>(nodes_[node].literals.front());
                bestEnd = j + 1;
            }
        }
        if (best < 0) {
            ++i;
            continue;
        }
        out.append(text.substr(copied, d.cut[i] - copied));
        out += replacements[static_cast<std::size_t>(best)];
        copied = d.cut[bestEnd];
        i = bestEnd;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<bool> CanonicalLiterals::occurring(std::string_view text, const std::vector<bool>& opaque) const {
    std::vector<bool> found(count_, false);
    if (nodes_[0].children.empty()) return found;
    auto isOpaque = [&](std::uint32_t literal) { return literal < opaque.size() && opaque[literal]; };
    const Decomposed d = decompose(text);
    const std::size_t n = d.cps.size();
    std::vector<std::uint32_t> reached;
    for (std::size_t i = 0; i < n; ++i) {
        if (d.cut[i] == kNoCut) continue;
        reached.clear();
        std::uint32_t node = 0;
        std::uint32_t longest = 0;
        std::size_t longestEnd = i;
        for (std::size_t j = i; j < n; ++j) {
            node = child(node, d.cps[j]);
            if (node == 0) break;
            if (d.cut[j + 1] == kNoCut || nodes_[node].literals.empty()) continue;
            reached.push_back(node);
            longest = node;
            longestEnd = j + 1;
        }
        if (longest != 0 && isOpaque(nodes_[longest].literals.front())) {
            i = longestEnd - 1;
            continue;
        }
        for (std::uint32_t at : reached)
            for (std::uint32_t literal : nodes_[at].literals)
                if (!isOpaque(literal)) found[literal] = true;
    }
    return found;
}

bool canonicallyContains(std::string_view text, std::string_view needle) {
    if (needle.empty()) return false;
    return CanonicalLiterals({std::string(needle)}).occurring(text)[0];
}

}  // namespace yelto
