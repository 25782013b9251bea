#include "vision/photo_terms.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::PhotoSearch {

namespace {

constexpr std::size_t kMemoTexts = 50000;

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

const std::unordered_set<std::string_view>& stopSet() {
    static const std::unordered_set<std::string_view> set(PhotoTerms::stopWords().begin(), PhotoTerms::stopWords().end());
    return set;
}

const std::unordered_map<std::string_view, std::string_view>& synonyms() {
    static const auto map = [] {
        std::unordered_map<std::string_view, std::string_view> out;
        for (const TermPair& row : PhotoTerms::enSyn()) out.emplace(row.trigger, row.expansion);
        return out;
    }();
    return map;
}

void appendSplit(std::vector<std::string>& out, std::string_view text, char separator) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t next = text.find(separator, pos);
        if (next == std::string_view::npos) next = text.size();
        if (next > pos) out.emplace_back(text.substr(pos, next - pos));
        pos = next + 1;
    }
}

struct Memo {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const TermSet>, StringHash, std::equal_to<>> map;
};

Memo& memo() {
    static Memo instance;
    return instance;
}

// Grapheme clusters of a word, without a break iterator for the common cases: ASCII letters and
// digits, and precomposed Hangul syllables, are one cluster each.
std::size_t characters(std::string_view word) {
    if (Unicode::isASCII(word)) return word.size();
    std::size_t count = 0;
    bool simple = true;
    Unicode::forEachCodePoint(word, [&](char32_t cp, std::size_t, std::size_t) {
        ++count;
        if (cp >= 0x80 && !Unicode::isHangulSyllable(cp)) simple = false;
    });
    return simple ? count : Unicode::graphemeCount(word);
}

}  // namespace

bool isStopWord(std::string_view word) { return stopSet().count(word) > 0; }

std::optional<std::string_view> synonym(std::string_view word) {
    const auto it = synonyms().find(word);
    if (it == synonyms().end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> expand(std::string_view text) {
    const std::string lower = Unicode::toLower(text);
    std::vector<std::string> out;
    for (const TermPair& row : PhotoTerms::koSyn())
        if (lower.find(row.trigger) != std::string::npos) appendSplit(out, row.expansion, ' ');
    for (std::string& word : KoreanTaskTerms::expand(text)) out.push_back(std::move(word));
    return out;
}

std::string stem(std::string_view word) {
    // ASCII only, where a character is a byte (words hold no line breaks).
    if (!Unicode::isASCII(word) || word.size() < 5) return std::string(word);
    for (const std::string_view suffix : {"ing", "ies", "es", "s"}) {
        if (word.size() >= suffix.size() && word.substr(word.size() - suffix.size()) == suffix) {
            if (word.size() - suffix.size() > 2) return std::string(word.substr(0, word.size() - suffix.size()));
        }
    }
    return std::string(word);
}

TermSet makeTermSet(std::string_view text) {
    std::vector<std::string> words = TextFeatures::words(text);
    for (std::string& word : expand(text)) words.push_back(std::move(word));
    std::vector<std::string> extra;
    for (const std::string& word : words)
        if (auto value = synonym(word)) extra.emplace_back(*value);
    for (std::string& word : extra) words.push_back(std::move(word));
    extra.clear();
    for (const std::string& word : words)
        if (word.find('_') != std::string::npos) appendSplit(extra, word, '_');
    for (std::string& word : extra) words.push_back(std::move(word));

    TermSet out;
    for (const std::string& word : words) {
        if (isStopWord(word) || characters(word) <= 1) continue;
        out.insert(stem(word));
    }
    return out;
}

std::shared_ptr<const TermSet> termSet(std::string_view text) {
    Memo& m = memo();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        const auto it = m.map.find(text);
        if (it != m.map.end()) return it->second;
    }
    auto set = std::make_shared<const TermSet>(makeTermSet(text));
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.map.size() > kMemoTexts) m.map.clear();
    m.map.insert_or_assign(std::string(text), set);
    return set;
}

std::size_t memoSize() {
    Memo& m = memo();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.map.size();
}

}  // namespace yelto::PhotoSearch
