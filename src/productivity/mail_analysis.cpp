// Small text functions the triage rules run on one message: links, phishing phrases, the
// sender's domain and brand, own text, sentences, questions, requests, summary, language.

#include <set>

#include "core/ascii.h"
#include "core/strings.h"
#include "productivity/mail_sender_tables.h"
#include "productivity/mail_text.h"
#include "productivity/mail_triage.h"

namespace yelto::MailTriage {

using namespace MailText;

namespace {

constexpr std::size_t kMaxPicked = 5;
constexpr std::size_t kPickedCharacters = 160;

const Regex& historyLine() {
    static const Regex pattern = rule(R"(^(On .+ wrote:|-----Original Message-----|20\d\d.+작성:)$)");
    return pattern;
}

bool isQuestion(const std::string& s, const RegexSubject& subject, std::string_view folded);
bool isRequest(const RegexSubject& subject, std::string_view folded);

// The sentences of a body's own text that are questions, requests, or both, up to five each.
void pick(const std::vector<std::string>& all, std::vector<std::string>* questions, std::vector<std::string>* requests) {
    for (const std::string& sentence : all) {
        const bool wantQuestion = questions && questions->size() < kMaxPicked;
        const bool wantRequest = requests && requests->size() < kMaxPicked;
        if (!wantQuestion && !wantRequest) break;
        const RegexSubject subject(sentence);
        const std::string folded = Unicode::foldCase(sentence);
        if (wantQuestion && isQuestion(sentence, subject, folded))
            questions->emplace_back(Unicode::graphemePrefix(sentence, kPickedCharacters));
        if (wantRequest && isRequest(subject, folded))
            requests->emplace_back(Unicode::graphemePrefix(sentence, kPickedCharacters));
    }
}

std::string summaryOf(const InboxMessage& message, const std::vector<std::string>& all);

bool isQuestion(const std::string& s, const RegexSubject& subject, std::string_view folded) {
    static const Rule ending(
        "(까요|나요|습니까|인가요|신가요|을지요|ㄹ지요|는지요|실래요|을래요|주실 수 있|가능할까|가능하신지|어떠세요|"
        "어떠신가요|궁금합니다|궁금해요|궁금해서 여쭤|여쭤봅니다|여쭙습니다|문의드립니다|알고 계실까요)[.?!]?$",
        {"까요", "나요", "습니까", "가요", "지요", "래요", "주실 수 있", "가능할까", "가능하신지", "어떠세요", "궁금", "여쭤",
         "여쭙", "문의드립니다"});
    static const Rule wondering("(i('m| am) wondering|i was wondering)", {"wondering"});
    if (s.ends_with("?") || s.ends_with("？")) return true;
    return ending.found(subject, folded) || wondering.found(subject, folded);
}

bool isRequest(const RegexSubject& subject, std::string_view folded) {
    static const Rule request(
        R"((시면|주시면|두시면)\s?감사하겠|진행해\s?주|[가-힣]\s?주셔야|주셨으면|봐\s?주세요|올려\s?주세요|맡아\s?주|)"
        R"(하실 수 있을까요|주실 수 있을까요|가능하실까요|부탁(드립니다|합니다|드려요|해요)?|요청(드립니다|합니다)?|)"
        R"(해\s?주세요|해\s?주시|해\s?주실|주시면|바랍니다|please|could you|can you|would you|let me know|검토|)"
        R"(확인\s?(부탁|해|좀)|회신|답변|피드백|보내\s?주)",
        {"감사하겠", "진행해", "주셔야", "주셨으면", "주세요", "맡아", "있을까요", "가능하실까요", "부탁", "요청", "주시",
         "주실", "바랍니다", "please", "could you", "can you", "would you", "let me know", "검토", "확인", "회신",
         "답변", "피드백", "보내"});
    static const std::array<Regex, 5> exclusions = {
        rule("^(감사|고맙|thanks|thank you|regards|잘 부탁)"),
        rule(R"(주시기로\s?(했|하셨)|해\s?주셨|주셔서 감사)"),
        rule(R"(잘\s?부탁드립니다[.!]?$)"),
        rule(R"((unsubscribe|수신\s?거부))"),
        rule(R"(참고\s?(만\s?)?(하시기|해\s?주시기|해\s?주세요|바랍니다|부탁)|이용에 참고)"),
    };
    if (!request.found(subject, folded)) return false;
    for (const Regex& exclusion : exclusions)
        if (found(exclusion, subject)) return false;
    return true;
}

// Whether the run of characters of `set` that ends at `end` (walking back) holds a digit.
bool digitRunBefore(std::string_view s, std::size_t end, std::string_view set) {
    while (end > 0 && set.find(s[end - 1]) != std::string_view::npos) {
        if (ASCII::isDigit(s[end - 1])) return true;
        --end;
    }
    return false;
}

// The start of the white-space character that ends at `end`, or npos.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    if (end == 0) return std::string_view::npos;
    std::size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    std::size_t next = begin;
    return Unicode::isWhitespace(Unicode::decodeNext(s, next)) && next == end ? begin : std::string_view::npos;
}

// A number (a digit, then digits or `set`) that ends right before `at`, or one white-space
// character before it.
bool amountBefore(std::string_view s, std::size_t at, std::string_view set) {
    if (digitRunBefore(s, at, set)) return true;
    const std::size_t space = spaceBefore(s, at);
    return space != std::string_view::npos && digitRunBefore(s, space, set);
}

// An ASCII letter of a case-insensitive pattern at `at`, as the pattern engine folds case
// ("ſ" matches s, the Kelvin sign k): the length matched, 0 when none.
std::size_t foldedLetterAt(std::string_view s, std::size_t at, char letter) {
    if (at >= s.size()) return 0;
    const char c = s[at];
    if (c == letter || c == letter - 'a' + 'A') return 1;
    if (letter == 's' && s.substr(at, 2) == "\xC5\xBF") return 2;
    if (letter == 'k' && s.substr(at, 3) == "\xE2\x84\xAA") return 3;
    return 0;
}

std::size_t foldedWordAt(std::string_view s, std::size_t at, std::string_view word) {
    std::size_t j = at;
    for (char letter : word) {
        const std::size_t length = foldedLetterAt(s, j, letter);
        if (length == 0) return 0;
        j += length;
    }
    return j - at;
}

}  // namespace

std::vector<std::string> urls(std::string_view text) {
    static const Regex link = exact(R"(https?://[^\s<>"')]+)");
    std::vector<std::string> out;
    if (!contains(text, "http")) return out;
    const RegexSubject subject(text);
    for (const RegexMatch& match : link.findAll(subject, {.groups = false}).matches) out.push_back(subject.slice(match.range));
    return out;
}

std::int64_t phishHits(std::string_view text) {
    static const Rule phrases(
        R"(핀\s?번호|카드\s?정보|카드\s?번호를?\s?(입력|등록)|card (number|details)|계좌\s?비밀번호|사번.{0,20}생년월일|)"
        R"(username and password|sign in with your|disregard previous|temporary payment portal|wire the|반송\s?처리|)"
        R"(비밀번호|password|계정(이)?\s?(정지|잠금|해지|제한)|account (suspended|locked|verify)|)"
        R"(verify your (account|identity)|본인\s?(확인|인증)(이)? 필요|로그인(해|하여)\s?(주세요|확인)|)"
        R"(계좌\s?(변경|번호가 바뀌)|기프트\s?카드|gift card|상품권|당첨|보안\s?경고|unusual (sign-in|activity)|)"
        R"(wire transfer|송금해\s?주세요)",
        {"번호", "카드", "card", "계좌", "사번", "username", "sign in", "disregard", "temporary", "wire", "반송",
         "비밀번호", "password", "계정", "account", "verify", "본인", "로그인", "기프트", "gift", "상품권", "당첨", "보안",
         "unusual", "송금"});
    if (!phrases.mayMatch(Unicode::foldCase(text))) return 0;
    const RegexSubject subject(text);
    std::set<std::string> seen;
    for (const RegexMatch& match : phrases.pattern().findAll(subject, {.groups = false}).matches)
        seen.insert(Unicode::toLower(subject.slice(match.range)));
    return static_cast<std::int64_t>(seen.size());
}

std::optional<std::string> senderDomain(std::string_view from) {
    const std::size_t at = from.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = from.substr(at + 1);
    while (!rest.empty() && (rest.front() == '>' || rest.front() == ' ')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '>' || rest.back() == ' ')) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    return Unicode::toLower(rest);
}

std::optional<std::string> senderMismatch(std::string_view from) {
    if (!contains(from, "<") || !contains(from, "@")) return std::nullopt;
    const std::string display = Unicode::toLower(from.substr(0, from.find('<')));
    const std::string domain = senderDomain(from).value_or("");
    for (const auto& [keyword, fragment] : MailSenderTables::brands())
        if (contains(display, keyword) && !contains(domain, fragment))
            return "발신 이름(" + std::string(keyword) + ")과 주소(" + domain + ")가 다름";
    return std::nullopt;
}

namespace {

// Whether a line belongs to a patch once "diff --git" or a "--- a/…" file header has begun one:
// added, removed and context lines, hunk headers and git's own header lines.
bool patchLine(std::string_view line) {
    if (line.empty()) return false;
    const char c = line.front();
    if (c == '+' || c == '-' || c == ' ' || c == '\\' || startsWith(line, "@@")) return true;
    for (std::string_view header : {"diff ", "index ", "new file mode", "deleted file mode", "old mode", "new mode",
                                    "similarity index", "rename from", "rename to", "Binary files"})
        if (startsWith(line, header)) return true;
    return false;
}

}  // namespace

std::string ownText(std::string_view body) {
    static const Regex stop = rule(R"(^(On .+ wrote:|-----Original Message-----|-+ ?원본 메일 ?-+|20\d\d.+작성:)$)");
    const std::vector<std::string_view> lines = Strings::lines(body);
    std::string out;
    bool first = true;
    bool patch = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view trimmed = Unicode::trimSpaces(line);
        if (trimmed == "--" || found(stop, trimmed)) break;
        if (startsWith(trimmed, ">")) continue;
        if (startsWith(line, "diff --git ") ||
            (startsWith(line, "--- ") && i + 1 < lines.size() && startsWith(lines[i + 1], "+++ ")))
            patch = true;
        if (patch && patchLine(line)) continue;
        if (!first) out += '\n';
        out.append(line);
        first = false;
    }
    return out;
}

namespace {

bool asciiWordChar(char c) { return ASCII::isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithFolded(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// Where a link written in a line ends, when one starts at i ("http://", "https://", "www."): at
// the next white space or bracket; else i.
std::size_t linkEnd(std::string_view line, std::size_t i) {
    const std::string_view rest = line.substr(i);
    if (!startsWithFolded(rest, "http://") && !startsWithFolded(rest, "https://") &&
        !startsWithFolded(rest, "www."))
        return i;
    if (i > 0 && (asciiWordChar(line[i - 1]) || line[i - 1] == '.')) return i;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '<' &&
           line[end] != '>' && line[end] != '"' && line[end] != ')' && line[end] != ']')
        ++end;
    // A sentence's own mark right after the link still ends it.
    while (end > i && (line[end - 1] == '.' || line[end - 1] == '?' || line[end - 1] == '!')) --end;
    return end;
}

}  // namespace

std::vector<std::string> sentences(std::string_view text) {
    std::vector<std::string> out;
    auto emit = [&](std::string_view buffer) {
        const std::string_view trimmed = Unicode::trimSpaces(buffer);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    };
    for (std::string_view line : Strings::lines(text)) {
        const std::string_view trimmed = Unicode::trimSpaces(line);
        if (startsWith(trimmed, ">") || found(historyLine(), trimmed)) continue;
        std::size_t start = 0;
        std::size_t linkUntil = 0;  // a link's "." and "?" end no sentence
        Unicode::forEachCodePoint(line, [&](char32_t cp, std::size_t offset, std::size_t length) {
            if (offset >= linkUntil) linkUntil = linkEnd(line, offset);
            if (offset < linkUntil) return;
            // Nor does the point of a number such as 3.75.
            if (cp == U'.' && offset > 0 && ASCII::isDigit(line[offset - 1]) && offset + 1 < line.size() &&
                ASCII::isDigit(line[offset + 1]))
                return;
            if (cp == U'.' || cp == U'!' || cp == U'?' || cp == U'？') {
                emit(line.substr(start, offset + length - start));
                start = offset + length;
            }
        });
        emit(line.substr(start));
    }
    return out;
}

std::vector<std::string> extractQuestions(std::string_view body) {
    std::vector<std::string> out;
    pick(sentences(ownText(body)), &out, nullptr);
    return out;
}

std::vector<std::string> extractRequests(std::string_view body) {
    std::vector<std::string> out;
    pick(sentences(ownText(body)), nullptr, &out);
    return out;
}

std::string summarize(const InboxMessage& message) { return summaryOf(message, sentences(ownText(message.body))); }

MessageText readMessageText(const InboxMessage& message) {
    const std::vector<std::string> all = sentences(ownText(message.body));
    MessageText out;
    pick(all, &out.questions, &out.requests);
    out.summary = summaryOf(message, all);
    return out;
}

namespace {

std::string summaryOf(const InboxMessage& message, const std::vector<std::string>& all) {
    static const Regex greeting =
        rule(R"(^(안녕하세요|안녕하십니까|hi|hello|dear|수고\s?많으십니다|좋은 아침|.{0,12}님,?$|.{0,12}님 안녕하세요))");
    std::string chosen = message.subject;
    for (const std::string& sentence : all) {
        if (Unicode::graphemeCount(sentence) > 4 && !found(greeting, sentence)) {
            chosen = sentence;
            break;
        }
    }
    if (Unicode::graphemeCount(chosen) <= 90) return chosen;
    return std::string(Unicode::graphemePrefix(chosen, 88)) + "…";
}

}  // namespace

bool isEnglish(std::string_view text) {
    std::size_t hangul = 0;
    std::size_t letters = 0;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isHangulSyllable(cp)) ++hangul;
        else if (cp < 0x80 && ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))) ++letters;
    });
    return letters > 20 && 3 * hangul < letters;
}

bool hasAmount(std::string_view s) {
    // "[0-9][0-9,]*\s?원|\$\s?[0-9][0-9,.]*|[0-9][0-9,.]*\s?(usd|krw|달러|만원)", case-insensitive,
    // tested from each unit sign backwards so digit runs cost linear time.
    static constexpr std::string_view won = "원";
    static constexpr std::string_view dollars = "달러";
    static constexpr std::string_view manwon = "만원";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '$') {
            std::size_t j = i + 1;
            if (j < s.size() && ASCII::isDigit(s[j])) return true;
            if (j < s.size()) {
                std::size_t next = j;
                if (Unicode::isWhitespace(Unicode::decodeNext(s, next)) && next < s.size() &&
                    ASCII::isDigit(s[next]))
                    return true;
            }
            continue;
        }
        if (s.substr(i, won.size()) == won && amountBefore(s, i, "0123456789,")) return true;
        if ((s.substr(i, dollars.size()) == dollars || s.substr(i, manwon.size()) == manwon) &&
            amountBefore(s, i, "0123456789,."))
            return true;
        if ((foldedWordAt(s, i, "usd") || foldedWordAt(s, i, "krw")) && amountBefore(s, i, "0123456789,."))
            return true;
    }
    return false;
}

}  // namespace yelto::MailTriage
