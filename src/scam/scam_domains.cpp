#include "scam/scam_domains.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "scam_tables.h"
#include "text/unicode.h"

namespace yelto {

JSONValue ScamDomainMatch::toJSON() const {
    return JSONValue::object({{"host", host}, {"target", target}, {"distance", distance}, {"reason", reason}});
}

std::optional<ScamDomainMatch> ScamDomainMatch::fromJSON(const JSONValue& value) {
    const JSONValue* host = value.get("host");
    const JSONValue* target = value.get("target");
    const JSONValue* distance = value.get("distance");
    const JSONValue* reason = value.get("reason");
    if (!host || !host->isString() || !target || !target->isString() || !distance ||
        !distance->isNumber() || !reason || !reason->isString())
        return std::nullopt;
    const double d = *distance->numberValue();
    if (d != static_cast<double>(static_cast<int>(d))) return std::nullopt;
    return ScamDomainMatch{*host->stringValue(), *target->stringValue(), static_cast<int>(d),
                           *reason->stringValue()};
}

namespace ScamCheck {

namespace {

std::vector<std::string_view> labelsOf(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        if (dot > start) labels.push_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    return labels;
}

std::string joinLabels(const std::vector<std::string_view>& labels, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < labels.size(); ++i) {
        if (i > from) out += '.';
        out += labels[i];
    }
    return out;
}

bool inList(ScamTables::Words list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool endsWithDomain(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// Whether needle occurs in hay starting and ending on cluster boundaries of hay.
bool containsClusters(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    std::size_t pos = hay.find(needle);
    if (pos == std::string_view::npos) return false;
    if (Unicode::isASCII(hay)) return true;
    const std::vector<std::size_t> bounds = Unicode::graphemeBoundaries(hay);
    const auto isBound = [&](std::size_t b) { return std::binary_search(bounds.begin(), bounds.end(), b); };
    for (; pos != std::string_view::npos; pos = hay.find(needle, pos + 1)) {
        if (isBound(pos) && isBound(pos + needle.size())) return true;
    }
    return false;
}

struct Homoglyph {
    std::string_view from;
    std::string_view to;
};

constexpr std::array<Homoglyph, 20> kHomoglyphs = {{
    {"0", "o"},      {"l", "1"},      {"i", "1"},      {"3", "e"},      {"4", "a"},
    {"5", "s"},      {"\u0430", "a"}, {"\u0435", "e"}, {"\u043E", "o"}, {"\u0440", "p"},
    {"\u0441", "c"}, {"\u0445", "x"}, {"\u0443", "y"}, {"\u0456", "1"}, {"\u043A", "k"},
    {"\u043C", "m"}, {"\u0442", "t"}, {"\u03B1", "a"}, {"\u03BF", "o"}, {"\u03BD", "v"},
}};

// Replaces every adjacent pair (first, second) of clusters by one cluster, left to right.
void foldPairs(std::vector<std::string_view>& clusters, std::string_view first, std::string_view second,
               std::string_view into) {
    std::vector<std::string_view> out;
    out.reserve(clusters.size());
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (i + 1 < clusters.size() && clusters[i] == first && clusters[i + 1] == second) {
            out.push_back(into);
            ++i;
        } else {
            out.push_back(clusters[i]);
        }
    }
    clusters = std::move(out);
}

struct Protected {
    std::string domain;
    std::string label;
    std::string skeleton;
    std::string labelSkeleton;
    std::size_t labelLength = 0;
};

const std::vector<Protected>& protectedInfo() {
    static const std::vector<Protected> info = [] {
        std::vector<Protected> out;
        for (std::string_view d : ScamTables::protectedDomains()) {
            Protected p;
            p.domain = std::string(d);
            p.label = sldOf(d);
            p.skeleton = homoglyphSkeleton(d);
            p.labelSkeleton = homoglyphSkeleton(p.label);
            p.labelLength = Unicode::graphemeCount(p.label);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return info;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// ASCII without "\r": every byte is a grapheme cluster of its own, already in NFC.
bool isPlainASCII(std::string_view text) {
    return Unicode::isASCII(text) && text.find('\r') == std::string_view::npos;
}

template <typename Sequence>
int osaDistance(const Sequence& s, const Sequence& t) {
    const std::size_t m = s.size();
    const std::size_t n = t.size();
    if (m == 0) return static_cast<int>(n);
    if (n == 0) return static_cast<int>(m);
    // Three rows: D[i-2], D[i-1] and D[i].
    std::vector<int> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= m; ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= n; ++j) {
            const int cost = s[i - 1] == t[j - 1] ? 0 : 1;
            int best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i >= 2 && j >= 2 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1])
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

// The edit distance when it is below bound, else bound.
int distanceBelow(std::string_view a, std::string_view b, int bound) {
    if (isPlainASCII(a) && isPlainASCII(b)) {
        const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        if (gap >= static_cast<std::size_t>(bound)) return bound;
    }
    return std::min(editDistance(a, b), bound);
}

struct IdnString {
    char* data = nullptr;
    ~IdnString() { idn2_free(data); }
};

}  // namespace

std::string normalizeHost(std::string_view host) {
    const std::string_view trimmed = Unicode::trimWhitespace(host);
    std::string out = Unicode::isASCII(trimmed) ? asciiLower(trimmed) : Unicode::toLower(trimmed);
    if (!out.starts_with('[')) {
        if (std::size_t colon = out.find(':'); colon != std::string::npos) out.resize(colon);
    }
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

bool isIPHost(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) return true;
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (part.empty() || ++parts > 4) return false;
        const std::optional<std::int64_t> value = Strings::parseInteger(part, Strings::Sign::refused);
        if (!value || *value > 255) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

std::optional<std::string> tldOf(std::string_view host) {
    if (isIPHost(host)) return std::nullopt;
    const auto labels = labelsOf(host);
    if (labels.empty()) return std::nullopt;
    return std::string(labels.back());
}

std::string registrableDomain(std::string_view host) {
    const auto labels = labelsOf(host);
    if (labels.size() < 2) return std::string(host);
    const std::size_t n = labels.size();
    const std::string pair = joinLabels(labels, n - 2);
    if (n >= 3 && inList(ScamTables::twoLevelSuffixes(), pair)) return joinLabels(labels, n - 3);
    return pair;
}

std::string sldOf(std::string_view domain) {
    const auto labels = labelsOf(domain);
    return labels.empty() ? std::string() : std::string(labels.front());
}

bool isPunycode(std::string_view host) {
    const std::string normalized = normalizeHost(host);
    for (std::string_view label : labelsOf(normalized)) {
        if (label.starts_with("xn--")) return true;
    }
    return false;
}

bool isOfficialDomain(std::string_view host) {
    for (std::string_view d : ScamTables::protectedDomains()) {
        if (endsWithDomain(host, d)) return true;
    }
    for (std::string_view d : ScamTables::officialSiblingDomains()) {
        if (endsWithDomain(host, d)) return true;
    }
    return false;
}

std::string idnaASCII(std::string_view host) {
    if (Unicode::isASCII(host)) return std::string(host);
    const std::string input(host);
    // The same choice of mappings browsers make: non-transitional first, transitional as fallback.
    for (int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
        IdnString out;
        if (idn2_to_ascii_8z(input.c_str(), &out.data, flags) == IDN2_OK && out.data) return out.data;
    }
    return input;
}

std::string idnaUnicode(std::string_view host) {
    if (!isPunycode(host)) return std::string(host);
    const std::string input(host);
    IdnString out;
    if (idn2_to_unicode_8z8z(input.c_str(), &out.data, 0) == IDN2_OK && out.data) return out.data;
    return input;
}

std::string homoglyphSkeleton(std::string_view text) {
    const bool ascii = isPlainASCII(text);
    const std::string folded = ascii ? asciiLower(text) : Unicode::nfc(Unicode::toLower(text));
    // Without "\r\n" every ASCII byte is a cluster of its own.
    std::vector<std::string_view> clusters;
    if (ascii) {
        clusters.reserve(folded.size());
        for (std::size_t i = 0; i < folded.size(); ++i) clusters.push_back(std::string_view(folded).substr(i, 1));
    } else {
        clusters = Unicode::graphemes(folded);
    }
    foldPairs(clusters, "r", "n", "m");
    foldPairs(clusters, "v", "v", "w");
    foldPairs(clusters, "c", "l", "d");
    std::string out;
    out.reserve(folded.size());
    for (std::string_view c : clusters) {
        const auto it = std::find_if(kHomoglyphs.begin(), kHomoglyphs.end(),
                                     [&](const Homoglyph& h) { return h.from == c; });
        out += it == kHomoglyphs.end() ? c : it->to;
    }
    return out;
}

int editDistance(std::string_view a, std::string_view b) {
    if (isPlainASCII(a) && isPlainASCII(b)) return osaDistance(a, b);
    const std::string na = Unicode::nfc(a);
    const std::string nb = Unicode::nfc(b);
    return osaDistance(Unicode::graphemes(na), Unicode::graphemes(nb));
}

std::optional<ScamDomainMatch> detectLookalike(std::string_view host) {
    const std::string h = normalizeHost(host);
    // Judged in one comparison form, so "nаver.com" and "xn--nver-53d.com" get the same verdict.
    const std::string ascii = idnaASCII(h);
    const std::string form = idnaUnicode(ascii);
    if (form.empty() || form.find('.') == std::string::npos || isIPHost(h) || isIPHost(form) ||
        isOfficialDomain(h) || isOfficialDomain(ascii))
        return std::nullopt;

    const std::string reg = registrableDomain(form);
    const std::string label = sldOf(reg);
    if (label.empty()) return std::nullopt;
    const std::string regSkel = homoglyphSkeleton(reg);
    const std::string labelSkel = homoglyphSkeleton(label);
    const std::string_view bare = std::string_view(form).starts_with("www.")
                                      ? std::string_view(form).substr(4)
                                      : std::string_view(form);

    std::optional<ScamDomainMatch> best;
    for (const Protected& d : protectedInfo()) {
        if (regSkel == d.skeleton) return ScamDomainMatch{h, d.domain, 0, "유사 문자(동형이의자) 위장 도메인"};
        if (d.labelLength >= 4 && labelSkel == d.labelSkeleton)
            return ScamDomainMatch{h, d.domain, 0, "유사 문자 위장 도메인"};

        // Distances only matter below the limits they are compared with, so most pairs are
        // settled by their lengths.
        const int regNear = std::min(distanceBelow(reg, d.domain, 2), distanceBelow(regSkel, d.skeleton, 2));
        std::optional<ScamDomainMatch> candidate;
        if (d.labelLength < 4) {
            std::optional<int> distance;
            if (regNear < 2) {
                distance = regNear;
            } else if (labelSkel == d.labelSkeleton && reg != d.domain) {
                distance = std::min(editDistance(reg, d.domain), editDistance(regSkel, d.skeleton));
            }
            if (distance) {
                candidate = ScamDomainMatch{h, d.domain, *distance,
                                            "기관 도메인 사칭(편집거리 " + std::to_string(*distance) + ")"};
            }
        } else {
            const int limit = d.labelLength <= 6 ? 2 : 3;
            const int labelNear =
                std::min(distanceBelow(label, d.label, limit), distanceBelow(labelSkel, d.labelSkeleton, limit));
            if (regNear < 2 || labelNear < limit) {
                const int distance = std::min(regNear, labelNear);
                candidate = ScamDomainMatch{h, d.domain, distance,
                                            "철자 유사 도메인(편집거리 " + std::to_string(distance) + ")"};
            }
        }
        if (candidate) {
            if (!best || candidate->distance < best->distance) best = std::move(candidate);
            continue;
        }

        const std::string dotted = d.domain + ".";
        bool hit = containsClusters(bare, dotted);
        std::string_view reason = "브랜드명 포함 사칭 도메인";
        if (d.labelLength < 4) {
            reason = "기관명 포함 사칭 도메인";
            const ScamTables::Words keywords =
                d.label == "gov" ? ScamTables::govKeywords() : ScamTables::taxKeywords();
            for (std::string_view k : keywords) hit = hit || containsClusters(labelSkel, homoglyphSkeleton(k));
        } else {
            hit = hit || containsClusters(labelSkel, d.labelSkeleton);
        }
        if (hit && !best) best = ScamDomainMatch{h, d.domain, 1, std::string(reason)};
    }
    return best;
}

}  // namespace ScamCheck

}  // namespace yelto
