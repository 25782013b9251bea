#include "tool_kit/text_helpers.h"

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "core/strings.h"
#include "tool_kit/mask.h"
#include "text/json_repair.h"
#include "text/unicode.h"

namespace yelto {

namespace {

std::string replaceLeading(const Regex& pattern, std::string text) {
    const RegexSubject subject(text);
    if (auto replaced = pattern.replaceAll(subject, "")) return *replaced;
    return text;
}

}  // namespace

namespace VidazoZido {

namespace {

constexpr std::array<unsigned char, 256> kLower = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t c = 0; c < t.size(); ++c)
        t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();

unsigned char lower(char c) { return kLower[static_cast<unsigned char>(c)]; }

}  // namespace

AsciiWords::AsciiWords(std::initializer_list<std::string_view> words) : words_(words.begin(), words.end()) {
    bool tooMany = false;
    for (const std::string& w : words_) {
        keys_.push_back(~0u);
        if (w.size() < 2) continue;
        const unsigned key = (static_cast<unsigned>(lower(w[0])) << 8) | lower(w[1]);
        pairs_[key >> 6] |= std::uint64_t{1} << (key & 63);
        // A word that is not in lower case never matches; its key keeps it apart.
        keys_.back() = (static_cast<unsigned>(static_cast<unsigned char>(w[0])) << 8) | static_cast<unsigned char>(w[1]);
        // With bit 0x20 set on both sides a letter meets its capital; other characters may meet
        // a neighbour too, which the whole comparison then rejects.
        const char a = static_cast<char>(w[0] | 0x20), b = static_cast<char>(w[1] | 0x20);
        bool known = false;
        for (std::size_t k = 0; k < pairCount_; ++k) known = known || (first_[k] == a && second_[k] == b);
        if (known) continue;
        if (pairCount_ == first_.size()) {
            tooMany = true;
            continue;
        }
        first_[pairCount_] = a;
        second_[pairCount_] = b;
        ++pairCount_;
    }
    if (tooMany) pairCount_ = 0;
}

bool AsciiWords::wordAt(std::string_view text, std::size_t at) const {
    const std::size_t n = text.size();
    if (n - at < 2) return false;
    const unsigned key = (static_cast<unsigned>(lower(text[at])) << 8) | lower(text[at + 1]);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (keys_[i] != key) continue;
        const std::string& w = words_[i];
        if (n - at < w.size()) continue;
        std::size_t k = 2;
        while (k < w.size() && lower(text[at + k]) == static_cast<unsigned char>(w[k])) ++k;
        if (k == w.size()) return true;
    }
    return false;
}

std::size_t AsciiWords::find(std::string_view text, std::size_t from) const {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = text.size();
    if (n < 2 || from >= n - 1) return npos;
#if defined(__SSE2__)
    if (pairCount_ > 0 && n >= 17) {
        const char* p = text.data();
        __m128i firsts[16], seconds[16];
        for (std::size_t k = 0; k < pairCount_; ++k) {
            firsts[k] = _mm_set1_epi8(first_[k]);
            seconds[k] = _mm_set1_epi8(second_[k]);
        }
        const __m128i fold = _mm_set1_epi8(0x20);
        // The places among at … at + 15 where a first pair starts (reading bytes at … at + 16).
        auto candidates = [&](std::size_t at) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), fold);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1)), fold);
            __m128i hit = _mm_setzero_si128();
            for (std::size_t k = 0; k < pairCount_; ++k)
                hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, firsts[k]), _mm_cmpeq_epi8(b, seconds[k])));
            return static_cast<unsigned>(_mm_movemask_epi8(hit));
        };
        for (; from + 17 <= n; from += 16)
            for (unsigned m = candidates(from); m != 0; m &= m - 1) {
                const std::size_t at = from + static_cast<std::size_t>(__builtin_ctz(m));
                if (wordAt(text, at)) return at;
            }
        // The last places (from on) in one block that overlaps the places before them.
        const std::size_t at = n - 17;
        for (unsigned m = candidates(at) & ~((1u << (from - at)) - 1); m != 0; m &= m - 1) {
            const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(m));
            if (wordAt(text, place)) return place;
        }
        return npos;
    }
#endif
    // The folded pair ending at i, rolled one character at a time.
    unsigned key = lower(text[from]);
    for (std::size_t i = from + 1; i < n; ++i) {
        key = ((key << 8) | lower(text[i])) & 0xFFFF;
        if ((pairs_[key >> 6] >> (key & 63) & 1) == 0) continue;
        if (wordAt(text, i - 1)) return i - 1;
    }
    return npos;
}

std::vector<std::string> errorLines(std::string_view log, std::int64_t context, std::int64_t limit) {
    if (limit < 1) return {};
    static const Regex errorWord("(?i)(error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|"
                                 "denied|오류|실패)");
    // Most log lines are ASCII: a plain search spares the regex its UTF-16 copy of each line.
    // Case-insensitive matching of ASCII text against ASCII words is ASCII folding, so the word
    // search answers exactly as the pattern would. It runs over the whole log, each search going
    // on from the line it is asked about; no word holds a line feed, so a word found lies inside
    // the line it starts in.
    static const AsciiWords words = {"error",  "exception", "fail",   "fatal",     "traceback", "panic",
                                     "assert", "undefined", "cannot", "not found", "denied"};
    const bool allASCII = Unicode::isASCII(log);
    std::size_t nextWord = 0;
    bool searched = false;
    const auto isErrorLine = [&](std::string_view line) {
        if (allASCII || Unicode::isASCII(line)) {
            const std::size_t start = static_cast<std::size_t>(line.data() - log.data());
            if (!searched || (nextWord != std::string_view::npos && nextWord < start)) {
                nextWord = words.find(log, start);
                searched = true;
            }
            return nextWord != std::string_view::npos && nextWord < start + line.size();
        }
        return errorWord.contains(line).value_or(false);
    };
    const auto lines = Strings::lines(log);
    const std::int64_t n = static_cast<std::int64_t>(lines.size());
    const std::int64_t c = std::min(n, std::max<std::int64_t>(context, 0));
    std::vector<bool> marked(lines.size(), false);
    for (std::int64_t i = 0; i < n; ++i) {
        if (!isErrorLine(lines[static_cast<std::size_t>(i)])) continue;
        for (std::int64_t j = std::max<std::int64_t>(0, i - c); j <= std::min(i + c, n - 1); ++j)
            marked[static_cast<std::size_t>(j)] = true;
    }
    std::vector<std::string> out;
    std::int64_t previous = -2;
    for (std::int64_t i = 0; i < n; ++i) {
        if (!marked[static_cast<std::size_t>(i)]) continue;
        if (i != previous + 1 && !out.empty()) out.emplace_back("…");
        out.emplace_back(lines[static_cast<std::size_t>(i)]);
        previous = i;
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
    }
    return out;
}

std::string clip(std::string_view text, std::int64_t head, std::int64_t tail) {
    const auto bounds = Unicode::graphemeBoundaries(text);
    const std::int64_t n = static_cast<std::int64_t>(bounds.size()) - 1;
    const std::int64_t h = std::min(n, std::max<std::int64_t>(head, 0));
    const std::int64_t t = std::min(n, std::max<std::int64_t>(tail, 0));
    if (h + t + 20 >= n) return std::string(text);
    std::string out(text.substr(0, bounds[static_cast<std::size_t>(h)]));
    out += "\n…(" + std::to_string(n - h - t) + "자 생략)…\n";
    out += text.substr(bounds[static_cast<std::size_t>(n - t)]);
    return out;
}

std::string causePhrase(std::string_view line, std::int64_t limit) {
    static const Regex lineNumber(R"(^\s*\d+\s+)");
    // A stamp is taken only when it opens with a digit or "[", so a word such as "TypeError"
    // keeps its first letter; leading white space goes either way.
    static const Regex stamp(R"(^\s*(?:(?=[\d\[])[\[\]\dTZ:.,+\-\s/]*)?)");
    static const Regex level(R"(^(?i)(fatal|error|err|warn(ing)?|info|debug|panic|critical|crit)[:\]\s]*)");
    std::string s = replaceLeading(lineNumber, std::string(line));
    s = replaceLeading(stamp, std::move(s));
    s = replaceLeading(level, std::move(s));
    s = Mask::secrets(s).text;
    const std::string_view head =
        Unicode::graphemePrefix(s, static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    std::string_view trimmed = head;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::string anchored(std::string_view explanation, std::string_view line) {
    const std::string phrase = causePhrase(line, 60);
    const std::string lower = Unicode::toLower(phrase);
    std::set<std::string> words;
    std::string piece;
    bool ascii = true;
    std::size_t count = 0;
    auto flush = [&] {
        if (count >= 4 && ascii) words.insert(piece);
        piece.clear();
        ascii = true;
        count = 0;
    };
    Unicode::forEachCodePoint(lower, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (Unicode::isLetter(cp)) {
            piece.append(lower, offset, length);
            ascii = ascii && cp < 0x80;
            ++count;
        } else {
            flush();
        }
    });
    flush();
    if (words.empty()) return std::string(explanation);
    const std::string lowerExplanation = Unicode::toLower(explanation);
    for (const auto& w : words)
        if (lowerExplanation.find(w) != std::string::npos) return std::string(explanation);
    return std::string(explanation) + " (\"" + phrase + "\")";
}

std::optional<std::filesystem::path> child(std::string_view path, const std::filesystem::path& root) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    return childOfResolved(path, base);
}

std::optional<std::filesystem::path> childOfResolved(std::string_view path, const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    if (path.empty() || path.front() == '/' || path.front() == '~' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    for (auto p : pieces)
        if (p == "..") return std::nullopt;
    std::error_code ec;
    const std::string prefix = base.native() == "/" ? "/" : base.native() + "/";
    fs::path current = base;
    for (auto p : pieces) {
        if (p == ".") continue;
        fs::path next = current / fs::path(std::string(p));
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // The link is followed wherever it points; the result must still lie in root.
            next = fs::weakly_canonical(next, ec);
            if (ec) return std::nullopt;
        }
        if (next.native().rfind(prefix, 0) != 0) return std::nullopt;
        current = std::move(next);
    }
    return current;
}

std::filesystem::path expand(std::string_view path) { return std::filesystem::path(expandTilde(path)); }

std::optional<JSONValue> json(std::string_view reply) { return JSONRepair::repair(reply).value; }

}  // namespace VidazoZido

namespace Rx {

std::vector<Match> all(std::string_view pattern, std::string_view text, RegexFlags options) {
    std::vector<Match> out;
    try {
        const Regex regex(pattern, options);
        const RegexSubject subject(text);
        const RegexScan scan = regex.findAll(subject);
        for (const RegexMatch& m : scan.matches) {
            Match groups;
            groups.emplace_back(subject.slice(m.range));
            for (const auto& g : m.groups) {
                if (g)
                    groups.emplace_back(subject.slice(*g));
                else
                    groups.emplace_back(std::nullopt);
            }
            out.push_back(std::move(groups));
        }
    } catch (const YeltoError&) {
        return {};
    }
    return out;
}

std::optional<Match> first(std::string_view pattern, std::string_view text, RegexFlags options) {
    auto matches = all(pattern, text, options);
    if (matches.empty()) return std::nullopt;
    return std::move(matches.front());
}

}  // namespace Rx

}  // namespace yelto
