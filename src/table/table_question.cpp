#include "table/table_question.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "core/strings.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto::TableAsk {

namespace {

bool isAsciiWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAsciiWordUnit(char16_t c) { return c < 0x80 && isAsciiWordChar(static_cast<char>(c)); }

std::size_t characters(std::string_view text) { return Unicode::graphemeCount(text); }

std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Compiles a pattern built from outside words; such a pattern is always well formed, but a
// failure still only means "no match".
std::unique_ptr<Regex> compile(const std::string& text) {
    try {
        return std::make_unique<Regex>(text);
    } catch (const YeltoError&) {
        return nullptr;
    }
}

// Every case-insensitive literal occurrence of needle replaced; an empty needle changes nothing.
std::string literalReplaceAll(const std::string& text, std::string_view needle, std::string_view to) {
    if (needle.empty()) return text;
    try {
        const Regex regex(needle, RegexFlags::CaseInsensitive | RegexFlags::Literal);
        return replaceAll(&regex, text, literalReplacement(to));
    } catch (const YeltoError&) {
        return text;
    }
}

bool containsAnyOf(std::string_view text, const QuestionWordRow& row) {
    return std::any_of(row.first.begin(), row.first.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// The first column (header order) whose lower-cased name holds one of the listed words.
const std::string* firstColumnWith(const Table& table, std::span<const QuestionWordRow> words) {
    for (const std::string& name : table.header) {
        const std::string lower = Unicode::toLower(name);
        for (const QuestionWordRow& row : words)
            if (containsAnyOf(lower, row)) return &name;
    }
    return nullptr;
}

// Which of the candidate words are cells of the table, in one pass over the cells.
std::unordered_set<std::string_view> cellsAmong(const Table& table, const std::vector<std::string_view>& candidates) {
    std::unordered_set<std::string_view> wanted(candidates.begin(), candidates.end());
    std::size_t longest = 0;
    // The lengths and first bytes of the words: a cell that matches neither is not looked up.
    std::bitset<256> leads;
    for (std::string_view w : wanted) {
        longest = std::max(longest, w.size());
        if (!w.empty()) leads.set(static_cast<unsigned char>(w.front()));
    }
    std::vector<char> lengths(longest + 1, 0);
    for (std::string_view w : wanted) lengths[w.size()] = 1;
    std::unordered_set<std::string_view> found;
    for (const TableRow& row : table.rows) {
        for (const std::string& cell : row) {
            if (cell.size() > longest || cell.empty()) continue;
            if (!lengths[cell.size()] || !leads.test(static_cast<unsigned char>(cell.front()))) continue;
            if (auto it = wanted.find(cell); it != wanted.end()) {
                found.insert(*it);
                wanted.erase(it);
                if (wanted.empty()) return found;
            }
        }
    }
    return found;
}

std::string wordPattern(std::string_view word) {
    if (Unicode::isASCII(word)) return "(?i)\\b" + escapePattern(word) + "(e?s)?\\b";
    return escapePattern(word);
}

}  // namespace

std::string unitlessName(std::string_view name) {
    // Public data writes a column's unit after its name: 평균기온(℃), 금액(원), CO2배출량(g_km),
    // 인구[명]; a question names the quantity alone.
    std::string_view rest = name;
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    const auto closes = [&](std::string_view close, std::string_view open) -> std::optional<std::size_t> {
        if (!rest.ends_with(close)) return std::nullopt;
        const std::size_t at = rest.rfind(open);
        if (at == std::string_view::npos || at == 0) return std::nullopt;
        return at;
    };
    std::optional<std::size_t> at = closes(")", "(");
    if (!at) at = closes("]", "[");
    if (!at) at = closes("）", "（");
    if (!at) return {};
    std::string_view stem = rest.substr(0, *at);
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '_')) stem.remove_suffix(1);
    if (stem.empty()) return {};
    return std::string(stem);
}

std::string escapePattern(std::string_view word) {
    std::string out;
    out.reserve(word.size() * 2);
    for (char c : word) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !isAsciiWordChar(c) && c != ' ' && u >= 0x20) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string namePattern(std::string_view name) {
    std::string out = "(?i)";
    if (!name.empty() && isAsciiWordChar(name.front())) out += "(?<![A-Za-z0-9])";
    out += escapePattern(name);
    if (!name.empty() && isAsciiWordChar(name.back())) out += "(?:e?s)?(?![A-Za-z0-9])";
    return out;
}

std::string literalReplacement(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '$') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

const Regex* pattern(std::string_view text, bool caseInsensitive) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::unique_ptr<Regex>, std::less<>> cache;
    const std::lock_guard lock(mutex);
    auto key = std::make_pair(std::string(text), caseInsensitive);
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    std::unique_ptr<Regex> compiled;
    try {
        compiled = std::make_unique<Regex>(text, caseInsensitive ? RegexFlags::CaseInsensitive : RegexFlags::None);
    } catch (const YeltoError&) {
    }
    return cache.emplace(std::move(key), std::move(compiled)).first->second.get();
}

bool contains(const Regex* regex, std::string_view text) {
    if (!regex) return false;
    return regex->contains(text).value_or(false);
}

std::string replaceAll(const Regex* regex, std::string_view text, std::string_view replacement) {
    if (!regex) return std::string(text);
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    std::optional<std::string> out = regex->replaceAll(subject, replacement);
    return out ? std::move(*out) : std::string(text);
}

std::string canonicalize(std::string_view question, const Table& table) {
    std::string q = " " + std::string(question) + " ";

    // Month names, whatever the table holds.
    static const auto kMonths = [] {
        std::vector<std::pair<std::unique_ptr<Regex>, std::unique_ptr<Regex>>> out;
        for (const QuestionWordRow& row : QuestionWords::months()) {
            const std::string name(row.first.front());
            out.emplace_back(std::make_unique<Regex>("(?i)\\b" + name + "\\b"),
                             std::make_unique<Regex>("(?i)\\b" + name.substr(0, 3) + "\\b\\.?"));
        }
        return out;
    }();
    for (std::size_t n = 0; n < kMonths.size(); ++n) {
        const std::string month = std::to_string(n + 1) + "월";
        q = replaceAll(kMonths[n].first.get(), q, month);
        q = replaceAll(kMonths[n].second.get(), q, month);
    }

    // The words later steps compare with the cells, looked up in one pass.
    std::vector<std::string_view> candidates;
    for (const QuestionWordRow& row : QuestionWords::valueEnglish()) candidates.push_back(row.second.front());
    for (const QuestionWordRow& row : QuestionWords::synonyms())
        candidates.insert(candidates.end(), row.second.begin(), row.second.end());
    const std::unordered_set<std::string_view> cells = cellsAmong(table, candidates);

    // English words for the cells the table holds.
    for (const QuestionWordRow& row : QuestionWords::valueEnglish()) {
        if (!cells.contains(row.second.front())) continue;
        if (auto regex = compile(wordPattern(row.first.front())))
            q = replaceAll(regex.get(), q, literalReplacement(row.second.front()));
    }

    // Quantity phrases name the first quantity column.
    if (const std::string* column = firstColumnWith(table, QuestionWords::quantityWords())) {
        static const Regex* kHowMany = pattern("몇\\s?(대|개)(나|를|가)?\\s?(팔|판매)", false);
        static const Regex* kUnits = pattern("(?i)how many units", false);
        q = replaceAll(kHowMany, q, literalReplacement(*column) + " 합계 $3");
        q = replaceAll(kUnits, q, "total " + literalReplacement(*column));
    }

    // Column synonyms, protected column names first so that the longest wins.
    struct Pair {
        std::string alias;
        const std::string* column;
        std::size_t length;
    };
    std::vector<Pair> pairs;
    for (const std::string& name : table.header) {
        const std::string lower = Unicode::toLower(name);
        for (const QuestionWordRow& row : QuestionWords::synonyms()) {
            if (!containsAnyOf(lower, row)) continue;
            for (std::string_view alias : row.second) {
                if (Unicode::toLower(alias) == lower || cells.contains(alias)) continue;
                pairs.push_back({std::string(alias), &name, characters(alias)});
            }
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.length > b.length; });
    std::vector<const std::string*> names;
    for (const std::string& name : table.header) names.push_back(&name);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string* a, const std::string* b) { return characters(*a) > characters(*b); });

    std::vector<std::pair<std::string, const std::string*>> placeholders;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i]->empty()) continue;
        const std::string mark = "¤" + std::to_string(i) + "¤";
        std::string next = literalReplaceAll(q, *names[i], mark);
        if (next != q) placeholders.emplace_back(mark, names[i]);
        q = std::move(next);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string mark = "§" + std::to_string(i) + "§";
        auto regex = compile(wordPattern(pairs[i].alias));
        std::string next = replaceAll(regex.get(), q, mark);
        if (next != q) placeholders.emplace_back(mark, pairs[i].column);
        q = std::move(next);
    }
    for (const auto& [mark, column] : placeholders) q = Strings::replaceAll(std::move(q), mark, *column);

    // Who-questions name the first person column.
    if (const std::string* column = firstColumnWith(table, QuestionWords::personWords())) {
        if (q.find(*column) == std::string::npos) {
            static const Regex* kWho = pattern("(?i)누구|누가|\\bwho\\b", false);
            q = replaceAll(kWho, q, literalReplacement(*column));
        }
    }

    const std::size_t first = q.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = q.find_last_not_of(" \t");
    return q.substr(first, last - first + 1);
}

std::vector<ColumnMention> mentions(std::string_view text, const std::vector<std::string>& header) {
    const std::u16string lower = Unicode::toUTF16(Unicode::toLower(text));
    std::vector<std::size_t> order(header.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::size_t> lengths;
    for (const std::string& name : header) lengths.push_back(characters(name));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });

    struct Claim {
        std::size_t start, end;
    };
    std::vector<Claim> claimed;
    std::vector<std::pair<std::size_t, std::size_t>> found;  // position, column
    std::vector<std::u16string> names;
    for (const std::string& name : header) names.push_back(Unicode::toUTF16(Unicode::toLower(name)));
    // A stem is no mention where the text goes on into another column's longer name: with the
    // columns 거래일자 and 거래처, 거래처별 names 거래처, not the stem 거래 of 거래일자.
    const auto startsLongerName = [&](std::size_t at, std::size_t length) {
        return std::any_of(names.begin(), names.end(), [&](const std::u16string& name) {
            return name.size() > length && lower.compare(at, name.size(), name) == 0;
        });
    };
    for (std::size_t column : order) {
        const std::string name = Unicode::toLower(header[column]);
        std::vector<std::string> forms{name};
        std::string spaced = name;
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        forms.push_back(spaced);
        std::string joined;
        for (char c : name)
            if (c != '_') joined.push_back(c);
        forms.push_back(joined);
        // The name without its unit is the name too, not a stem of it.
        const std::string unitless = unitlessName(name);
        if (!unitless.empty()) {
            forms.push_back(unitless);
            std::string unitlessSpaced = unitless;
            std::replace(unitlessSpaced.begin(), unitlessSpaced.end(), '_', ' ');
            forms.push_back(std::move(unitlessSpaced));
        }
        const std::string& base = unitless.empty() ? name : unitless;
        const std::size_t nameLength = codePoints(base);
        for (const QuestionWordRow& row : QuestionWords::stemSuffixes()) {
            const std::string_view suffix = row.first.front();
            if (base.size() >= suffix.size() && base.ends_with(suffix) && codePoints(suffix) + 2 <= nameLength)
                forms.push_back(base.substr(0, base.size() - suffix.size()));
        }
        std::sort(forms.begin(), forms.end());
        forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
        for (const std::string& form : forms) {
            const bool stem = form != name && form != spaced && form != joined && form != unitless;
            if (form.empty()) continue;
            std::size_t cursor = 0;
            const char32_t firstPoint = Unicode::decodeNext(form, cursor);
            if (cursor == form.size() && firstPoint < 0xAC00 && !isAsciiWordChar(form.front())) continue;
            const std::u16string needle = Unicode::toUTF16(form);
            // An ASCII edge of a name must not run on into a longer word ("a" or "age" inside
            // "average"); a plural ending may follow and is claimed with the name.
            const bool startsWord = isAsciiWordUnit(needle.front());
            const bool endsWord = isAsciiWordUnit(needle.back());
            const auto wordEnd = [&](std::size_t end) -> std::optional<std::size_t> {
                if (!endsWord) return end;
                for (std::u16string_view plural : {u"", u"s", u"es"}) {
                    if (lower.compare(end, plural.size(), plural) != 0) continue;
                    const std::size_t after = end + plural.size();
                    if (after == lower.size() || !isAsciiWordUnit(lower[after])) return after;
                }
                return std::nullopt;
            };
            for (std::size_t at = lower.find(needle); at != std::u16string::npos;
                 at = lower.find(needle, at + needle.size())) {
                if (startsWord && at > 0 && isAsciiWordUnit(lower[at - 1])) continue;
                const std::optional<std::size_t> wordEndAt = wordEnd(at + needle.size());
                if (!wordEndAt) continue;
                const std::size_t end = *wordEndAt;
                // A one-letter name "a" or "i" before an English word is the article or pronoun.
                if (needle.size() == 1 && (needle[0] == u'a' || needle[0] == u'i') && end + 1 < lower.size() &&
                    lower[end] == u' ' && isAsciiWordUnit(lower[end + 1]))
                    continue;
                const bool overlaps = std::any_of(claimed.begin(), claimed.end(),
                                                  [&](const Claim& c) { return at < c.end && c.start < end; });
                if (overlaps || (stem && startsLongerName(at, needle.size()))) continue;
                claimed.push_back({at, end});
                found.emplace_back(at, column);
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ColumnMention> out;
    std::unordered_set<std::string> seen;
    for (const auto& [pos, column] : found)
        if (seen.insert(header[column]).second) out.push_back({header[column], pos});
    return out;
}

}  // namespace yelto::TableAsk
