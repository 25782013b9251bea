#include "productivity/garden_notes.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <system_error>
#include <unordered_set>

#include "core/cancellation.h"
#include "core/korean_particle.h"
#include "core/parallel.h"
#include "core/error.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "tool_kit/mask.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

std::string_view trim(std::string_view text) { return Unicode::trimWhitespace(text); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

template <class Range>
std::string join(const Range& parts, std::string_view separator) {
    std::string out;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) out += separator;
        out += part;
        first = false;
    }
    return out;
}

// What the regex engine's \s takes: tab, LF, VT, FF, CR, NEL and the separators (Z).
bool isRegexSpace(char32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0x85) return true;
    if (cp < 0xA0) return false;
    return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded; the text unchanged when it is not valid percent encoding of UTF-8.
std::string percentDecoded(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::string(text);
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::string(text);
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!utf8::isValid(out)) return std::string(text);
    return out;
}

// Canonical composition, lower-cased, without any white space.
std::string normalised(std::string_view text) {
    const std::string lowered = Garden::lookupKey(text);
    std::string out;
    out.reserve(lowered.size());
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(lowered, pos);
        if (!Unicode::isWhitespace(cp)) out.append(lowered, start, pos - start);
    }
    return out;
}

std::vector<std::string_view> whitespaceWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t wordStart = std::string_view::npos;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Unicode::decodeNext(text, pos);
        if (Unicode::isWhitespace(cp)) {
            if (wordStart != std::string_view::npos) words.push_back(text.substr(wordStart, start - wordStart));
            wordStart = std::string_view::npos;
        } else if (wordStart == std::string_view::npos) {
            wordStart = start;
        }
    }
    if (wordStart != std::string_view::npos) words.push_back(text.substr(wordStart));
    return words;
}

const Regex& factSentence() {
    static const Regex pattern(R"(^[-*]?\s*(.+?)[은는]\s+(.+?)이다\.?$)", RegexFlags::None, RegexLimits{200, 1 << 20});
    return pattern;
}

const std::vector<std::string>& identifierKeys() {
    static const std::vector<std::string> keys{"subject", "주제", "대상",  "프로젝트", "project",
                                               "name",    "이름", "title", "제목"};
    return keys;
}

const std::set<std::string>& attributeWords() {
    static const std::set<std::string> words{"상태",   "status", "날짜", "date", "기한", "마감",    "담당자",
                                             "가격",   "예산",   "버전", "version", "인원", "우선순위"};
    return words;
}

const std::set<std::string>& ignoredKeys() {
    static const std::set<std::string> keys{"id",   "uuid",   "created", "updated", "tags", "aliases",
                                            "alias", "생성일", "수정일",  "태그",    "별칭"};
    return keys;
}

// A value as a finding shows it: a secret the masker recognises in its key's line is masked.
std::string shownValue(std::string_view key, std::string_view value) {
    const std::string line = std::string(key) + ": " + std::string(value);
    Mask::Masked masked = Mask::secrets(line);
    if (masked.count == 0) {
        Mask::Masked alone = Mask::secrets(value);
        return alone.count == 0 ? std::string(value) : std::move(alone.text);
    }
    const std::string prefix = std::string(key) + ": ";
    if (startsWith(masked.text, prefix)) return masked.text.substr(prefix.size());
    return "[비밀]";
}

}  // namespace

namespace Garden {

std::string lookupKey(std::string_view text) {
    // ASCII is its own composition: one copy, not two.
    if (Unicode::isASCII(text)) return Unicode::toLower(text);
    return Unicode::toLower(Unicode::nfc(text));
}

bool sortsBefore(std::string_view a, std::string_view b) {
    if (Unicode::isASCII(a) && Unicode::isASCII(b)) return a < b;
    return Unicode::nfc(a) < Unicode::nfc(b);
}

std::vector<LinkMatch> findLinks(std::string_view text) {
    std::vector<LinkMatch> links;
    const std::size_t n = text.size();
    if (text.find('[') == std::string_view::npos) return links;
    // The first offset at or after i holding one of two stop bytes (n when none), so every
    // character-class run of the pattern is found in constant time.
    auto stops = [&](char stop) {
        std::vector<std::uint32_t> next(n + 1);
        next[n] = static_cast<std::uint32_t>(n);
        for (std::size_t i = n; i-- > 0;)
            next[i] = text[i] == stop || text[i] == '\n' ? static_cast<std::uint32_t>(i) : next[i + 1];
        return next;
    };
    const std::vector<std::uint32_t> bracket = stops(']');
    const std::vector<std::uint32_t> paren = stops(')');
    const std::vector<std::uint32_t> angle = stops('>');

    // "(\s*(<[^>\n]+>|[^)\n]+)\)" from k, giving back white space as a backtracking engine
    // would; remembered for the last "](" since every "[" before it reaches the same one.
    struct Tail {
        bool found = false;
        std::size_t end = 0, groupStart = 0, groupEnd = 0;
    };
    auto tail = [&](std::size_t k) {
        std::vector<std::size_t> spaceStarts;
        std::size_t m = k;
        while (m < n) {
            std::size_t next = m;
            const char32_t cp = Unicode::decodeNext(text, next);
            if (!isRegexSpace(cp)) break;
            spaceStarts.push_back(m);
            m = next;
        }
        for (std::size_t back = spaceStarts.size() + 1; back-- > 0;) {
            const std::size_t q = back == spaceStarts.size() ? m : spaceStarts[back];
            if (q >= n) continue;
            if (text[q] == '<' && q + 1 < n) {
                const std::size_t g = angle[q + 1];
                if (g > q + 1 && g + 1 < n && text[g] == '>' && text[g + 1] == ')') return Tail{true, g + 2, q, g + 1};
            }
            const std::size_t e = paren[q];
            if (e > q && e < n && text[e] == ')') return Tail{true, e + 1, q, e};
        }
        return Tail{};
    };

    std::size_t lastClose = std::string_view::npos;
    Tail lastTail;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t p = text.find('[', i);
        if (p == std::string_view::npos) break;
        if (p + 1 < n && text[p + 1] == '[' && p + 2 < n) {
            const std::size_t j = bracket[p + 2];
            if (j > p + 2 && j + 1 < n && text[j] == ']' && text[j + 1] == ']') {
                links.push_back({p, j + 2, p + 2, j, true});
                i = j + 2;
                continue;
            }
        }
        const std::size_t j = bracket[p + 1];
        if (j + 1 < n && text[j] == ']' && text[j + 1] == '(') {
            if (j != lastClose) {
                lastClose = j;
                lastTail = tail(j + 2);
            }
            if (lastTail.found) {
                links.push_back({p, lastTail.end, lastTail.groupStart, lastTail.groupEnd, false});
                i = lastTail.end;
                continue;
            }
        }
        i = p + 1;
    }
    return links;
}

std::string replaceInlineCode(std::string_view text) {
    struct Run {
        std::size_t start, length;
    };
    std::vector<Run> runs;
    for (std::size_t i = text.find('`'); i != std::string_view::npos; i = text.find('`', i)) {
        std::size_t end = i;
        while (end < text.size() && text[end] == '`') ++end;
        runs.push_back({i, end - i});
        i = end;
    }
    std::unordered_map<std::size_t, std::vector<std::size_t>> byLength;
    for (std::size_t r = 0; r < runs.size(); ++r) byLength[runs[r].length].push_back(r);

    std::string out;
    out.reserve(text.size());
    std::size_t cursor = 0;
    std::size_t r = 0;
    while (r < runs.size()) {
        const std::vector<std::size_t>& same = byLength[runs[r].length];
        const auto next = std::upper_bound(same.begin(), same.end(), r);
        if (next == same.end()) {
            ++r;
            continue;
        }
        const Run& close = runs[*next];
        out.append(text, cursor, runs[r].start - cursor);
        out += ' ';
        cursor = close.start + close.length;
        r = *next + 1;
    }
    out.append(text, cursor, std::string_view::npos);
    return out;
}

}  // namespace Garden

// Note

Note::Note(std::string_view text) {
    const std::vector<std::string_view> all =
        Strings::lines(text, {Strings::LineBreaks::unicode, Strings::LinePieces::all});
    std::size_t bodyStart = 0;
    if (!all.empty() && trim(all[0]) == "---") {
        for (std::size_t i = 1; i < all.size(); ++i) {
            const std::string_view t = trim(all[i]);
            if (t == "---" || t == "...") {
                frontMatter_.emplace(all.begin() + 1, all.begin() + static_cast<std::ptrdiff_t>(i));
                bodyStart = i + 1;
                break;
            }
        }
    }
    const std::vector<std::string_view> bodyLines(all.begin() + static_cast<std::ptrdiff_t>(bodyStart), all.end());
    body_ = std::string(trim(join(bodyLines, "\n")));

    std::vector<std::string_view> kept;
    char fence = 0;
    std::size_t fenceLength = 0;
    for (const std::string_view raw : bodyLines) {
        const std::string_view line = trim(raw);
        if (fence == 0) {
            if (!line.empty() && (line[0] == '`' || line[0] == '~')) {
                std::size_t run = 0;
                while (run < line.size() && line[run] == line[0]) ++run;
                if (run >= 3) {
                    fence = line[0];
                    fenceLength = run;
                    continue;
                }
            }
            kept.push_back(line);
        } else if (line.size() >= fenceLength && line.find_first_not_of(fence) == std::string_view::npos) {
            fence = 0;
        }
    }
    std::string joined = join(kept, "\n");
    if (joined.find('`') == std::string::npos) {
        lines_.assign(kept.begin(), kept.end());
        return;
    }
    const std::string replaced = Garden::replaceInlineCode(joined);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = replaced.find('\n', start);
        lines_.emplace_back(replaced.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::vector<std::string> Note::targets() const {
    std::vector<std::string> out;
    const std::string text = join(lines_, "\n");
    for (const Garden::LinkMatch& link : Garden::findLinks(text)) {
        std::string_view target = std::string_view(text).substr(link.targetStart, link.targetEnd - link.targetStart);
        const std::size_t cut = target.find_first_of("#|?");
        target = target.substr(0, cut);
        // Inside a Markdown table a wiki link's alias bar is written escaped, as [[Note\|alias]].
        if (link.wiki && cut != std::string_view::npos && target.ends_with('\\')) target.remove_suffix(1);
        target = trim(target);
        if (!link.wiki) {
            // A title: white space, then a quotation mark, then anything.
            std::size_t pos = 0;
            std::size_t runStart = std::string_view::npos;
            while (pos < target.size()) {
                const std::size_t start = pos;
                const char32_t cp = Unicode::decodeNext(target, pos);
                if (Unicode::isWhitespace(cp)) {
                    if (runStart == std::string_view::npos) runStart = start;
                } else {
                    if ((cp == '"' || cp == '\'') && runStart != std::string_view::npos) {
                        target = target.substr(0, runStart);
                        break;
                    }
                    runStart = std::string_view::npos;
                }
            }
            const std::size_t first = target.find_first_not_of("<>");
            if (first == std::string_view::npos) {
                target = {};
            } else {
                target = target.substr(first, target.find_last_not_of("<>") - first + 1);
            }
        }
        if (target.empty() || startsWith(target, "//") || target.find(':') != std::string_view::npos) continue;
        out.push_back(percentDecoded(target));
    }
    return out;
}

std::optional<ISOTime::Instant> Note::date() const {
    if (!frontMatter_) return std::nullopt;
    for (const std::string_view name : {std::string_view("updated"), std::string_view("created")}) {
        for (const std::string& line : *frontMatter_) {
            const auto kv = pair(line);
            if (!kv || Garden::lookupKey(kv->first) != name) continue;
            const std::string& value = kv->second;
            if (value.size() != 10) {
                if (auto full = ISOTime::parse(value)) return full;
            }
            const std::string_view day = Unicode::graphemePrefix(value, 10);
            if (day.size() == 10) {
                if (auto midnight = ISOTime::parse(day)) return midnight;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> Note::pair(std::string_view line) {
    line = trim(line);
    if (startsWith(line, "- ")) line.remove_prefix(2);
    const std::size_t split = line.find_first_of(":=");
    if (split == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim(line.substr(0, split));
    std::string_view value = trim(line.substr(split + 1));
    const std::size_t first = value.find_first_not_of("\"'");
    value = first == std::string_view::npos ? std::string_view{}
                                            : value.substr(first, value.find_last_not_of("\"'") - first + 1);
    if (key.empty() || value.empty() || startsWith(value, "//")) return std::nullopt;
    return std::pair{std::string(key), std::string(value)};
}

// Vault

Vault::Vault(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root, ec);
    if (ec || status.type() != fs::file_type::directory) throw YeltoError::notFound("볼트 폴더를 열 수 없습니다.");
    // Unreadable folders below the root are passed over, but the root itself must open.
    fs::directory_iterator top(root, ec);
    if (ec) throw YeltoError::notFound("볼트 폴더를 열 수 없습니다.");

    std::string prefix = root.native();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    const auto checkCancelled = [] {
        if (CancellationToken::currentIsCancelled()) throw YeltoError::failed("취소되었습니다.");
    };
    // Whether an entry is recorded, as the folder listing gave its type (a stat only when the
    // file system gave none): hidden names and links are neither entered nor recorded.
    enum class Kind { Skip, File, Folder };
    const auto kindOf = [](const fs::directory_entry& entry, std::string_view name) {
        if (startsWith(name, ".")) return Kind::Skip;
        std::error_code error;
        const bool link = entry.is_symlink(error);
        if (error) throw YeltoError::failed(entry.path().native() + ": " + error.message());
        if (link) return Kind::Skip;
        const bool regular = entry.is_regular_file(error);
        if (error) throw YeltoError::failed(entry.path().native() + ": " + error.message());
        if (regular) return Kind::File;
        const bool folder = entry.is_directory(error);
        if (error) throw YeltoError::failed(entry.path().native() + ": " + error.message());
        return folder ? Kind::Folder : Kind::Skip;
    };
    const auto fileOf = [&](const std::string& full, std::string_view name) {
        std::string relative = full.substr(prefix.size());
        std::string key = Garden::lookupKey(relative);
        return File{std::move(relative), std::move(key), Garden::lookupKey(name)};
    };

    // The top level in order: its files at once, each folder a part walked on a worker thread;
    // the parts are joined in walk order, so every table sees the files as one walk gives them.
    // A failure of the top-level listing ends it as a last part, so failures too come in walk
    // order.
    struct Part {
        fs::path folder;
        std::vector<File> files;
        std::exception_ptr failure;
    };
    std::vector<Part> parts;
    try {
        for (; top != fs::directory_iterator(); top.increment(ec)) {
            if (ec) throw YeltoError::failed(ec.message());
            checkCancelled();
            const fs::directory_entry& entry = *top;
            const std::string& full = entry.path().native();
            const std::string_view name = std::string_view(full).substr(full.rfind('/') + 1);
            const Kind kind = kindOf(entry, name);
            if (kind == Kind::Skip || !startsWith(full, prefix)) continue;
            if (kind == Kind::Folder) {
                parts.push_back({entry.path(), {}, nullptr});
            } else if (!parts.empty() && parts.back().folder.empty()) {
                parts.back().files.push_back(fileOf(full, name));
            } else {
                parts.push_back({{}, {fileOf(full, name)}, nullptr});
            }
        }
        if (ec) throw YeltoError::failed(ec.message());
    } catch (...) {
        parts.push_back({{}, {}, std::current_exception()});
    }

    const CancellationToken* token = CancellationToken::current();
    inParallel(parts.size(), workersFor(parts.size(), 1), [&](std::size_t, std::size_t k) {
        Part& part = parts[k];
        if (part.folder.empty()) return;
        const CancellationScope scope(token);
        try {
            std::error_code error;
            fs::recursive_directory_iterator it(part.folder, fs::directory_options::skip_permission_denied, error);
            for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                checkCancelled();
                const fs::directory_entry& entry = *it;
                const std::string& full = entry.path().native();
                const std::string_view name = std::string_view(full).substr(full.rfind('/') + 1);
                const Kind kind = kindOf(entry, name);
                if (kind == Kind::Skip && it.recursion_pending()) it.disable_recursion_pending();
                if (kind != Kind::File || !startsWith(full, prefix)) continue;
                part.files.push_back(fileOf(full, name));
            }
            if (error) throw YeltoError::failed(error.message());
        } catch (...) {
            part.failure = std::current_exception();
        }
    });
    std::size_t total = 0;
    for (const Part& part : parts) {
        if (part.failure) std::rethrow_exception(part.failure);
        total += part.files.size();
    }
    files_.reserve(total);
    for (Part& part : parts)
        for (File& file : part.files) files_.push_back(std::move(file));

    struct Keyed {
        std::string order;
        std::string relative;
        std::uint32_t file;
        bool operator<(const Keyed& other) const {
            return order != other.order ? order < other.order : relative < other.relative;
        }
    };
    std::vector<Keyed> keyed;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (endsWith(files_[i].nameKey, ".md"))
            keyed.push_back({Unicode::nfc(files_[i].relative), files_[i].relative, static_cast<std::uint32_t>(i)});
    std::sort(keyed.begin(), keyed.end());
    notes_.reserve(keyed.size());
    noteOf_.assign(files_.size(), KeyTable::kNone);
    for (Keyed& note : keyed) {
        noteOf_[note.file] = static_cast<std::uint32_t>(notes_.size());
        notes_.push_back(std::move(note.relative));
    }
    index();
}

void Vault::KeyTable::reserve(const std::vector<std::size_t>& counts) {
    shards_.assign(counts.size(), Shard{});
    for (std::size_t s = 0; s < counts.size(); ++s) {
        Shard& shard = shards_[s];
        std::size_t size = 16;
        while (size < counts[s] * 2) size *= 2;
        shard.slots.assign(size, Slot{});
        shard.mask = size - 1;
        std::size_t words = 1;
        while (words * 64 < counts[s] * 16) words *= 2;
        shard.bits.assign(words, 0);
        shard.bitMask = words * 64 - 1;
    }
}

std::pair<std::size_t, std::size_t> Vault::KeyTable::bitsOf(std::uint64_t hash, std::size_t mask) {
    return {static_cast<std::size_t>(hash >> 20) & mask, static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 40) & mask};
}

template <class Same>
std::size_t Vault::KeyTable::probe(const Shard& shard, std::string_view key, std::uint64_t hash, const Same& same) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t at = static_cast<std::size_t>(hash) & shard.mask;
    while (shard.slots[at].value != kNone &&
           !(shard.slots[at].tag == tag && shard.slots[at].size == key.size() && same(shard.slots[at].value)))
        at = (at + 1) & shard.mask;
    return at;
}

template <class Same>
std::uint32_t& Vault::KeyTable::slot(std::string_view key, std::uint64_t hash, const Same& same) {
    Shard& shard = shards_[shardOf(hash, shards_.size())];
    const auto [first, second] = bitsOf(hash, shard.bitMask);
    shard.bits[first / 64] |= std::uint64_t{1} << (first % 64);
    shard.bits[second / 64] |= std::uint64_t{1} << (second % 64);
    Slot& slot = shard.slots[probe(shard, key, hash, same)];
    slot.tag = static_cast<std::uint32_t>(hash >> 32);
    slot.size = static_cast<std::uint32_t>(key.size());
    return slot.value;
}

template <class Same>
std::uint32_t Vault::KeyTable::find(std::string_view key, std::uint64_t hash, const Same& same) const {
    if (shards_.empty() || key.size() > UINT32_MAX) return kNone;
    const Shard& shard = shards_[shardOf(hash, shards_.size())];
    const auto [first, second] = bitsOf(hash, shard.bitMask);
    if ((shard.bits[first / 64] >> (first % 64) & 1) == 0 || (shard.bits[second / 64] >> (second % 64) & 1) == 0)
        return kNone;
    return shard.slots[probe(shard, key, hash, same)].value;
}

namespace {

// Whether a suffix (a key's end after one of its "/") is the end of full after a "/".
bool endsAfterSlash(std::string_view full, std::string_view suffix) {
    return full.size() > suffix.size() && full[full.size() - suffix.size() - 1] == '/' && full.ends_with(suffix);
}

}  // namespace

std::uint32_t Vault::findPath(std::string_view key, std::uint64_t hash) const {
    return paths_.find(key, hash, [&](std::uint32_t n) { return files_[n].key == key; });
}

std::uint32_t Vault::findName(std::string_view key) const {
    return names_.find(key, KeyTable::hash(key), [&](std::uint32_t n) { return files_[n].nameKey == key; });
}

std::uint32_t Vault::findSuffix(std::string_view key) const {
    return suffixes_.find(key, KeyTable::hash(key), [&](std::uint32_t n) { return endsAfterSlash(files_[n].key, key); });
}

void Vault::index() {
    // Each shard is filled by one worker going through the files in walk order, so a key sees its
    // files in the same order as one pass over every key would.
    const std::size_t n = files_.size();
    const std::size_t workers = workersFor(n, 4096);
    const std::size_t shards = std::max<std::size_t>(1, workers);
    std::vector<std::uint64_t> pathHash(n), nameHash(n);
    inParallelRuns(n, 1024, workers, [&](std::size_t, std::size_t i) {
        pathHash[i] = KeyTable::hash(files_[i].key);
        nameHash[i] = KeyTable::hash(files_[i].nameKey);
    });
    std::vector<std::size_t> pathCounts(shards, 0), nameCounts(shards, 0);
    for (std::size_t i = 0; i < n; ++i) {
        ++pathCounts[KeyTable::shardOf(pathHash[i], shards)];
        ++nameCounts[KeyTable::shardOf(nameHash[i], shards)];
    }
    paths_.reserve(pathCounts);
    names_.reserve(nameCounts);
    inParallel(shards, shards, [&](std::size_t, std::size_t shard) {
        for (std::size_t i = 0; i < n; ++i) {
            const File& file = files_[i];
            const auto number = static_cast<std::uint32_t>(i);
            if (KeyTable::shardOf(pathHash[i], shards) == shard)
                paths_.slot(file.key, pathHash[i], [&](std::uint32_t k) { return files_[k].key == file.key; }) = number;
            if (KeyTable::shardOf(nameHash[i], shards) == shard) {
                std::uint32_t& name =
                    names_.slot(file.nameKey, nameHash[i], [&](std::uint32_t k) { return files_[k].nameKey == file.nameKey; });
                if (name == KeyTable::kNone || Garden::sortsBefore(file.relative, files_[name].relative)) name = number;
            }
        }
    });

    // Suffixes of each key once, from the file its key names.
    std::vector<std::size_t> suffixStart(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        suffixStart[i + 1] = suffixStart[i] + static_cast<std::size_t>(std::count(files_[i].key.begin(), files_[i].key.end(), '/'));
    std::vector<std::uint64_t> suffixHash(suffixStart[n]);
    std::vector<char> named(n, 0);
    inParallelRuns(n, 1024, workers, [&](std::size_t, std::size_t i) {
        const std::string& key = files_[i].key;
        named[i] = findPath(key, pathHash[i]) == i;
        if (!named[i]) return;
        std::size_t at = suffixStart[i];
        for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            suffixHash[at++] = KeyTable::hash(std::string_view(key).substr(slash + 1));
    });
    std::vector<std::size_t> suffixCounts(shards, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (named[i])
            for (std::size_t at = suffixStart[i]; at < suffixStart[i + 1]; ++at)
                ++suffixCounts[KeyTable::shardOf(suffixHash[at], shards)];
    suffixes_.reserve(suffixCounts);
    inParallel(shards, shards, [&](std::size_t, std::size_t shard) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!named[i]) continue;
            const std::string& key = files_[i].key;
            std::size_t at = suffixStart[i];
            for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1), ++at) {
                if (KeyTable::shardOf(suffixHash[at], shards) != shard) continue;
                const std::string_view suffix = std::string_view(key).substr(slash + 1);
                std::uint32_t& holder = suffixes_.slot(suffix, suffixHash[at],
                                                       [&](std::uint32_t k) { return endsAfterSlash(files_[k].key, suffix); });
                if (holder == KeyTable::kNone || Garden::sortsBefore(key, files_[holder].key))
                    holder = static_cast<std::uint32_t>(i);
            }
        }
    });
}

const std::unordered_map<std::string, std::string>& Vault::byPath() const {
    std::call_once(mapsMade_, [this] {
        for (const File& file : files_) {
            byPath_[file.key] = file.relative;
            auto [slot, inserted] = byName_.try_emplace(file.nameKey, file.relative);
            if (!inserted && Garden::sortsBefore(file.relative, slot->second)) slot->second = file.relative;
        }
    });
    return byPath_;
}

const std::unordered_map<std::string, std::string>& Vault::byName() const {
    byPath();
    return byName_;
}

std::vector<std::string> Vault::folderKeys(std::string_view from) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    for (std::size_t slash = from.find('/'); slash != std::string_view::npos; slash = from.find('/', start)) {
        folders.push_back(Garden::lookupKey(from.substr(start, slash - start)));
        start = slash + 1;
    }
    return folders;
}

std::optional<std::string> Vault::resolve(std::string_view target, std::string_view from) const {
    return resolve(target, folderKeys(from));
}

std::optional<std::string> Vault::resolve(std::string_view target, const std::vector<std::string>& fromFolders) const {
    const std::uint32_t hit = resolveNumber(target, fromFolders);
    if (hit == KeyTable::kNone) return std::nullopt;
    return files_[hit].relative;
}

Vault::Reach Vault::reach(std::string_view target, const std::vector<std::string>& fromFolders) const {
    const std::uint32_t hit = resolveNumber(target, fromFolders);
    if (hit == KeyTable::kNone) return {};
    if (noteOf_[hit] == KeyTable::kNone) return {true, std::nullopt};
    return {true, noteOf_[hit]};
}

std::uint32_t Vault::resolveNumber(std::string_view target, const std::vector<std::string>& fromFolders) const {
    const std::string t = Garden::lookupKey(target);
    const bool rooted = startsWith(t, "/");
    std::vector<std::string_view> folders;
    folders.reserve(fromFolders.size() + 4);
    if (!rooted) folders.assign(fromFolders.begin(), fromFolders.end());
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t slash = t.find('/', start);
        if (slash == std::string::npos) slash = t.size();
        const std::string_view component = std::string_view(t).substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (folders.empty()) return KeyTable::kNone;
            folders.pop_back();
            continue;
        }
        folders.push_back(component);
    }
    const std::string joined = join(folders, "/");
    const std::string_view bare = rooted ? std::string_view(t).substr(1) : std::string_view(t);
    const bool hasSlash = t.find('/') != std::string::npos;
    static constexpr std::string_view kBoth[] = {".md", ""};
    const std::span<const std::string_view> extensions =
        endsWith(t, ".md") ? std::span<const std::string_view>(kBoth + 1, 1) : std::span<const std::string_view>(kBoth);
    std::string key;
    const auto with = [&](std::string_view base, std::string_view ext) -> std::string_view {
        key.assign(base);
        key += ext;
        return key;
    };
    for (const std::string_view ext : extensions) {
        if (const std::uint32_t hit = findPath(with(joined, ext)); hit != KeyTable::kNone) return hit;
        if (const std::uint32_t hit = findPath(with(bare, ext)); hit != KeyTable::kNone) return hit;
        if (!hasSlash)
            if (const std::uint32_t hit = findName(with(t, ext)); hit != KeyTable::kNone) return hit;
    }
    if (hasSlash && !startsWith(t, ".")) {
        for (const std::string_view ext : extensions)
            if (const std::uint32_t hit = findSuffix(with(bare, ext)); hit != KeyTable::kNone) return hit;
    }
    // A link to a folder reaches the folder's own page, as documentation sites serve it.
    if (!endsWith(t, ".md")) {
        static const std::string kIndexPages[] = {Garden::lookupKey("index.md"), Garden::lookupKey("README.md")};
        for (const std::string& page : kIndexPages) {
            const std::string inFolder = joined.empty() ? page : joined + "/" + page;
            if (const std::uint32_t hit = findPath(inFolder); hit != KeyTable::kNone) return hit;
        }
    }
    return KeyTable::kNone;
}

// FactIndex

std::vector<FactIndex::Statement> FactIndex::statements(const Note& note, std::string_view file) {
    std::vector<std::string_view> sources;
    const std::size_t frontCount = note.frontMatter() ? note.frontMatter()->size() : 0;
    if (note.frontMatter())
        for (const std::string& line : *note.frontMatter()) sources.push_back(line);
    for (const std::string& line : note.lines()) sources.push_back(line);

    std::vector<std::optional<std::pair<std::string, std::string>>> pairs;
    pairs.reserve(sources.size());
    for (const std::string_view line : sources) pairs.push_back(Note::pair(line));

    std::optional<std::string> subject;
    for (const std::string& identifier : identifierKeys()) {
        for (const auto& kv : pairs) {
            if (kv && Garden::lookupKey(kv->first) == identifier) {
                subject = kv->second;
                break;
            }
        }
        if (subject) break;
    }
    if (!subject) {
        for (const std::string& line : note.lines()) {
            if (startsWith(line, "# ")) {
                subject = line.substr(2);
                break;
            }
        }
    }
    if (!subject) subject = std::string(file);
    const std::string normalSubject = normalised(*subject);

    std::vector<Statement> out;
    std::set<Key> stated;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Key key;
        std::string label;
        std::string value;
        std::string shownKey;
        if (const auto& kv = pairs[i]) {
            const std::string keyLookup = Garden::lookupKey(kv->first);
            if (ignoredKeys().count(keyLookup) != 0 ||
                std::find(identifierKeys().begin(), identifierKeys().end(), keyLookup) != identifierKeys().end())
                continue;
            const std::vector<std::string_view> words = whitespaceWords(kv->first);
            label = words.empty() ? std::string() : std::string(words.back());
            const bool attributeLine = attributeWords().count(Garden::lookupKey(label)) != 0;
            if (i < frontCount) {
                key = {normalSubject, normalised(kv->first)};
            } else if (!attributeLine) {
                continue;
            } else if (words.size() == 1) {
                key = {normalSubject, normalised(label)};
            } else {
                const std::vector<std::string_view> before(words.begin(), words.end() - 1);
                key = {normalised(join(before, " ")), normalised(label)};
            }
            value = kv->second;
            shownKey = kv->first;
        } else {
            if (sources[i].find("이다") == std::string_view::npos) continue;
            const RegexSubject line(sources[i]);
            const RegexFirst found = factSentence().findFirst(line);
            if (!found.match || !found.match->groups[0] || !found.match->groups[1]) continue;
            label = line.slice(*found.match->groups[0]);
            value = line.slice(*found.match->groups[1]);
            key = {normalised(label), ""};
            shownKey = label;
        }
        if (Unicode::graphemeCount(value) > 40 || startsWith(value, "[") || startsWith(value, "{") ||
            key.subject.empty() || !stated.insert(key).second)
            continue;
        std::string shown = shownValue(shownKey, value);
        std::string normal = normalised(value);
        out.push_back({std::move(key), std::move(label), std::move(shown), std::move(normal)});
    }
    return out;
}

std::vector<GardenFinding> FactIndex::record(const Note& note, std::string_view file, std::string_view title) {
    return record(statements(note, file), file, title);
}

std::vector<GardenFinding> FactIndex::record(std::vector<Statement> stated, std::string_view file,
                                             std::string_view title) {
    std::vector<GardenFinding> findings;
    for (Statement& s : stated) {
        const auto known = first_.find(s.key);
        if (known == first_.end()) {
            first_.emplace(std::move(s.key), Entry{std::string(file), std::string(title), std::move(s.shown),
                                                   std::move(s.normal)});
            continue;
        }
        const Entry& entry = known->second;
        if (entry.file == file || entry.normal == s.normal) continue;
        findings.push_back({"contradiction",
                            {entry.file, std::string(file)},
                            "‘" + s.label + "’ 값이 서로 다름: " + Particle::attach(entry.title, "는 ") + entry.shown + ", " +
                                Particle::attach(title, "는 ") + s.shown,
                            0.85});
    }
    return findings;
}

}  // namespace yelto
