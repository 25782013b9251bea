#include "context/token_diet.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "context/token_diet_scan.h"
#include "core/ascii.h"
#include "core/error.h"
#include "core/output.h"
#include "core/stable_sort.h"
#include "core/utf8.h"
#include "text/compressor.h"
#include "text/term_expansion.h"
#include "text/text_features.h"
#include "text/korean_words.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kSpecError = "각 도구에 name과 description 문자열이 필요합니다.";

bool isASCIIUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isASCIILower(char c) { return c >= 'a' && c <= 'z'; }
char lowerASCII(char c) { return isASCIIUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    return true;
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (equalsIgnoringASCIICase(text.substr(i, needle.size()), needle)) return true;
    return false;
}

const std::unordered_set<std::string_view>& stopWords() {
    static const std::unordered_set<std::string_view> words = {
        "the", "a",   "an",   "to",    "of",    "and",       "or",   "in", "for", "with",
        "on",  "by",  "from", "is",    "are",   "this",      "that", "it", "as",  "be",
        "can", "use", "used", "using", "given", "specified", "into", "at", "via"};
    return words;
}

}  // namespace

// ---- Tool selection ----

ToolSpec ToolSpec::make(std::string name, std::string description) {
    ToolSpec spec;
    spec.original = JSONValue::object({{"name", name}, {"description", description}});
    spec.name = std::move(name);
    spec.description = std::move(description);
    return spec;
}

ToolSpec ToolSpec::make(std::string name, std::string description, JSONValue inputSchema) {
    ToolSpec spec = make(std::move(name), std::move(description));
    spec.original["inputSchema"] = inputSchema;
    spec.hasInputSchema = true;
    spec.inputSchema = std::move(inputSchema);
    return spec;
}

ToolSpec ToolSpec::fromJSON(const JSONValue& value) {
    const JSONValue* definition = &value;
    if (const JSONValue* type = value.get("type");
        type && type->stringValue() && *type->stringValue() == "function")
        if (const JSONValue* inner = value.get("function")) definition = inner;
    const JSONValue* name = definition->get("name");
    const JSONValue* description = definition->get("description");
    if (!name || !name->stringValue() || name->stringValue()->empty() || !description ||
        !description->stringValue())
        throw YeltoError::usage(std::string(kSpecError));
    ToolSpec spec;
    spec.name = *name->stringValue();
    spec.description = *description->stringValue();
    for (const char* key : {"input_schema", "inputSchema", "parameters"})
        if (const JSONValue* schema = definition->get(key)) {
            spec.hasInputSchema = true;
            spec.inputSchema = *schema;
            break;
        }
    spec.original = value;
    return spec;
}

JSONValue ToolSelection::toJSON() const {
    JSONValue::Array selectedItems(selected.begin(), selected.end());
    JSONValue::Array droppedItems(dropped.begin(), dropped.end());
    JSONValue::Object scoreItems;
    for (const auto& [name, score] : scores) scoreItems.emplace(name, score);
    return RecordBuilder()
        .field("selected", JSONValue(std::move(selectedItems)))
        .field("dropped", JSONValue(std::move(droppedItems)))
        .field("scores", JSONValue(std::move(scoreItems)))
        .field("tokensBefore", tokensBefore)
        .field("tokensAfter", tokensAfter)
        .field("tools", JSONValue(JSONValue::Array(tools)))
        .build();
}

namespace ToolSelector {

std::string stem(std::string_view word) {
    if (!Unicode::isASCII(word)) return KoreanWords::stem(word);
    if (word.size() < 5) return std::string(word);
    for (const std::string_view suffix : {"ing", "ies", "es", "ed", "s", "e"})
        if (word.ends_with(suffix) && word.size() - suffix.size() > 2)
            return std::string(word.substr(0, word.size() - suffix.size()));
    return std::string(word);
}

std::vector<std::string> nameWords(std::string_view name) {
    std::string spaced;
    spaced.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i > 0 && isASCIIUpper(name[i])) {
            const char before = name[i - 1];
            const bool lowerThenUpper = isASCIILower(before) || ASCII::isDigit(before);
            const bool upperThenWord =
                isASCIIUpper(before) && i + 1 < name.size() && isASCIILower(name[i + 1]);
            if (lowerThenUpper || upperThenWord) spaced += ' ';
        }
        const char c = name[i];
        spaced += (c == '_' || c == '-' || c == '.') ? ' ' : c;
    }
    const std::string lowered = Unicode::toLower(spaced);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= lowered.size()) {
        std::size_t end = lowered.find(' ', start);
        if (end == std::string::npos) end = lowered.size();
        if (end > start) words.push_back(lowered.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string compactJSON(const JSONValue& value) {
    auto text = writeJSON(value);
    if (!text) throw YeltoError::failed("JSON으로 쓸 수 없는 숫자가 있습니다.");
    return std::move(*text);
}

ToolSelection select(std::string_view task, const std::vector<ToolSpec>& tools, const Embedder& embedder,
                     std::int64_t limit, const std::vector<std::string>& always) {
    const std::vector<std::string> expanded = KoreanTaskTerms::expand(task);
    std::string query(task);
    for (const std::string& word : expanded) {
        query += ' ';
        query += word;
    }
    std::vector<std::string> texts;
    texts.reserve(tools.size() + 1);
    texts.push_back(std::move(query));
    for (const ToolSpec& tool : tools) texts.push_back(tool.name + " " + tool.description);
    const std::vector<std::vector<float>> vectors = embedder.embed(texts);
    if (vectors.size() != tools.size() + 1) throw YeltoError::usage("임베딩 결과 개수가 맞지 않습니다.");

    // Query terms in first-seen order, so the score sums run in the same order on every run.
    std::vector<std::string> queryTerms;
    std::unordered_set<std::string> seenTerms;
    const auto addTerm = [&](std::string term) {
        if (seenTerms.insert(term).second) queryTerms.push_back(std::move(term));
    };
    for (const std::string& word : TextFeatures::words(task)) addTerm(stem(word));
    for (const std::string& word : expanded) addTerm(stem(word));

    std::vector<std::unordered_map<std::string, double>> weights(tools.size());
    std::unordered_map<std::string, std::int64_t> documentCounts;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        auto& terms = weights[i];
        for (const std::string& word : nameWords(tools[i].name)) terms[stem(word)] = 2.0;
        for (const std::string& word : TextFeatures::words(tools[i].description)) {
            if (stopWords().contains(word)) continue;
            double& weight = terms[stem(word)];
            weight = std::max(weight, 1.0);
        }
        for (const auto& [term, weight] : terms) ++documentCounts[term];
    }

    const double n = static_cast<double>(tools.size());
    std::vector<double> lexical(tools.size(), 0.0);
    double best = 0;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        double sum = 0;
        for (const std::string& term : queryTerms) {
            const auto found = weights[i].find(term);
            if (found == weights[i].end()) continue;
            const double df = static_cast<double>(std::max<std::int64_t>(documentCounts[term], 1));
            sum += found->second * std::log(n / df + 1);
        }
        lexical[i] = sum;
        best = i == 0 ? sum : std::max(best, sum);
    }
    const double normaliser = tools.empty() || best <= 1e-9 ? 1e-9 : best;

    ToolSelection result;
    std::vector<double> combined(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (result.scores.contains(tools[i].name))
            throw YeltoError::usage("중복 도구 이름: " + tools[i].name);
        const double similarity = static_cast<double>(VectorMath::dot(vectors[0], vectors[i + 1]));
        combined[i] = 0.4 * similarity + 0.6 * lexical[i] / normaliser;
        result.scores.emplace(tools[i].name, combined[i]);
    }

    double top = 0;
    for (std::size_t i = 0; i < tools.size(); ++i) top = i == 0 ? combined[i] : std::max(top, combined[i]);
    const double threshold = tools.empty() ? 0 : 0.3 * top;
    std::vector<std::size_t> order(tools.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    stableSort(order, [&](std::size_t a, std::size_t b) { return combined[a] > combined[b]; });

    const std::unordered_set<std::string_view> alwaysNames(always.begin(), always.end());
    std::vector<std::size_t> chosen;
    std::vector<std::size_t> candidates;
    for (const std::size_t i : order) {
        if (alwaysNames.contains(tools[i].name))
            chosen.push_back(i);
        else if (combined[i] >= threshold)
            candidates.push_back(i);
    }
    const std::int64_t kept = static_cast<std::int64_t>(chosen.size());
    const std::int64_t room = std::max(limit, kept) - kept;
    for (std::size_t k = 0; k < candidates.size() && static_cast<std::int64_t>(k) < room; ++k)
        chosen.push_back(candidates[k]);

    std::vector<bool> isChosen(tools.size(), false);
    JSONValue::Array all;
    all.reserve(tools.size());
    for (const ToolSpec& tool : tools) all.push_back(tool.original);
    for (const std::size_t i : chosen) {
        isChosen[i] = true;
        result.selected.push_back(tools[i].name);
        result.tools.push_back(tools[i].original);
    }
    for (std::size_t i = 0; i < tools.size(); ++i)
        if (!isChosen[i]) result.dropped.push_back(tools[i].name);
    result.tokensBefore = Compressor::estimateTokens(compactJSON(JSONValue(std::move(all))));
    result.tokensAfter = Compressor::estimateTokens(compactJSON(JSONValue(JSONValue::Array(result.tools))));
    return result;
}

}  // namespace ToolSelector

// ---- Scanners ----

namespace SlimScan {

namespace {

bool isBase64Char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '_' || c == '-';
}

bool isPayloadChar(unsigned char c) { return isBase64Char(c) || c == '='; }

// The code point that ends just before byte offset end (U+FFFD for a broken sequence).
char32_t codePointBefore(std::string_view text, std::size_t end, std::size_t& start) {
    start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t pos = start;
    return Unicode::decodeNext(text, pos);
}

// ICU's \w.
bool isWordCodePoint(char32_t c) {
    if (c < 0x80)
        return isASCIIUpper(static_cast<char>(c)) || isASCIILower(static_cast<char>(c)) ||
               ASCII::isDigit(static_cast<char>(c)) || c == '_';
    if (c == 0x200C || c == 0x200D) return true;
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const std::int8_t type = u_charType(cp);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK ||
           type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION;
}

// Whether the text before byte offset at ends a word: \b before a word character. Combining
// marks are looked through to the character they extend, as ICU does.
bool wordBefore(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end > 0) {
        std::size_t start = 0;
        const char32_t c = codePointBefore(text, end, start);
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) {
            end = start;
            continue;
        }
        return isWordCodePoint(c);
    }
    return false;
}

bool isSpaceAt(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        length = 1;
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    std::size_t next = pos;
    const char32_t cp = Unicode::decodeNext(text, next);
    length = next - pos;
    return Unicode::isWhitespace(cp);
}

}  // namespace

std::optional<std::size_t> leadingComment(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
    const std::string_view rest = text.substr(p);
    if (rest.starts_with("/*")) {
        const std::size_t close = text.find("*/", p + 2);
        if (close == std::string_view::npos) return std::nullopt;
        return close + 2;
    }
    if (rest.starts_with("<!--")) {
        const std::size_t close = text.find("-->", p + 4);
        if (close == std::string_view::npos) return std::nullopt;
        return close + 3;
    }
    const auto commentAt = [&](std::size_t at) {
        const std::string_view s = text.substr(at);
        return s.starts_with("//") || s.starts_with("#") || s.starts_with("--");
    };
    std::optional<std::size_t> end;
    while (commentAt(p)) {
        std::size_t e = p;
        while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
        // Another comment line after the break and its indentation continues the run.
        std::size_t q = e;
        if (q < text.size() && text[q] == '\r' && q + 1 < text.size() && text[q + 1] == '\n') ++q;
        if (q < text.size() && text[q] == '\n') {
            std::size_t r = q + 1;
            while (r < text.size() && (text[r] == ' ' || text[r] == '\t')) ++r;
            if (commentAt(r)) {
                // The run has matched through the break; should the next line fail, it ends here.
                end = r;
                p = r;
                continue;
            }
            end = e;
            break;
        }
        // Otherwise only the end of the text, or a break that ends it, closes the line.
        if (e == text.size() || (text[e] == '\r' && e + 1 == text.size())) end = e;
        break;
    }
    return end;
}

std::vector<Span> dataURIs(std::string_view text) {
    std::vector<Span> out;
    std::size_t from = 0;  // no match may start before this
    std::size_t colon = text.find(':');
    while (colon != std::string_view::npos) {
        if (colon >= 4 && colon - 4 >= from && equalsIgnoringASCIICase(text.substr(colon - 4, 4), "data") &&
            !wordBefore(text, colon - 4)) {
            const std::size_t start = colon - 4;
            std::size_t q = colon + 1;
            while (q < text.size()) {
                const char c = text[q];
                if (c == ',' || c == '"' || c == '<' || c == '>') break;
                std::size_t length = 1;
                if (isSpaceAt(text, q, length)) break;
                q += length;
            }
            std::size_t payloadEnd = q + 1;
            if (q < text.size() && text[q] == ',' && q - (colon + 1) >= 7 &&
                equalsIgnoringASCIICase(text.substr(q - 7, 7), ";base64"))
                while (payloadEnd < text.size() &&
                       isPayloadChar(static_cast<unsigned char>(text[payloadEnd])))
                    ++payloadEnd;
            if (q < text.size() && payloadEnd > q + 1 && text[q] == ',') {
                out.push_back({start, payloadEnd});
                from = payloadEnd;
            } else {
                // Every later "data:" before q stops at the same character and fails the same way.
                from = std::max(from, q);
            }
            colon = text.find(':', std::max(colon + 1, from));
            continue;
        }
        colon = text.find(':', colon + 1);
    }
    return out;
}

std::vector<Span> longValues(std::string_view text) {
    std::vector<Span> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (!isBase64Char(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && isBase64Char(static_cast<unsigned char>(text[j]))) ++j;
        const bool afterURI = i >= 7 && equalsIgnoringASCIICase(text.substr(i - 7, 7), "base64,");
        if (!afterURI && j - i >= 199) {
            std::size_t k = j;
            while (k < n && isPayloadChar(static_cast<unsigned char>(text[k])) && k - i < 201) ++k;
            if (k - i >= 201) {
                std::size_t end = j;
                while (end < n && end - j < 2 && text[end] == '=') ++end;
                out.push_back({i, end});
                i = end;
                continue;
            }
        }
        i = j;
    }
    return out;
}

namespace {

bool isRegexLineTerminator(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) return true;
    if (c == 0xC2) return pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x85;
    if (c == 0xE2)
        return pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[pos + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[pos + 2]) == 0xA9);
    return false;
}

std::size_t codePointLength(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    Unicode::decodeNext(text, next);
    return next - pos;
}

// The end of the string literal that opens at pos, or none when it does not close on its line.
std::optional<std::size_t> stringEnd(std::string_view text, std::size_t pos) {
    std::size_t i = pos + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') return i + 1;
        if (c == '\r' || c == '\n') return std::nullopt;
        if (c == '\\') {
            if (i + 1 >= text.size() || isRegexLineTerminator(text, i + 1)) return std::nullopt;
            i += 1 + codePointLength(text, i + 1);
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// Calls f(offset, character) for every structural character outside string literals.
template <class F>
void forEachStructural(std::string_view text, F&& f) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            if (const auto end = stringEnd(text, i)) {
                i = *end;
                continue;
            }
        } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',') {
            f(i, c);
        }
        ++i;
    }
}

}  // namespace

std::vector<Span> punctuation(std::string_view text) {
    std::vector<Span> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            if (const auto end = stringEnd(text, i)) {
                out.push_back({i, *end});
                i = *end;
                continue;
            }
        } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',') {
            out.push_back({i, i + 1});
        }
        ++i;
    }
    return out;
}

}  // namespace SlimScan

// ---- Prompt slimming ----

namespace {

using SlimScan::forEachStructural;

// Bytes of the line break at pos (CR LF is one), 0 when none starts there.
std::size_t breakLength(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '\r') return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
    if (c == 0xC2) return pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x85 ? 2 : 0;
    if (c == 0xE2 && pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[pos + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[pos + 2]) == 0xA9))
        return 3;
    return 0;
}

bool hasLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x0A && c <= 0x0D) || c == 0xC2 || c == 0xE2)
            if (breakLength(text, i)) return true;
    }
    return false;
}

bool endsWithLineBreak(std::string_view text) {
    if (text.empty()) return false;
    const auto last = static_cast<unsigned char>(text.back());
    if (last >= 0x0A && last <= 0x0D) return true;
    return text.ends_with("\xC2\x85") || text.ends_with("\xE2\x80\xA8") || text.ends_with("\xE2\x80\xA9");
}

// Whether the text has at least n user-perceived characters.
bool hasCharacters(std::string_view text, std::size_t n) {
    if (text.size() < n) return false;
    bool ascii = true;
    std::size_t codePoints = 0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) ascii = false;
        if ((c & 0xC0) != 0x80) ++codePoints;
        if (c == '\n' && i > 0 && text[i - 1] == '\r') ++pairs;
    }
    if (ascii) return codePoints - pairs >= n;
    if (codePoints < n) return false;
    return Unicode::graphemePrefix(text, n - 1).size() < text.size();
}

// "… " digits and then the tail: the markers this engine writes itself. When whole, only the
// end of the text or one line break that ends it may follow the tail.
bool isMarker(std::string_view text, std::string_view tail, bool whole) {
    constexpr std::string_view lead = "\xE2\x80\xA6 ";  // "… "
    if (!text.starts_with(lead)) return false;
    std::size_t pos = lead.size();
    std::size_t digits = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        const char32_t c = Unicode::decodeNext(text, next);
        if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) break;
        pos = next;
        ++digits;
    }
    if (digits == 0 || !text.substr(pos).starts_with(tail)) return false;
    if (!whole) return true;
    pos += tail.size();
    if (pos == text.size()) return true;
    const std::size_t length = breakLength(text, pos);
    return length && pos + length == text.size();
}

struct Replacement {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

std::string applied(std::string_view text, const std::vector<Replacement>& replacements) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const Replacement& r : replacements) {
        out.append(text.substr(at, r.start - at));
        out += r.text;
        at = r.end;
    }
    out.append(text.substr(at));
    return out;
}

// Whether a stretch of prose is source code pasted without a fence: there indentation and
// repeated lines carry meaning, so it gets only the rules that fenced code gets.
bool looksLikeCode(std::string_view text) {
    // Words that open a line of code and hardly ever a line of prose.
    static constexpr std::string_view kStrong[] = {
        "def",      "class",   "return", "import",   "elif",   "except",    "finally", "raise",
        "function", "const",   "var",    "#include", "public", "private",   "static",  "fn",
        "func",     "package", "yield",  "lambda",   "struct", "namespace", "async",   "await"};
    // Words that open prose lines too, so they count only on a line that ends as code does.
    static constexpr std::string_view kWeak[] = {"if",   "else", "for",    "while", "try",   "with",
                                                 "from", "let",  "switch", "case",  "break", "continue"};
    const auto opensWith = [](std::string_view line, std::string_view keyword) {
        if (!line.starts_with(keyword)) return false;
        const char after = line.size() > keyword.size() ? line[keyword.size()] : ':';
        return after == ' ' || after == '(' || after == ':';
    };
    std::size_t lines = 0;
    std::size_t code = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Unicode::trimWhitespace(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        ++lines;
        bool isCode =
            line.ends_with('{') || line.ends_with(';') || line.ends_with("):") || line.ends_with("=>");
        for (std::string_view keyword : kStrong) isCode = isCode || opensWith(line, keyword);
        if (line.ends_with(':'))
            for (std::string_view keyword : kWeak) isCode = isCode || opensWith(line, keyword);
        code += isCode ? 1 : 0;
    }
    return code >= 3 && code * 4 >= lines;
}

constexpr std::string_view kLicenceMarker = "[라이선스 머리말 생략]";
constexpr std::string_view kLicenceNote = "라이선스 머리말 생략";
// A paragraph of code counts as a pasted chunk from this size on.
constexpr std::size_t kPasteLines = 3;
constexpr std::size_t kPasteBytes = 200;
// A licence is some hundreds of bytes to a few kilobytes: a sentence quoting its first and last
// words is not one, nor are first words with the last ones far off.
constexpr std::size_t kShortestLicence = 400;
constexpr std::size_t kLongestLicence = 16 * 1024;

struct SlimPass {
    const SlimOptions& options;
    std::vector<std::string> notes;
    std::unordered_set<std::string_view> seenLines;
    std::unordered_set<std::string_view> seenParagraphs;
    std::int64_t linesRemoved = 0;
    std::int64_t paragraphsRemoved = 0;
    std::int64_t arraysReduced = 0;
    bool whitespaceChanged = false;
    // Every text the seen sets and output lines point into, alive for the whole run.
    std::deque<std::string> arena;
    bool licenceNoted = false;
    std::unordered_set<std::string_view> seenBlocks;  // contents of code blocks

    std::string run(std::string_view text) {
        std::string out;
        out.reserve(text.size());
        std::size_t proseStart = 0;
        std::size_t blockStart = 0;
        bool inBlock = false;
        char fenceChar = 0;
        std::size_t fenceLength = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = pos;
            std::size_t length = 0;
            while (end < text.size() && !(length = breakLength(text, end))) ++end;
            const std::size_t next = end < text.size() ? end + length : end;
            const std::string_view line = text.substr(pos, next - pos);
            const std::string_view trimmed = Unicode::trimWhitespace(line);
            if (!inBlock) {
                if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
                    out += slimProse(text.substr(proseStart, pos - proseStart), out.empty());
                    out += line;
                    fenceChar = trimmed[0];
                    fenceLength = 0;
                    while (fenceLength < trimmed.size() && trimmed[fenceLength] == fenceChar) ++fenceLength;
                    inBlock = true;
                    blockStart = next;
                }
            } else if (trimmed.size() >= fenceLength &&
                       trimmed.find_first_not_of(fenceChar) == std::string_view::npos) {
                out += block(text.substr(blockStart, pos - blockStart));
                out += line;
                inBlock = false;
                proseStart = next;
            }
            pos = next;
        }
        if (inBlock)
            out += block(text.substr(blockStart));
        else
            out += slimProse(text.substr(proseStart), out.empty());

        if (whitespaceChanged) notes.push_back("공백 정리");
        if (linesRemoved > 0) notes.push_back("중복 줄 " + std::to_string(linesRemoved) + "개 제거");
        if (paragraphsRemoved > 0)
            notes.push_back("중복 문단 " + std::to_string(paragraphsRemoved) + "개 제거");
        if (arraysReduced > 0) notes.push_back("JSON 배열 " + std::to_string(arraysReduced) + "개 축약");
        return out;
    }

    // The lines of a text, each with its line break (the last may have none).
    static std::vector<std::string_view> linesWithBreaks(std::string_view text) {
        std::vector<std::string_view> lines;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = pos;
            std::size_t length = 0;
            while (end < text.size() && !(length = breakLength(text, end))) ++end;
            const std::size_t next = end < text.size() ? end + length : end;
            lines.push_back(text.substr(pos, next - pos));
            pos = next;
        }
        return lines;
    }

    // The inner lines of one code block, each with its line break.
    std::string block(std::string_view original) {
        const std::string slimmed = slimCode(original);
        const std::string_view text = slimmed;
        const std::vector<std::string_view> lines = linesWithBreaks(text);
        const std::int64_t max = options.codeBlockMaxLines;
        const auto n = static_cast<std::int64_t>(lines.size());
        if (max <= 0 || n <= max) return std::string(text);
        const std::int64_t half = max / 2;
        const std::int64_t head = max - half;
        if (n == max + 1 && isMarker(lines[static_cast<std::size_t>(head)], "줄 생략", false))
            return std::string(text);
        notes.push_back("코드 " + std::to_string(n - max) + "줄 생략");
        std::string out;
        for (std::int64_t i = 0; i < head; ++i) out += lines[static_cast<std::size_t>(i)];
        out += "\xE2\x80\xA6 " + std::to_string(n - max) + "줄 생략\n";
        for (std::int64_t i = n - half; i < n; ++i) out += lines[static_cast<std::size_t>(i)];
        return out;
    }

    // A licence comment at the start of the text.
    bool leadingLicence(std::string& text) {
        const auto end = SlimScan::leadingComment(text);
        if (!end) return false;
        const std::string_view matched = std::string_view(text).substr(0, *end);
        if (!containsIgnoringASCIICase(matched, "copyright") && !containsIgnoringASCIICase(matched, "license") &&
            !containsIgnoringASCIICase(matched, "spdx"))
            return false;
        text = std::string(kLicenceMarker) + text.substr(*end);
        return true;
    }

    // The licence rules: a licence comment at the start (of the prompt, or of a code block, where
    // a pasted file begins) and the text of a common licence anywhere.
    void licences(std::string& text, bool leading) {
        bool cut = leading && leadingLicence(text);
        cut = cutLicenceTexts(text) || cut;
        if (cut && !licenceNoted) notes.emplace_back(kLicenceNote);
        licenceNoted = licenceNoted || cut;
    }

    // The rules that never change what code means, for the inside of a fenced block: licences,
    // encoded values, long JSON arrays and repeated pastes. White space and single lines stay.
    std::string slimCode(std::string_view inner) {
        std::string text(inner);
        if (text.empty()) return text;
        if (options.licenseHeaders) licences(text, true);
        encodedValues(text);
        if (options.jsonArrays && text.find('[') != std::string::npos) text = reduceArrays(text);
        if (options.dedupeParagraphs) {
            // A block pasted again whole goes; so do big paragraphs pasted again in another one.
            if (hasCharacters(text, 20) && !seenBlocks.insert(keep(text)).second) {
                ++paragraphsRemoved;
                return {};
            }
            text = withoutRepeatedPastes(text);
        }
        return text;
    }

    void encodedValues(std::string& text) {
        if (options.dataURIs) {
            const auto spans = SlimScan::dataURIs(text);
            text = replaced(text, spans, "data URI", [&](std::string_view match) {
                const std::size_t comma = match.find(',');
                const std::size_t p = comma == std::string_view::npos ? 0 : match.size() - comma - 1;
                const std::size_t k = 3 * p < 4096 ? 1 : 3 * p / 4096;
                return "[data URI " + std::to_string(k) + "KB 생략]";
            });
        }
        if (options.longTokens) {
            const auto spans = SlimScan::longValues(text);
            text = replaced(text, spans, "긴 값", [&](std::string_view match) {
                return "[긴 값 " + std::to_string(match.size()) + "자 생략]";
            });
        }
    }

    // Paragraphs of code (runs of lines between blank lines) that repeat one seen before in the
    // prompt, in prose or in a block, when they are big enough to be a paste rather than a
    // short idiom that code repeats on purpose.
    std::string withoutRepeatedPastes(const std::string& text) {
        const std::vector<std::string_view> lines = linesWithBreaks(text);
        const auto body = [](std::string_view line) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
            return line;
        };
        const auto blank = [&](std::string_view line) { return Unicode::trimWhitespace(line).empty(); };
        std::string out;
        std::size_t i = 0;
        bool skipBlank = false;
        while (i < lines.size()) {
            if (blank(lines[i])) {
                if (!skipBlank) out += lines[i];
                skipBlank = false;
                ++i;
                continue;
            }
            std::size_t j = i;
            std::string joined;
            std::size_t bytes = 0;
            while (j < lines.size() && !blank(lines[j])) {
                if (j > i) joined += '\n';
                joined += body(lines[j]);
                bytes += lines[j].size();
                ++j;
            }
            const bool paste = j - i >= kPasteLines && bytes >= kPasteBytes;
            if (paste && !seenParagraphs.insert(keep(joined)).second) {
                ++paragraphsRemoved;
                skipBlank = true;
            } else {
                for (std::size_t k = i; k < j; ++k) out += lines[k];
                skipBlank = false;
            }
            i = j;
        }
        return out;
    }

    // The common licence texts from their first words to their last, with a copyright or title
    // line just above; each becomes the licence marker.
    bool cutLicenceTexts(std::string& text) {
        struct Licence {
            std::string_view first;
            std::string_view last;
        };
        static constexpr Licence kLicences[] = {
            {"Permission is hereby granted, free of charge", "DEALINGS IN THE SOFTWARE."},
            {"Redistribution and use in source and binary forms", "SUCH DAMAGE."},
            {"Licensed under the Apache License, Version 2.0", "limitations under the License."},
            {"This program is free software", "along with this program."},
            {"Permission to use, copy, modify, and/or distribute this software", "OF THIS SOFTWARE."},
        };
        bool cut = false;
        for (const Licence& licence : kLicences) {
            std::size_t from = 0;
            while (true) {
                const std::optional<Span> firstWords = findWords(text, licence.first, from);
                if (!firstWords) break;
                const std::size_t first = firstWords->start;
                const std::optional<Span> lastWords = findWords(text, licence.last, first);
                const std::size_t last = lastWords ? lastWords->start : std::string::npos;
                if (last == std::string::npos || last - first > kLongestLicence || last - first < kShortestLicence) {
                    from = first + licence.first.size();
                    continue;
                }
                std::size_t start = lineStart(text, first);
                // The title and copyright lines above, across blank lines, when they say so.
                for (int up = 0; up < 6 && start > 0; ++up) {
                    const std::size_t above = lineStart(text, start - 1);
                    const std::string_view line = std::string_view(text).substr(above, start - above);
                    const bool empty = Unicode::trimWhitespace(line).empty();
                    if (!empty && !containsIgnoringASCIICase(line, "copyright") &&
                        !containsIgnoringASCIICase(line, "license"))
                        break;
                    start = above;
                }
                while (start < first && Unicode::trimWhitespace(lineAt(text, start)).empty())
                    start += lineAt(text, start).size();
                std::size_t end = lastWords->end;
                while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
                text.replace(start, end - start, kLicenceMarker);
                from = start + kLicenceMarker.size();
                cut = true;
            }
        }
        return cut;
    }

    struct Span {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    // The words of a phrase as they stand in wrapped text: a space of the phrase matches any run
    // of blanks, line breaks and comment marks ("*", "#", "/") between two words.
    static std::optional<Span> findWords(std::string_view text, std::string_view phrase, std::size_t from) {
        const std::size_t space = phrase.find(' ');
        const std::string_view head = phrase.substr(0, space);
        const auto gap = [](char c) {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '*' || c == '#' || c == '/';
        };
        for (std::size_t at = text.find(head, from); at != std::string_view::npos; at = text.find(head, at + 1)) {
            std::size_t p = at + head.size();
            std::size_t q = head.size();
            bool matched = true;
            while (q < phrase.size()) {
                if (phrase[q] == ' ') {
                    if (p >= text.size() || !gap(text[p])) {
                        matched = false;
                        break;
                    }
                    while (p < text.size() && gap(text[p])) ++p;
                    ++q;
                    continue;
                }
                if (p >= text.size() || text[p] != phrase[q]) {
                    matched = false;
                    break;
                }
                ++p;
                ++q;
            }
            if (matched) return Span{at, p};
        }
        return std::nullopt;
    }

    // The start of the line holding position at, and the line from start with its break.
    static std::size_t lineStart(std::string_view text, std::size_t at) {
        while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
        return at;
    }
    static std::string_view lineAt(std::string_view text, std::size_t start) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        return text.substr(start, end < text.size() ? end + 1 - start : end - start);
    }

    std::string slimProse(std::string_view stretch, bool leading) {
        if (stretch.empty()) return "";
        std::string text(stretch);
        if (options.licenseHeaders) licences(text, leading);
        encodedValues(text);
        if (options.jsonArrays && text.find('[') != std::string::npos) text = reduceArrays(text);
        if (looksLikeCode(text)) return options.dedupeParagraphs ? withoutRepeatedPastes(text) : text;
        if (!options.collapseWhitespace && !options.dedupeLines && !options.dedupeParagraphs) return text;
        return slimLines(std::move(text));
    }

    template <class Substitution>
    std::string replaced(const std::string& text, const std::vector<SlimScan::Span>& spans,
                         std::string_view label, Substitution&& substitution) {
        if (spans.empty()) return text;
        notes.push_back(std::string(label) + " " + std::to_string(spans.size()) + "개 생략");
        std::vector<Replacement> replacements;
        replacements.reserve(spans.size());
        const std::string_view view(text);
        for (const auto& span : spans)
            replacements.push_back(
                {span.start, span.end, substitution(view.substr(span.start, span.end - span.start))});
        return applied(text, replacements);
    }

    std::string reduceArrays(const std::string& text) {
        const std::int64_t limit = std::max<std::int64_t>(options.maxArrayItems, 3);
        struct Open {
            std::size_t position;
            char character;
            std::int64_t commas = 0;
            std::optional<std::size_t> thirdComma;
        };
        std::vector<Open> stack;
        std::vector<Replacement> replacements;
        const std::string_view view(text);
        forEachStructural(view, [&](std::size_t pos, char c) {
            if (c == '[' || c == '{') {
                stack.push_back({pos, c, 0, std::nullopt});
            } else if (c == ',') {
                if (stack.empty()) return;
                Open& top = stack.back();
                if (++top.commas == 3) top.thirdComma = pos;
            } else if (c == '}') {
                if (!stack.empty()) stack.pop_back();
            } else if (!stack.empty()) {
                const Open open = stack.back();
                stack.pop_back();
                if (open.character != '[' || open.commas < limit || !open.thirdComma) return;
                const auto value = parseJSON(view.substr(open.position, pos + 1 - open.position));
                const JSONValue::Array* items = value ? value->arrayValue() : nullptr;
                if (!items || static_cast<std::int64_t>(items->size()) <= limit) return;
                const JSONValue::Kind kind = items->front().kind();
                for (const JSONValue& item : *items)
                    if (item.kind() != kind) return;
                if (const std::string* last = items->back().stringValue();
                    last && isMarker(*last, "개 더", true))
                    return;
                while (!replacements.empty() && replacements.back().start > *open.thirdComma)
                    replacements.pop_back();
                replacements.push_back({*open.thirdComma, pos,
                                        ",\"\xE2\x80\xA6 " + std::to_string(items->size() - 3) + "개 더\""});
            }
        });
        if (replacements.empty()) return text;
        arraysReduced += static_cast<std::int64_t>(replacements.size());
        return applied(text, replacements);
    }

    // Lines split at every line break outside a multi-line JSON value of the prose.
    static std::vector<std::string_view> proseLines(std::string_view text) {
        std::vector<SlimScan::Span> spans;
        if (hasLineBreak(text) && text.find_first_of("[{") != std::string_view::npos) {
            std::vector<std::size_t> stack;
            forEachStructural(text, [&](std::size_t pos, char c) {
                if (c == '[' || c == '{') {
                    stack.push_back(pos);
                } else if ((c == ']' || c == '}') && !stack.empty()) {
                    const std::size_t open = stack.back();
                    stack.pop_back();
                    if (!stack.empty()) return;
                    const std::string_view candidate = text.substr(open, pos + 1 - open);
                    if (hasLineBreak(candidate) && parseJSON(candidate)) spans.push_back({open, pos + 1});
                }
            });
        }
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        std::size_t pos = 0;
        std::size_t nextSpan = 0;
        while (pos < text.size()) {
            if (nextSpan < spans.size() && pos == spans[nextSpan].start) {
                pos = spans[nextSpan++].end;
                continue;
            }
            if (const std::size_t length = breakLength(text, pos)) {
                lines.push_back(text.substr(start, pos - start));
                pos += length;
                start = pos;
                continue;
            }
            ++pos;
        }
        lines.push_back(text.substr(start));
        return lines;
    }

    // Keeps a text for the rest of the run; the seen sets and the output lines point into it.
    std::string_view keep(std::string text) { return arena.emplace_back(std::move(text)); }

    std::string slimLines(std::string owned) {
        const std::string_view text = keep(std::move(owned));
        const std::string_view joiner = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
        std::vector<std::string_view> lines = proseLines(text);
        const bool endsWithBreak = endsWithLineBreak(text);
        if (endsWithBreak && !lines.empty()) lines.pop_back();
        if (options.collapseWhitespace)
            for (std::string_view& line : lines) line = collapse(line);

        std::vector<std::string_view> out;
        out.reserve(lines.size());
        std::size_t i = 0;
        const std::size_t n = lines.size();
        while (i < n) {
            std::size_t j = i;
            if (lines[i].empty()) {
                while (j < n && lines[j].empty()) ++j;
                if (options.collapseWhitespace && j - i > 2) {
                    out.emplace_back();
                    whitespaceChanged = true;
                } else {
                    for (std::size_t k = i; k < j; ++k) out.emplace_back();
                }
                i = j;
                continue;
            }
            while (j < n && !lines[j].empty()) ++j;
            bool dropped = false;
            if (options.dedupeParagraphs && (j - i >= 2 || hasCharacters(lines[i], 20))) {
                if (!seenParagraphs.insert(paragraph(text, lines, i, j)).second) {
                    ++paragraphsRemoved;
                    dropped = true;
                }
            }
            std::size_t added = 0;
            if (!dropped) {
                if (options.dedupeLines) {
                    added = uniqueLines(lines, i, j, out);
                } else {
                    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                               lines.begin() + static_cast<std::ptrdiff_t>(j));
                    added = j - i;
                }
            }
            if (added == 0) {
                if (j < n)
                    ++j;
                else if (!out.empty() && out.back().empty())
                    out.pop_back();
            }
            i = j;
        }

        std::string result;
        result.reserve(text.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (k) result += joiner;
            result += out[k];
        }
        if (endsWithBreak && !out.empty()) result += joiner;
        return result;
    }

    // The paragraph's lines joined with "\n": a view of the text itself when they stand in it
    // that way already.
    std::string_view paragraph(std::string_view text, const std::vector<std::string_view>& lines,
                               std::size_t from, std::size_t to) {
        const char* const base = text.data();
        const char* const end = base + text.size();
        bool contiguous = true;
        for (std::size_t k = from; k < to && contiguous; ++k) {
            const char* start = lines[k].data();
            contiguous = start >= base && start + lines[k].size() <= end;
            if (contiguous && k > from) {
                const char* after = lines[k - 1].data() + lines[k - 1].size();
                contiguous = after + 1 == start && *after == '\n';
            }
        }
        if (contiguous) {
            const char* start = lines[from].data();
            return std::string_view(
                start, static_cast<std::size_t>(lines[to - 1].data() + lines[to - 1].size() - start));
        }
        std::string joined;
        for (std::size_t k = from; k < to; ++k) {
            if (k > from) joined += '\n';
            joined += lines[k];
        }
        return keep(std::move(joined));
    }

    // Tabs to spaces, trailing spaces off, at most 8 leading spaces.
    std::string_view collapse(std::string_view line) {
        const bool unchanged = line.find('\t') == std::string_view::npos && !line.ends_with(' ') &&
                               line.find_first_not_of(' ') <= 8;
        if (unchanged || line.empty()) return line;
        std::string out(line);
        for (char& c : out)
            if (c == '\t') c = ' ';
        std::size_t last = out.size();
        while (last > 0 && out[last - 1] == ' ') --last;
        out.resize(last);
        std::size_t spaces = 0;
        while (spaces < out.size() && out[spaces] == ' ') ++spaces;
        if (spaces > 8) out.erase(0, spaces - 8);
        if (out == line) return line;
        whitespaceChanged = true;
        return keep(std::move(out));
    }

    std::size_t uniqueLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to,
                            std::vector<std::string_view>& out) {
        std::size_t added = 0;
        std::size_t k = from;
        while (k < to) {
            if (!hasCharacters(lines[k], 20)) {
                out.push_back(lines[k]);
                ++added;
                ++k;
                continue;
            }
            std::size_t repeats = 0;
            while (k + 1 + repeats < to && lines[k + 1 + repeats] == lines[k]) ++repeats;
            linesRemoved += static_cast<std::int64_t>(repeats);
            if (seenLines.insert(lines[k]).second) {
                out.push_back(lines[k]);
                ++added;
                if (repeats > 0) {
                    out.push_back(keep("(위 줄 " + std::to_string(repeats) + "번 반복)"));
                    ++added;
                }
            } else {
                ++linesRemoved;
            }
            k += 1 + repeats;
        }
        return added;
    }
};

}  // namespace

JSONValue SlimResult::toJSON() const {
    return RecordBuilder()
        .field("text", text)
        .field("tokensBefore", tokensBefore)
        .field("tokensAfter", tokensAfter)
        .field("savedPercent", savedPercent)
        .field("changes", JSONValue(JSONValue::Array(changes.begin(), changes.end())))
        .build();
}

namespace PromptSlimmer {

SlimResult slim(std::string_view input, const SlimOptions& options) {
    // The engine reads valid UTF-8 only; a broken sequence reads as U+FFFD, as everywhere else.
    const std::string sanitized = utf8::isValid(input) ? std::string() : utf8::sanitize(input);
    const std::string_view text = sanitized.empty() ? input : std::string_view(sanitized);
    SlimPass pass{options, {}, {}, {}, 0, 0, 0, false, {}, false, {}};
    SlimResult result;
    result.text = text.empty() ? std::string() : pass.run(text);
    result.tokensBefore = Compressor::estimateTokens(text);
    result.tokensAfter = Compressor::estimateTokens(result.text);
    result.savedPercent = result.tokensBefore == 0
                              ? 0
                              : static_cast<double>(result.tokensBefore - result.tokensAfter) * 100.0 /
                                    static_cast<double>(result.tokensBefore);
    result.changes = std::move(pass.notes);
    return result;
}

}  // namespace PromptSlimmer

}  // namespace yelto
