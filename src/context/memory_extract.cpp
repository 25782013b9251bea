// Memory candidates from a transcript: speaker labels, sentences and keyword patterns, no model.

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "context/cache_rules.h"
#include "context/shared_memory.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

// "봇" is "bot" in Hangul, as in the "챗봇:" of Korean chat logs.
constexpr std::array<std::string_view, 14> kAssistantNames = {
    "claude", "codex", "gemini",   "assistant", "gpt", "copilot", "어시스턴트",
    "astra",  "neon",  "아스트라", "네온",      "bot", "ai",      "봇"};

constexpr std::size_t kMinSentenceCharacters = 6;
constexpr std::size_t kMaxSentenceCharacters = 300;

struct Patterns {
    Regex speaker{R"(^\[?([^\]:：]{1,20})\]?\s*[:：]\s*)"};
    Regex decided{"결정(했|하였|됐|되었)|확정(했|됐|되었)|(we|you) decided|it's decided|agreed on",
                  RegexFlags::CaseInsensitive};
    Regex later{
        R"(나중에|다음 주|다음주|다음에\s|다음 스프린트|이따|내일|later\b|next (week|sprint|month|time)|)"
        R"(before (release|launch|merge|we ship)|eventually|someday)",
        RegexFlags::CaseInsensitive};
    Regex action{R"(하자|해야|추가|붙이|연동|만들|정리|고치|바꾸|작성|해 두|해두|add|set up|setup|refactor|)"
                 R"(benchmark|pin\s|write|fix|clean|migrate|audit|update)",
                 RegexFlags::CaseInsensitive};
    Regex preference{
        R"(선호|좋아한|원한다|원해|싫어|싫고|하지 마|하지마|항상\s|절대\s|앞으로는|앞으로\s|매번|)"
        R"(기본으로|쪽이 좋|게 좋아|편해|불편하|보다는|보다 \S+ (게|쪽)|prefer|i'd rather|)"
        R"(rather than|always\s|never\s|don't\s|do not\s|from now on|going forward|please keep|)"
        R"(keep (it|them|answers)|avoid\s|i like\s|over (one|long|a ))",
        RegexFlags::CaseInsensitive};
    Regex decision{
        R"(결정|확정|정했|정한다|하기로|쓰기로|로 가자|로 가죠|로 갑시다|로 하자|로 합시다|로 하죠|)"
        R"(쓰자|씁시다|쓰죠|로 통일|통일하자|통일합시다|맞추자|맞춥시다|쓰지 말자|하지 말자|)"
        R"(쓰지 않기로|안 쓰기로|빼자|대신\s|말고\s|로 바꾸자|로 옮기자|채택|decided|we will use|)"
        R"(we'll use|we'll go|going with|go with|let's use|let's go|let's stick|stick with|)"
        R"(switch to|move to|migrate to|chose |agreed on|standardi[sz]e|consolidate|drop\s\w+|)"
        R"(instead of|use \w+ for)",
        RegexFlags::CaseInsensitive};
    Regex todo{R"(할 일|todo|to do|나중에|다음에\s|follow up|follow-up|해야 한다|해야 함|잊지 말고|)"
               R"(before (release|launch|merge)|next (week|sprint|time)|later\b)",
               RegexFlags::CaseInsensitive};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// A search a limit stopped counts as no match: a candidate is only ever proposed.
bool found(const Regex& pattern, const RegexSubject& subject) {
    return pattern.contains(subject).value_or(false);
}

bool isLineMarkerOrSpace(char32_t cp) {
    return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR || cp == U'-' ||
           cp == U'*' || cp == U'•' || cp == U'>';
}

// The line without spaces, tabs and list or quote markers at either end.
std::string_view trimLine(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t next = start;
        if (!isLineMarkerOrSpace(Unicode::decodeNext(line, next))) break;
        start = next;
    }
    std::size_t end = line.size();
    while (end > start) {
        std::size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(line[back]) & 0xC0) == 0x80) --back;
        std::size_t next = back;
        if (!isLineMarkerOrSpace(Unicode::decodeNext(line, next)) || next != end) break;
        end = back;
    }
    return line.substr(start, end - start);
}

bool isTerminator(std::string_view cluster) {
    return cluster == "." || cluster == "!" || cluster == "?" || cluster == "。";
}

// The lower-cased NFC form the keyword patterns are searched in: Hangul written as jamo meets
// them as well.
std::string searchForm(std::string_view text) { return Unicode::toLower(Unicode::nfc(text)); }

std::optional<std::string> kindOf(const std::string& sentence) {
    const Patterns& p = patterns();
    const RegexSubject lower(searchForm(sentence), Unicode::UTF16Offsets::none);
    if (found(p.later, lower) && found(p.action, lower)) return "todo";
    if (found(p.preference, lower)) return "preference";
    if (found(p.decision, lower)) return "decision";
    if (found(p.todo, lower)) return "todo";
    return std::nullopt;
}

}  // namespace

std::vector<std::string> SharedMemory::sentences(std::string_view text) {
    std::vector<std::string> out;
    const std::vector<std::string_view> clusters = Unicode::graphemes(text);
    std::size_t start = 0;  // byte offset of the current sentence
    std::size_t offset = 0;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        offset += clusters[i].size();
        if (isTerminator(clusters[i]) && (i + 1 == clusters.size() || clusters[i + 1] == " ")) {
            out.emplace_back(Unicode::trimSpaces(text.substr(start, offset - start)));
            start = offset;
        }
    }
    const std::string_view rest = Unicode::trimSpaces(text.substr(start));
    if (!rest.empty()) out.emplace_back(rest);
    return out;
}

std::vector<MemoryCandidate> SharedMemory::extractCandidates(std::string_view text) {
    std::string plain(text);
    std::erase(plain, '\r');

    const Patterns& p = patterns();
    std::vector<MemoryCandidate> result;
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string kind, const std::string& sentence) {
        if (seen.insert(CacheRules::comparisonKey(sentence)).second)
            result.push_back({std::move(kind), sentence});
    };

    std::string_view rest(plain);
    while (true) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = trimLine(rest.substr(0, newline));

        std::string_view body = line;
        bool assistant = false;
        const RegexSubject subject(line);
        if (const RegexFirst label = p.speaker.findFirst(subject, 0, true); label.match) {
            const std::size_t end = label.match->utf8Range->end;
            const std::string name = searchForm(line.substr(0, end));
            assistant = std::any_of(kAssistantNames.begin(), kAssistantNames.end(),
                                    [&](std::string_view n) { return name.find(n) != std::string::npos; });
            body = line.substr(end);
        }

        for (const std::string& sentence : sentences(body)) {
            if (assistant) {
                const RegexSubject lower(searchForm(sentence), Unicode::UTF16Offsets::none);
                if (found(p.decided, lower)) add("decision", sentence);
                continue;
            }
            const std::size_t length = Unicode::graphemeCount(sentence);
            if (length < kMinSentenceCharacters || length > kMaxSentenceCharacters) continue;
            if (sentence.ends_with("?") || sentence.ends_with("？")) continue;
            if (std::optional<std::string> kind = kindOf(sentence)) add(std::move(*kind), sentence);
        }

        if (newline == std::string_view::npos) break;
        rest.remove_prefix(newline + 1);
    }
    return result;
}

}  // namespace yelto
