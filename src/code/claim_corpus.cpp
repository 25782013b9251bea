#include "code/claim_corpus.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/files.h"
#include "core/utf8.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace fs = std::filesystem;

namespace ClaimLines {

namespace {

// The byte length of the newline at p, or 0.
std::size_t newlineAt(const char* p, const char* end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
    if (c == '\r') return p + 1 < end && p[1] == '\n' ? 2 : 1;
    if (c == 0xC2 && p + 1 < end && static_cast<unsigned char>(p[1]) == 0x85) return 2;
    if (c == 0xE2 && p + 2 < end && static_cast<unsigned char>(p[1]) == 0x80 &&
        (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9))
        return 3;
    return 0;
}

bool mayStartNewline(unsigned char c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0xC2 || c == 0xE2; }

}  // namespace

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* start = begin;
    for (const char* p = begin; p < end;) {
        if (!mayStartNewline(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        const std::size_t n = newlineAt(p, end);
        if (!n) {
            ++p;
            continue;
        }
        out.emplace_back(start, static_cast<std::size_t>(p - start));
        p += n;
        start = p;
    }
    out.emplace_back(start, static_cast<std::size_t>(end - start));
    return out;
}

std::size_t count(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::size_t newlines = 0;
    bool endsWithNewline = false;
    for (const char* p = begin; p < end;) {
        const std::size_t n = mayStartNewline(static_cast<unsigned char>(*p)) ? newlineAt(p, end) : 0;
        if (n) {
            ++newlines;
            p += n;
            endsWithNewline = p == end;
        } else {
            ++p;
        }
    }
    return newlines + (!text.empty() && !endsWithNewline ? 1 : 0);
}

}  // namespace ClaimLines

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isInside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

std::optional<std::int64_t> lineNumber(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isASCIIWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The identifiers of an ASCII text as "\b[A-Za-z_]\w*\b" finds them: every maximal word run that
// starts with a letter or "_". False once the set is full.
bool addASCIIIdentifiers(std::string_view text, std::unordered_set<std::string>& out) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (!isASCIIWordByte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < n && isASCIIWordByte(static_cast<unsigned char>(text[i]))) ++i;
        const char first = text[start];
        if ((first >= '0' && first <= '9') || i - start > Corpus::kMaxIdentifierUnits) continue;
        out.emplace(text.substr(start, i - start));
        if (out.size() >= Corpus::kMaxIdentifiers) return false;
    }
    return true;
}

bool addIdentifiers(std::string_view text, std::unordered_set<std::string>& out) {
    if (Unicode::isASCII(text)) return addASCIIIdentifiers(text, out);
    static const Regex pattern(R"re(\b[A-Za-z_]\w*\b)re");
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    RegexFindOptions options;
    options.groups = false;
    for (const RegexMatch& m : pattern.findAll(subject, options).matches) {
        const RegexRange r = m.range;
        if (r.end - r.start <= Corpus::kMaxIdentifierUnits)
            out.insert(Unicode::toUTF8(std::u16string_view(subject.units()).substr(r.start, r.end - r.start)));
        if (out.size() >= Corpus::kMaxIdentifiers) break;
    }
    return out.size() < Corpus::kMaxIdentifiers;
}

Claim verdict(const Extraction::Candidate& candidate, std::string status, std::optional<std::string> reason = {},
              std::optional<std::string> hint = {}) {
    return {Extraction::kindOf(candidate), candidate.text, std::move(status), std::move(reason), std::move(hint)};
}

}  // namespace

bool Corpus::isSkipped(std::string_view name) {
    static constexpr std::array<std::string_view, 6> skipped = {".git", ".build", "node_modules", "dist", "build",
                                                                 "DerivedData"};
    return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

Corpus::Corpus(std::optional<fs::path> root, const std::vector<fs::path>& sourceFiles,
               std::vector<std::string> sourceTexts)
    : texts_(std::move(sourceTexts)) {
    if (root) root_ = resolved(*root);
    for (const fs::path& file : sourceFiles)
        if (pathExists(file)) files_.push_back(file);
    if (!root_) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(*root_, fs::directory_options::skip_permission_denied, ec);
    std::size_t taken = 0;
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        if (isSkipped(entry.path().filename().native())) {
            if (!statusError && fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (statusError || !fs::is_regular_file(status)) continue;
        files_.push_back(entry.path());
        if (++taken == kMaxFiles) break;
    }
}

std::optional<std::string> Corpus::readable(const fs::path& path) {
    std::string text;
    try {
        text = readFileSafely(path, kMaxFileBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
    if (std::memchr(text.data(), 0, text.size()) || !utf8::isValid(text)) return std::nullopt;
    return text;
}

std::vector<fs::path> Corpus::resolve(std::string_view claimed) const {
    std::string path(claimed);
    if (path.starts_with("./")) path.erase(0, 2);
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (std::string_view(path).substr(at, slash - at) == "..") return {};
        at = slash + 1;
    }
    if (root_) {
        const fs::path location = resolved(path.starts_with("/") ? fs::path(path) : *root_ / path);
        if (isInside(location, *root_) && pathExists(location)) return {location};
    }
    std::vector<fs::path> out;
    for (const fs::path& file : files_) {
        const std::string& name = file.native();
        if (name == path || (name.size() > path.size() && name.ends_with(path) &&
                             name[name.size() - path.size() - 1] == '/'))
            out.push_back(file);
    }
    return out;
}

Claim Corpus::checkFile(const Extraction::Candidate& candidate, const Extraction::FileEvidence& file) const {
    const std::vector<fs::path> found = resolve(file.path);
    if (found.empty()) return verdict(candidate, "wrong", "없는 파일");
    if (!file.line) return verdict(candidate, "ok");
    const std::optional<std::int64_t> start = lineNumber(*file.line);
    const std::optional<std::int64_t> last = file.endLine ? lineNumber(*file.endLine) : start;
    if (!start || !last || *start <= 0 || *last < *start) return verdict(candidate, "wrong", "잘못된 줄 범위");

    std::optional<Regex> exact, definition;
    if (file.identifier) {
        const std::string& id = *file.identifier;
        exact.emplace("\\b" + id + "\\b");
        definition.emplace("\\b(?:(?:class|struct|enum|def|func|fn|function|let|var|const)\\h+" + id + "\\b|" + id +
                           "\\h*(?::[^=]+)?=(?!=))");
    }
    std::int64_t largest = 0;
    bool unreadable = false;
    std::vector<std::string> places;
    for (const fs::path& path : found) {
        const std::optional<std::string> text = readable(path);
        if (!text) {
            unreadable = true;
            continue;
        }
        const auto lines = static_cast<std::int64_t>(ClaimLines::count(*text));
        if (!file.identifier) {
            if (lines >= *last) return verdict(candidate, "ok");
        } else {
            std::int64_t number = 0;
            for (std::string_view line : ClaimLines::split(*text)) {
                ++number;
                if (line.find(*file.identifier) == std::string_view::npos) continue;
                if (lines >= *last && number >= *start - 2 && number <= *last + 2 &&
                    exact->contains(line).value_or(false))
                    return verdict(candidate, "ok");
                if (definition->contains(line).value_or(false)) places.push_back(file.path + ":" + std::to_string(number));
            }
        }
        largest = std::max(largest, lines);
    }
    if (unreadable) return verdict(candidate, "unverifiable", "줄 수를 읽을 수 없음");
    if (!file.identifier || (largest < *last && places.empty()))
        return verdict(candidate, "wrong", "파일 줄 수 초과", "총 " + std::to_string(largest) + "줄");
    std::optional<std::string> hint;
    if (!places.empty()) {
        hint = places[0];
        for (std::size_t i = 1; i < places.size(); ++i) *hint += ", " + places[i];
    }
    return verdict(candidate, "wrong", "해당 줄 근처에 없는 이름: " + *file.identifier, std::move(hint));
}

void Corpus::scan(const std::function<bool(std::string_view, std::string_view)>& visit) const {
    for (std::size_t i = 0; i < texts_.size(); ++i)
        if (!visit(texts_[i], "sourceTexts[" + std::to_string(i) + "]")) return;
    for (const fs::path& file : files_) {
        const std::optional<std::string> text = readable(file);
        if (!text) continue;
        if (!visit(*text, file.filename().native())) return;
    }
}

std::unordered_set<std::string> Corpus::identifiers() const {
    std::unordered_set<std::string> out;
    scan([&](std::string_view text, std::string_view) { return addIdentifiers(text, out); });
    return out;
}

}  // namespace yelto
