#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/error.h"
#include "eye/local_eye.h"
#include "text/term_expansion.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::LocalEye {

namespace {

constexpr std::array<std::string_view, 28> kStopWords = {
    "the",  "a",  "an",   "to",   "on",     "of",  "and",    "or",    "in",    "for",
    "my",   "me", "this", "that", "it",     "all", "please", "click", "press", "tap",
    "open", "줘", "해줘", "눌러", "눌러줘", "좀",  "거",     "하는"};

constexpr std::array<std::string_view, 6> kSuffixes = {"ing", "ies", "es", "ed", "s", "e"};

constexpr std::array<std::string_view, 4> kPassiveRoles = {"text", "heading", "image", "other"};

bool isStopWord(std::string_view word) {
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Every term of every role keyword; a description's terms among them name a role, not a target.
const std::set<std::string, std::less<>>& roleTerms() {
    static const std::set<std::string, std::less<>> terms = [] {
        std::set<std::string, std::less<>> out;
        for (const RoleWords& row : roleWords())
            for (std::string_view keyword : row.keywords) out.merge(LocalEye::terms(keyword));
        return out;
    }();
    return terms;
}

// The normalised description with every role keyword replaced by a space.
std::string cleaned(std::string text) {
    for (const RoleWords& row : roleWords()) {
        for (std::string_view keyword : row.keywords) {
            for (std::size_t pos = text.find(keyword); pos != std::string::npos;
                 pos = text.find(keyword, pos + 1))
                text.replace(pos, keyword.size(), " ");
        }
    }
    return std::string(ASCII::trim(text));
}

// Higher first; a NaN is below every number, and NaNs keep their order among themselves.
bool ranksBefore(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

}  // namespace

std::span<const RoleWords> roleWords() {
    static const std::vector<RoleWords> table = {
        {"button", {"버튼", "button", "단추"}},
        {"field", {"입력칸", "입력란", "검색창", "칸", "field", "input", "textbox", "search box"}},
        {"checkbox", {"체크박스", "체크", "checkbox"}},
        {"link", {"링크", "link"}},
        {"tab", {"탭", "tab"}},
        {"menu", {"메뉴", "menu"}},
        {"popup", {"드롭다운", "팝업", "dropdown", "popup"}},
        {"heading", {"제목", "heading"}},
    };
    return table;
}

std::string stem(std::string_view word) {
    if (word.size() > 4 && Unicode::isASCII(word)) {
        for (std::string_view suffix : kSuffixes) {
            if (word.ends_with(suffix) && word.size() - suffix.size() > 2)
                return std::string(word.substr(0, word.size() - suffix.size()));
        }
    }
    return std::string(word);
}

std::set<std::string, std::less<>> terms(std::string_view text) {
    std::set<std::string, std::less<>> out;
    for (const std::string& word : TextFeatures::words(text))
        if (!isStopWord(word)) out.insert(stem(word));
    for (const std::string& word : KoreanTaskTerms::expand(text))
        if (!isStopWord(word)) out.insert(stem(word));
    return out;
}

std::vector<Match> find(std::string_view description, std::span<const EyeElement> elements,
                        const Embedder& embedder, std::int64_t limit) {
    if (elements.empty()) return {};
    const std::size_t count = elements.size();
    const std::string normal = TextFeatures::normalize(description);

    std::string_view hint;
    for (const RoleWords& row : roleWords()) {
        for (std::string_view keyword : row.keywords) {
            if (normal.find(keyword) != std::string::npos) {
                hint = row.role;
                break;
            }
        }
        if (!hint.empty()) break;
    }

    std::vector<std::string> texts;
    texts.reserve(count + 1);
    texts.emplace_back(description);
    for (const EyeElement& e : elements) texts.push_back(e.role + " " + e.text);
    const std::vector<std::vector<float>> vectors = embedder.embed(texts);
    if (vectors.size() < texts.size()) throw YeltoError::failed("임베딩 결과가 요소 수보다 적습니다.");

    std::set<std::string, std::less<>> query = terms(description);
    for (const std::string& t : roleTerms()) query.erase(t);

    std::vector<std::set<std::string, std::less<>>> elementTerms;
    elementTerms.reserve(count);
    std::map<std::string, std::int64_t, std::less<>> frequency;
    for (const EyeElement& e : elements) {
        elementTerms.push_back(terms(e.text));
        for (const std::string& t : query)
            if (elementTerms.back().contains(t)) ++frequency[t];
    }

    std::vector<double> keyword(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        for (const std::string& t : query) {
            if (!elementTerms[i].contains(t)) continue;
            const double df = static_cast<double>(std::max<std::int64_t>(1, frequency[t]));
            keyword[i] += std::log(static_cast<double>(count) / df + 1.0);
        }
    }
    double scale = *std::max_element(keyword.begin(), keyword.end());
    if (!(scale > 1e-9)) scale = 1e-9;

    const std::string target = cleaned(normal);

    // An element whose text is the description itself, letter for letter, is the one asked for:
    // case-folded matches ("page 2" tabs for "Page 2") only follow it.
    const std::string asWritten = Unicode::nfc(ASCII::trim(description, " \t\r\n"));
    std::vector<bool> exact(count, false);

    std::vector<Match> matches;
    matches.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const EyeElement& e = elements[i];
        const std::string text = TextFeatures::normalize(e.text);
        const double similarity = static_cast<double>(VectorMath::dot(vectors[0], vectors[i + 1]));
        double s = 0.3 * similarity + 0.6 * keyword[i] / scale;
        if (!text.empty() && !target.empty()) {
            if (text == target)
                s += 0.6;
            else if (text.find(target) != std::string::npos || target.find(text) != std::string::npos)
                s += 0.35;
        }
        if (!hint.empty()) {
            if (e.role == hint || (hint == "field" && e.role == "secure_field")) s += 0.25;
        } else if (holds(kPassiveRoles, e.role)) {
            s -= 0.12;
        }
        if (e.enabled == false) s -= 0.1;
        exact[i] = !asWritten.empty() && Unicode::nfc(ASCII::trim(e.text, " \t\r\n")) == asWritten;
        matches.push_back({e, std::round(s * 1000) / 1000});
    }

    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (exact[a] != exact[b]) return static_cast<bool>(exact[a]);
        return ranksBefore(matches[a].score, matches[b].score);
    });
    std::vector<Match> ranked;
    ranked.reserve(count);
    for (const std::size_t i : order) ranked.push_back(std::move(matches[i]));
    matches = std::move(ranked);
    const std::size_t keep = limit <= 0 ? 0 : std::min(count, static_cast<std::size_t>(limit));
    matches.resize(keep);
    return matches;
}

}  // namespace yelto::LocalEye
