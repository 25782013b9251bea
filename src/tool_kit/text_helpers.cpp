#include "tool_kit/text_helpers.h"

#include <sys/stat.h>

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
    for (const std::string& w : words_) {
        if (w.size() < 2) continue;
        const unsigned key = (static_cast<unsigned>(lower(w[0])) << 8) | lower(w[1]);
        pairs_[key >> 6] |= std::uint64_t{1} << (key & 63);
    }
}

bool AsciiWords::foundIn(std::string_view text) const {
    const std::size_t n = text.size();
    if (n < 2) return false;
    // The folded pair ending at i, rolled one character at a time.
    unsigned key = lower(text[0]);
    for (std::size_t i = 1; i < n; ++i) {
        key = ((key << 8) | lower(text[i])) & 0xFFFF;
        if ((pairs_[key >> 6] >> (key & 63) & 1) == 0) continue;
        const std::size_t at = i - 1;
        for (const std::string& w : words_) {
            if (w.size() < 2 || n - at < w.size()) continue;
            std::size_t k = 0;
            while (k < w.size() && lower(text[at + k]) == static_cast<unsigned char>(w[k])) ++k;
            if (k == w.size()) return true;
        }
    }
    return false;
}

std::vector<std::string> errorLines(std::string_view log, std::int64_t context, std::int64_t limit) {
    if (limit < 1) return {};
    static const Regex errorWord("(?i)(error|fail|fatal|exception|traceback|panic|assert|undefined|cannot|not found|"
                                 "denied|오류|실패)");
    const auto isErrorLine = [&](std::string_view line) {
        // Most log lines are ASCII: a plain search spares the regex its UTF-16 copy of each line.
        // Case-insensitive matching of ASCII text against ASCII words is ASCII folding, so the
        // word search answers exactly as the pattern would.
        static const AsciiWords words = {"error",  "exception", "fail",   "fatal",     "traceback", "panic",
                                         "assert", "undefined", "cannot", "not found", "denied"};
        if (Unicode::isASCII(line)) return words.foundIn(line);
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
