#include "privacy/redactor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "core/utf8.h"
#include "privacy/pii_scanner.h"
#include "privacy/pii_words.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

struct KindPattern {
    Regex regex;
    std::string kind;
};

struct Tables {
    std::vector<KindPattern> labels;
    std::vector<KindPattern> endings;
    std::vector<KindPattern> linePatterns;
    Regex publicPhone{R"(^\s*(1[5-9]\d\d)-?\d{4}\s*$|^\s*0[2-6]\d?-?1[5-9]\d\d)"};
    Regex roleEmail{
        "^(support|help|cs|info|contact|noreply|no-reply|admin|sales|privacy|hello|team|hr|ops|alerts?|it-"
        "support|it|"
        "dev|devops|billing|security|webmaster|marketing|recruit|jobs|careers|press|pr|office|service|"
        "notifications?|"
        "feedback|abuse|legal|finance|accounting|helpdesk|[a-z]+-(support|team|ops))@"};
    Regex digitsOrAt{R"(\d{3,}|@)"};
    Regex notNameEnding{"(님|씨|팀|부|실|과|장|요|다|기|중|함|됨)$"};
    Regex labelledLine{R"(^\s*([^:：]{1,16})\s*[:：]\s*(.+)$)"};
    // A number after a phone or fax label, in whatever national form: "TEL/FAX : 03-51213881",
    // "Tel & Fax No : 03-6258 7191", "전화 (02) 123-4567".
    Regex labelledPhone{
        R"((?i)(?:\b(?:tel|fax|phone|mobile|cell|hp|h/p)\b(?:\s*(?:/|&|,|and)\s*(?:tel|fax|phone|mobile)\b)*(?:\s*no\b\.?)?|전화(?:번호)?|팩스|휴대폰|휴대전화|핸드폰|연락처)\s*[:：.]?\s*(\+?\(?\d[\d()\s.\-]{4,}\d)(?!\d))"};
    // A card's expiry: labelled anywhere, or a bare MM/YY beside the card number.
    Regex labelledExpiry{
        R"((?i)(?:유효(?:기간)?|만료(?:일)?|exp(?:iry|ires|\.)?|valid(?:\s+thru)?|good\s+thru)\s*[:：.]?\s*((?:0[1-9]|1[0-2])\s?/\s?(?:\d{2}|20\d{2}))(?![\d/]))"};
    Regex bareExpiry{R"((?<![\d/.\-])((?:0[1-9]|1[0-2])/(?:\d{2}|20\d{2}))(?![\d/.\-]))"};
    // Name candidates of a record line (a contact list's row): Hangul words and Latin "Given Family".
    Regex hangulWord{"(?<![가-힣])([가-힣]{2,4})(?![가-힣])"};
    Regex latinName{R"((?<![A-Za-z])([A-Z][a-z]{1,15}(?:[ \-][A-Z][a-z]{1,15}){1,2})(?![A-Za-z]))"};
    std::unordered_set<std::string> notLatinNames{
        "Tel",    "Fax",   "Phone", "Mobile", "Cell",   "Email",  "Mail",    "No",    "Name",  "Contact",
        "Address", "Date", "Total", "Cash",   "Card",   "Street", "Road",    "Inc",   "Ltd",   "Co",
        "Corp",   "Bank",  "Gmail", "Naver",  "Korea",  "Seoul",  "Busan",   "Team",  "Office", "Home",
        "Work",   "Dept",  "Manager", "Sales", "Support", "Customer", "Service", "Center", "Centre", "List",
        "Member", "Members", "Staff", "Contacts", "Emergency", "Kakao", "Daum", "Hotmail", "Yahoo", "Outlook"};
    std::unordered_set<std::string> surnames;
    std::unordered_set<std::string> compoundSurnames;
    std::unordered_set<std::string> notNames;

    Tables() {
        constexpr auto ci = RegexFlags::CaseInsensitive;
        auto label = [&](std::string_view kind, const std::string& pattern) {
            labels.push_back({Regex(pattern, ci), std::string(kind)});
        };
        label(
            "name",
            R"(^(받는|보내는)\s?(분|사람|이)$|^(수령인|수취인|예금주|주문자|보호자|담당자|환자|환자명|고객|고객명|성명|이름|회원|회원명|작성자|신청인|예약자|대표자|name|full name|recipient|account holder|customer)\s*:?$)");
        label("phone",
              R"(^(연락처|전화|전화번호|휴대폰|휴대전화|핸드폰|휴대폰 번호|phone|mobile|tel)\s*:?$)");
        label("email", R"(^(이메일|메일|e-?mail|email address)\s*:?$)");
        label("address", R"(^(주소|배송지|받는 주소|자택 주소|도로명 주소|address|shipping address)\s*:?$)");
        label("account", R"(^(계좌|계좌번호|입금 계좌|환불 계좌|account|account number|iban)\s*:?$)");
        label("card", R"(^(카드|카드번호|card|card number)\s*:?$)");
        label("password", R"(^(비밀번호|패스워드|암호|password|passcode|pin)\s*:?$)");
        label("rrn", R"(^(주민등록번호|주민번호|rrn)\s*:?$)");
        label("birth", R"(^(생년월일|생일|birth|date of birth|dob)\s*:?$)");
        label("plate", R"(^(차량번호|차량 번호|license plate|plate)\s*:?$)");
        label("api_key", R"(^(api ?key|secret|token|access token|토큰|키|시크릿)\s*:?$)");
        auto ending = [&](std::string_view kind, const std::string& pattern) {
            endings.push_back({Regex(pattern, ci), std::string(kind)});
        };
        ending("password", "(비밀번호|패스워드|암호|password|passcode|pin)$");
        ending("account", "(계좌|계좌번호|account)$");
        ending("address", "(주소|배송지|address)$");
        ending("plate", "(차량|차량번호|차 번호|번호판|plate)$");
        ending("phone", "(전화|전화번호|연락처|휴대폰|휴대전화|팩스|phone|mobile)$");
        ending("email", "(이메일|메일 주소|e-?mail)$");
        ending("birth", "(생년월일|birth)$");
        ending("api_key", "(토큰|api ?키|시크릿|token|secret|api key)$");
        ending("card", "(카드번호|card number)$");
        ending("name", "(이름|성명|예금주|수취인|수령인|보호자|환자명|고객명|name)$");
        auto line = [&](std::string_view kind, const std::string& pattern) {
            linePatterns.push_back({Regex(pattern), std::string(kind)});
        };
        line("plate", R"((?<![0-9가-힣])(\d{2,3}[가-힣]\s?\d{4})(?![0-9]))");
        line(
            "address",
            R"(((?:서울|부산|대구|인천|광주|대전|울산|세종|경기|강원|충청|충북|충남|전라|전북|전남|경상|경북|경남|제주)[가-힣]*\s(?:[가-힣]+(?:시|군|구)\s){0,3}[가-힣0-9]+(?:로|길)\s?\d+(?:-\d+)?(?:,?\s?\d+(?:동|층|호)(?:\s?\d+호)?)?))");
        line(
            "account",
            R"((?:[가-힣]{1,6}은행|농협|신협|수협|우체국|새마을금고|카카오뱅크|토스뱅크|케이뱅크)\s?(\d{2,6}-\d{2,6}-\d{2,8}(?:-\d{1,4})?))");
        line("api_key", R"((?i)bearer\s+([A-Za-z0-9._~+/=-]{16,}))");
        line("api_key",
             R"(\b([A-Za-z]{2,10}_(?:key|tok|token|secret|sk|pk|live|test|api)_[A-Za-z0-9]{12,})\b)");
        line("api_key", R"((?i)(?:임시\s?키|키|token|토큰|secret|api key)\s*[:=]\s*([A-Za-z0-9._-]{16,}))");
        for (std::string_view s : PIIWords::redactSurnames()) surnames.emplace(s);
        for (std::string_view s : PIIWords::redactCompoundSurnames()) compoundSurnames.emplace(s);
        for (std::string_view s : PIIWords::redactNotNames()) notNames.emplace(s);
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

bool matches(const Regex& re, std::string_view text) { return re.contains(text).value_or(false); }

// Spaces and tabs off both ends; line breaks stay.
std::string trim(std::string_view s) { return utf8::sanitize(Unicode::trimSpaces(s)); }

std::size_t chars(std::string_view s) { return Unicode::graphemeCount(s); }

std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    Unicode::forEachCodePoint(s, [&](char32_t c, std::size_t, std::size_t) { n += c > 0xFFFF ? 2 : 1; });
    return n;
}

char32_t firstScalar(std::string_view s) {
    std::size_t pos = 0;
    return s.empty() ? 0 : Unicode::decodeNext(s, pos);
}

bool alreadyMasked(std::string_view text) {
    static const std::u32string masks = U"*•●○xX◦·#";
    std::size_t total = 0;
    std::size_t masked = 0;
    for (std::string_view g : Unicode::graphemes(text)) {
        const char32_t c = firstScalar(g);
        if (Unicode::isWhitespace(c)) continue;
        ++total;
        if (Unicode::codePoints(g).size() == 1 && masks.find(c) != std::u32string::npos) ++masked;
    }
    if (total == 0) return true;
    return static_cast<double>(masked) / static_cast<double>(total) >= 0.6;
}

bool isPublic(std::string_view kind, std::string_view text) {
    if (kind == "phone") return matches(tables().publicPhone, text);
    if (kind == "email") return matches(tables().roleEmail, text);
    return false;
}

// A line's characters with their UTF-16 offsets and width weights.
struct LineChars {
    std::vector<std::string_view> chars;
    std::vector<std::size_t> unitAt;   // offset of each character, plus the end
    std::vector<double> weightBefore;  // summed weights of the characters before each one
    std::vector<std::size_t> byteAt;   // byte offset of each character, plus the end

    explicit LineChars(std::string_view text) : chars(Unicode::graphemes(text)) {
        unitAt.push_back(0);
        weightBefore.push_back(0);
        for (std::string_view g : chars) {
            byteAt.push_back(static_cast<std::size_t>(g.data() - text.data()));
            unitAt.push_back(unitAt.back() + utf16Length(g));
            const char32_t c = firstScalar(g);
            double w = 0.55;
            if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                (c >= 0x3130 && c <= 0x318F)) {
                w = 1.0;
            } else if (c == ' ') {
                w = 0.35;
            }
            weightBefore.push_back(weightBefore.back() + w);
        }
        byteAt.push_back(text.size());
    }

    bool isSpace(std::size_t i) const { return i < chars.size() && Unicode::isWhitespace(firstScalar(chars[i])); }

    // The character index that starts at a byte offset (the end counts), if one does.
    std::optional<std::size_t> charAtByte(std::size_t byte) const {
        const auto it = std::lower_bound(byteAt.begin(), byteAt.end(), byte);
        if (it == byteAt.end() || *it != byte) return std::nullopt;
        return static_cast<std::size_t>(it - byteAt.begin());
    }

    std::size_t count() const { return chars.size(); }
    std::size_t units() const { return unitAt.back(); }

    // The character index at a unit offset; an offset inside a character counts as the line's
    // start (for a start) or end (for an end).
    std::size_t charAt(std::size_t unit, bool isEnd) const {
        auto it = std::lower_bound(unitAt.begin(), unitAt.end(), unit);
        if (it != unitAt.end() && *it == unit) return static_cast<std::size_t>(it - unitAt.begin());
        return isEnd ? count() : 0;
    }

    std::string text(std::size_t a, std::size_t b) const {
        std::string out;
        for (std::size_t i = a; i < b && i < chars.size(); ++i) out += chars[i];
        return out;
    }
};

class Planner {
public:
    Planner(const std::vector<RedactLine>& lines, const RedactOptions& options)
        : lines_(lines), options_(options) {
        chars_.reserve(lines.size());
        for (const RedactLine& l : lines) chars_.emplace_back(l.text);
    }

    bool allowed(std::string_view kind) const {
        return !options_.kinds || options_.kinds->contains(std::string(kind));
    }

    // Where character i starts on the line, from the character widths alone.
    static double estimated(const RedactLine& l, const LineChars& c, std::size_t i) {
        const double total = std::max(c.weightBefore.back(), 0.001);
        return l.x + l.w * c.weightBefore[std::min(i, c.count())] / total;
    }

    // Where character i starts (or, with `after`, where character i - 1 ends) inside the word
    // that holds it: the word's own edge, or a share of its width inside it.
    static std::optional<double> inWord(const RedactLine& l, const LineChars& c, std::size_t i, bool after) {
        const std::size_t held = after ? i - 1 : i;
        if (held >= c.count()) return std::nullopt;
        for (const RedactWord& w : l.words) {
            if (!(w.start <= c.byteAt[held] && c.byteAt[held] < w.end)) continue;
            const std::optional<std::size_t> first = c.charAtByte(w.start), last = c.charAtByte(w.end);
            if (!first || !last || *first >= *last) return std::nullopt;
            const double span = c.weightBefore[*last] - c.weightBefore[*first];
            if (!(span > 0)) return std::nullopt;
            return w.x + w.w * (c.weightBefore[i] - c.weightBefore[*first]) / span;
        }
        return std::nullopt;
    }

    void box(std::size_t line, std::size_t a, std::size_t b, std::string_view kind, std::string text) {
        if (a >= b || !allowed(kind)) return;
        const RedactLine& l = lines_[line];
        const LineChars& c = chars_[line];
        b = std::min(b, c.count());
        if (a >= b) return;
        // Without a word to place them, the edges reach out over the neighbouring spaces.
        double left = inWord(l, c, a, false).value_or(estimated(l, c, a > 0 && c.isSpace(a - 1) ? a - 1 : a));
        double right = inWord(l, c, b, true).value_or(estimated(l, c, c.isSpace(b) ? b + 1 : b));
        // Words that contradict each other (a client's, out of place) give way to the estimate.
        if (!(right >= left)) {
            left = estimated(l, c, a > 0 && c.isSpace(a - 1) ? a - 1 : a);
            right = estimated(l, c, c.isSpace(b) ? b + 1 : b);
        }
        const double pad = options_.padding * l.h;
        // Word boxes and estimates end at or before the last glyph's ink, which anti-aliasing and
        // a proportional font's advance carry past: the right side grows by one character's
        // advance (up to a line height) where that is more than the padding.
        const double advance = (right - left) / static_cast<double>(b - a);
        const double trailing = std::max(pad, std::min(advance, l.h));
        boxes_.push_back(
            {left - pad, l.y - pad, right - left + pad + trailing, l.h + 2 * pad, std::string(kind), std::move(text)});
    }

    void wholeLine(std::size_t line, std::string_view kind) {
        if (lines_[line].text.empty()) return;
        box(line, 0, chars_[line].count(), kind, lines_[line].text);
    }

    std::vector<std::vector<std::size_t>> rows() const {
        std::vector<std::vector<std::size_t>> out;
        if (lines_.empty()) return out;
        std::vector<double> heights;
        for (const RedactLine& l : lines_) heights.push_back(l.h);
        std::sort(heights.begin(), heights.end());
        const double tolerance = std::max(heights[heights.size() / 2] * 0.5, 0.0001);
        std::vector<std::size_t> order(lines_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto centre = [&](std::size_t i) { return lines_[i].y + lines_[i].h * 0.5; };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return centre(a) < centre(b); });
        for (std::size_t i : order) {
            if (!out.empty() && std::abs(centre(i) - centre(out.back().front())) <= tolerance) {
                out.back().push_back(i);
            } else {
                out.push_back({i});
            }
        }
        for (auto& row : out)
            std::stable_sort(row.begin(), row.end(),
                             [&](std::size_t a, std::size_t b) { return lines_[a].x < lines_[b].x; });
        return out;
    }

    // Scans the row's lines as one text; says whether it held a personal phone or e-mail and a card.
    void scanRow(const std::vector<std::size_t>& row, const std::vector<std::string>& names, bool& contactRow,
                 bool& cardRow) {
        std::string text;
        std::vector<RegexRange> spans;
        std::size_t units = 0;
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0) {
                const std::string gap = Redactor::labelKind(lines_[row[k - 1]].text) ? ": " : "   ";
                text += gap;
                units += gap.size();
            }
            text += lines_[row[k]].text;
            spans.push_back({units, units + chars_[row[k]].units()});
            units = spans.back().end;
        }
        for (const PIIMatch& m : PIIScanner::scan(text, names)) {
            const std::string kind(rawValue(m.kind));
            if (isPublic(kind, m.value) || alreadyMasked(m.value)) continue;
            if (m.kind == PIIKind::phone || m.kind == PIIKind::email) {
                contactRow = true;
                for (std::size_t k = 0; k < row.size(); ++k)
                    if (spans[k].start <= m.range.start && m.range.start < spans[k].end) {
                        const std::size_t at = m.range.start - spans[k].start;
                        auto [slot, fresh] = contactAt_.emplace(row[k], at);
                        if (!fresh) slot->second = std::min(slot->second, at);
                        // The recogniser may cut the record at its gap: the line to the left then
                        // holds the whole leading field.
                        if (k > 0 && trim(c16prefix(row[k], at)).empty())
                            contactAt_.emplace(row[k - 1], chars_[row[k - 1]].units());
                    }
            }
            if (m.kind == PIIKind::card) cardRow = cardSeen_ = true;
            for (std::size_t k = 0; k < row.size(); ++k) {
                const RegexRange span = spans[k];
                if (!(span.start < span.end && m.range.start < m.range.end && span.start < m.range.end &&
                      m.range.start < span.end))
                    continue;
                const LineChars& c = chars_[row[k]];
                const std::size_t from = std::max(span.start, m.range.start) - span.start;
                const std::size_t to = std::min(std::min(span.end, m.range.end) - span.start, c.units());
                const std::size_t a = c.charAt(from, false);
                const std::size_t b = c.charAt(to, true);
                if (a < b) box(row[k], a, b, kind, c.text(a, b));
            }
        }
    }

    // Boxes over the first group of every match of the pattern on the line, those the test keeps.
    void patternBoxes(std::size_t line, const Regex& regex, std::string_view kind,
                      const std::function<bool(const std::string&)>& keep = {}) {
        const std::string& text = lines_[line].text;
        const RegexSubject subject(text);
        const LineChars& c = chars_[line];
        for (const RegexMatch& m : regex.findAll(subject).matches) {
            if (m.groups.empty() || !m.groups[0]) continue;
            std::string value = subject.slice(*m.groups[0]);
            if (keep && !keep(value)) continue;
            const std::size_t a = c.charAt(m.groups[0]->start, false);
            const std::size_t b = c.charAt(m.groups[0]->end, true);
            if (a < b) box(line, a, b, kind, std::move(value));
        }
    }

    // A record line (a contact list's row) names the person its phone or e-mail belongs to.
    void recordNames(std::size_t line) {
        const Tables& tb = tables();
        patternBoxes(line, tb.hangulWord, "name", [](const std::string& word) {
            return Redactor::loneName(word) && !Redactor::labelKind(word);
        });
        patternBoxes(line, tb.latinName, "name", [&](const std::string& words) {
            std::size_t start = 0;
            while (start <= words.size()) {
                const std::size_t end = std::min(words.find_first_of(" -", start), words.size());
                if (tb.notLatinNames.contains(words.substr(start, end - start))) return false;
                start = end + 1;
            }
            return true;
        });
    }

    // The line's text before a UTF-16 offset.
    std::string c16prefix(std::size_t line, std::size_t units) const {
        const LineChars& c = chars_[line];
        return c.text(0, c.charAt(units, true));
    }

    // A record line's leading field, before its first phone or e-mail and after a list number
    // ("2. 박준호  010-…"): its person's name, however the recogniser read it (a Korean name read
    // with the Latin model comes out as "42S"). One to three words; a label is no name.
    void leadingField(std::size_t line) {
        const auto found = contactAt_.find(line);
        if (found == contactAt_.end()) return;
        const LineChars& c = chars_[line];
        const std::size_t end = c.charAt(found->second, true);
        std::size_t a = 0;
        while (a < end && c.isSpace(a)) ++a;
        // A list number or bullet: "2.", "12)", "-", "•".
        std::size_t n = a;
        while (n < end && c.chars[n].size() == 1 && c.chars[n][0] >= '0' && c.chars[n][0] <= '9') ++n;
        if (n > a && n < end && (c.chars[n] == "." || c.chars[n] == ")")) a = n + 1;
        else if (a < end && (c.chars[a] == "-" || c.chars[a] == "•" || c.chars[a] == "*" || c.chars[a] == "·")) ++a;
        while (a < end && c.isSpace(a)) ++a;
        std::size_t b = end;
        while (b > a && (c.isSpace(b - 1) || c.chars[b - 1] == "<" || c.chars[b - 1] == "(" || c.chars[b - 1] == ",")) --b;
        if (a >= b || b - a > 24) return;
        const std::string field = c.text(a, b);
        if (Redactor::labelKind(field)) return;
        std::size_t words = 0, start = 0;
        while (start < field.size()) {
            const std::size_t stop = std::min(field.find(' ', start), field.size());
            const std::string word = field.substr(start, stop - start);
            if (!word.empty()) {
                ++words;
                std::string bare = word;
                while (!bare.empty() && (bare.back() == ':' || bare.back() == '.')) bare.pop_back();
                if (tables().notLatinNames.contains(bare) || Redactor::labelKind(word)) return;
            }
            start = stop + 1;
        }
        if (words == 0 || words > 3) return;
        box(line, a, b, "name", field);
    }

    void linePatterns(std::size_t line) {
        const std::string& text = lines_[line].text;
        const RegexSubject subject(text);
        const LineChars& c = chars_[line];
        patternBoxes(line, tables().labelledPhone, "phone", [](const std::string& number) {
            const auto digits = std::count_if(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            return digits >= 7 && digits <= 15 && !isPublic("phone", number);
        });
        for (const KindPattern& p : tables().linePatterns) {
            for (const RegexMatch& m : p.regex.findAll(subject).matches) {
                if (m.groups.empty() || !m.groups[0]) continue;
                const std::size_t a = c.charAt(m.groups[0]->start, false);
                const std::size_t b = c.charAt(m.groups[0]->end, true);
                if (a < b) box(line, a, b, p.kind, subject.slice(*m.groups[0]));
            }
        }
        if (Redactor::loneName(text) && allowed("name")) wholeLine(line, "name");
    }

    void neighbours(std::size_t label, std::size_t value) {
        const std::optional<std::string> kind = Redactor::labelKind(lines_[label].text);
        if (!kind) return;
        const std::string v = trim(lines_[value].text);
        if (chars(v) > 60 || alreadyMasked(v) || isPublic(*kind, v) || Redactor::labelKind(v)) return;
        wholeLine(value, *kind);
    }

    // "Label: value" inside one line.
    void labelledLine(std::size_t line) {
        const std::string& text = lines_[line].text;
        const RegexFirst first = tables().labelledLine.findFirst(RegexSubject(text));
        if (!first.match) return;
        const std::string matched = RegexSubject(text).slice(first.match->range);
        const std::vector<std::string> pieces = splitAtFirstColon(matched);
        if (pieces.size() != 2) return;
        const std::optional<std::string> kind = Redactor::labelKind(pieces[0]);
        if (!kind) return;
        const std::string value = trim(pieces[1]);
        if (value.empty() || alreadyMasked(value) || isPublic(*kind, value)) return;
        const std::size_t at = text.rfind(value);
        if (at == std::string::npos) return;
        const LineChars& c = chars_[line];
        const std::size_t a = c.charAt(utf16Length(std::string_view(text).substr(0, at)), false);
        const std::size_t b =
            c.charAt(utf16Length(std::string_view(text).substr(0, at + value.size())), true);
        if (a < b) box(line, a, b, *kind, value);
    }

    // A single split at the first ':' or '：', empty pieces left out (empty leading pieces do
    // not count as the split).
    static std::vector<std::string> splitAtFirstColon(const std::string& s) {
        std::vector<std::string> pieces;
        const std::vector<std::string_view> cs = Unicode::graphemes(s);
        std::string current;
        std::size_t i = 0;
        for (; i < cs.size(); ++i) {
            if (cs[i] == ":" || cs[i] == "：") {
                if (!current.empty()) {
                    pieces.push_back(current);
                    current.clear();
                    ++i;
                    break;
                }
                continue;
            }
            current += cs[i];
        }
        for (; i < cs.size(); ++i) current += cs[i];
        if (!current.empty()) pieces.push_back(current);
        return pieces;
    }

    void labelsAbove() {
        const auto all = rows();
        for (std::size_t r = 0; r + 1 < all.size(); ++r) {
            if (all[r].size() != 1 || all[r + 1].size() != 1) continue;
            const std::size_t label = all[r][0];
            const std::size_t value = all[r + 1][0];
            const std::optional<std::string> kind = Redactor::labelKind(lines_[label].text);
            if (!kind) continue;
            const RedactLine& l = lines_[label];
            const RedactLine& v = lines_[value];
            if (!(std::abs(v.x - l.x) < 2 * std::max(v.h, l.h) && v.y - (l.y + l.h) < 1.5 * v.h)) continue;
            const std::string t = trim(v.text);
            if (chars(t) > 60 || alreadyMasked(t) || isPublic(*kind, t) || Redactor::labelKind(t)) continue;
            wholeLine(value, *kind);
        }
    }

    std::vector<RedactBox> merge() const {
        std::vector<RedactBox> kept;
        for (const RedactBox& b : boxes_) {
            bool absorbed = false;
            for (RedactBox& k : kept) {
                const bool overlap = b.x < k.x + k.w && k.x < b.x + b.w && b.y < k.y + k.h && k.y < b.y + b.h;
                if (!overlap) continue;
                const double x0 = std::min(k.x, b.x);
                const double y0 = std::min(k.y, b.y);
                const double x1 = std::max(k.x + k.w, b.x + b.w);
                const double y1 = std::max(k.y + k.h, b.y + b.h);
                k.x = x0;
                k.y = y0;
                k.w = x1 - x0;
                k.h = y1 - y0;
                if (("+" + k.kind + "+").find("+" + b.kind + "+") == std::string::npos) k.kind += "+" + b.kind;
                if (k.text.find(b.text) != std::string::npos) {
                    // the kept text already holds the new one
                } else if (b.text.find(k.text) != std::string::npos) {
                    k.text = b.text;
                } else {
                    k.text += " " + b.text;
                }
                absorbed = true;
                break;
            }
            if (!absorbed) kept.push_back(b);
        }
        return kept;
    }

    std::vector<RedactBox> run(const std::vector<std::string>& personNames) {
        std::vector<std::string> names = options_.extraNames;
        names.insert(names.end(), personNames.begin(), personNames.end());
        for (const auto& row : rows()) {
            bool contactRow = false, cardRow = false;
            scanRow(row, names, contactRow, cardRow);
            for (std::size_t line : row) linePatterns(line);
            if (contactRow)
                for (std::size_t line : row) {
                    recordNames(line);
                    leadingField(line);
                }
            if (cardRow)
                for (std::size_t line : row) patternBoxes(line, tables().bareExpiry, "card");
            for (std::size_t k = 0; k + 1 < row.size(); ++k) neighbours(row[k], row[k + 1]);
            for (std::size_t line : row) labelledLine(line);
        }
        labelsAbove();
        // A card's labelled expiry goes with the card, wherever on the page it is printed.
        if (cardSeen_)
            for (std::size_t line = 0; line < lines_.size(); ++line) patternBoxes(line, tables().labelledExpiry, "card");
        return merge();
    }

private:
    const std::vector<RedactLine>& lines_;
    const RedactOptions& options_;
    std::vector<LineChars> chars_;
    std::vector<RedactBox> boxes_;
    bool cardSeen_ = false;
    std::map<std::size_t, std::size_t> contactAt_;  // line -> UTF-16 offset of its first phone or e-mail
};

}  // namespace

JSONValue RedactBox::toJSON() const {
    return RecordBuilder()
        .field("x", x)
        .field("y", y)
        .field("w", w)
        .field("h", h)
        .field("kind", kind)
        .field("text", text)
        .build();
}

namespace Redactor {

std::vector<RedactBox> plan(const std::vector<RedactLine>& lines, const RedactOptions& options,
                            const std::vector<std::string>& personNames) {
    Planner planner(lines, options);
    return planner.run(personNames);
}

std::set<std::string> kindSet(const std::vector<std::string>& words) {
    std::set<std::string> kinds;
    for (const std::string& word : words) {
        // The personal-data kinds, and the two that only labels give.
        if (!piiKindFromRawValue(word) && word != "birth" && word != "plate")
            throw YeltoError::usage("모르는 kinds입니다: " + word);
        kinds.insert(word);
    }
    return kinds;
}

std::optional<std::string> labelKind(std::string_view text) {
    std::string t = trim(text);
    // Colons off both ends, then spaces again.
    while (true) {
        if (t.starts_with(":")) {
            t.erase(0, 1);
        } else if (t.starts_with("：")) {
            t.erase(0, std::string_view("：").size());
        } else if (t.ends_with(":")) {
            t.pop_back();
        } else if (t.ends_with("：")) {
            t.erase(t.size() - std::string_view("：").size());
        } else {
            break;
        }
    }
    t = trim(t);
    const std::size_t n = chars(t);
    if (n > 24) return std::nullopt;
    for (const KindPattern& p : tables().labels)
        if (matches(p.regex, t)) return p.kind;
    if (n < 13 && !matches(tables().digitsOrAt, t)) {
        for (const KindPattern& p : tables().endings)
            if (matches(p.regex, t)) return p.kind;
    }
    return std::nullopt;
}

bool loneName(std::string_view text) {
    const std::string t = trim(text);
    const std::vector<std::string_view> cs = Unicode::graphemes(t);
    if (cs.size() < 2 || cs.size() > 4) return false;
    for (std::string_view c : cs) {
        for (char32_t cp : Unicode::codePoints(c))
            if (!Unicode::isHangulSyllable(cp)) return false;
    }
    const Tables& tb = tables();
    if (tb.notNames.contains(t)) return false;
    if (cs.size() == 4) return tb.compoundSurnames.contains(std::string(cs[0]) + std::string(cs[1]));
    return tb.surnames.contains(std::string(cs[0])) && !matches(tb.notNameEnding, t);
}

namespace {

// A line's words, each found in its text after the one before.
std::vector<RedactWord> decodeWords(const JSONValue& value, std::string_view text, const std::string& name) {
    const JSONValue::Array* items = value.arrayValue();
    const std::string message = name + "는 줄의 글에 차례로 있는 [{text, x, w}] 배열이어야 합니다.";
    if (!items) throw YeltoError::usage(message);
    std::vector<RedactWord> words;
    std::size_t from = 0;
    for (const JSONValue& item : *items) {
        const JSONValue* word = item.get("text");
        const JSONValue* x = item.get("x");
        const JSONValue* w = item.get("w");
        if (!word || !word->stringValue() || word->stringValue()->empty() || !x || !x->isNumber() || !w ||
            !w->isNumber())
            throw YeltoError::usage(message);
        const std::size_t at = text.find(*word->stringValue(), from);
        if (at == std::string_view::npos) throw YeltoError::usage(message);
        from = at + word->stringValue()->size();
        words.push_back({at, from, *x->numberValue(), *w->numberValue()});
    }
    return words;
}

}  // namespace

std::vector<RedactLine> decodeLines(const JSONValue& value, std::string_view name) {
    const JSONValue::Array* items = value.arrayValue();
    if (!items) throw YeltoError::usage(Particle::attach(name, "는 [{text, x, y, w, h}] 배열이어야 합니다."));
    std::vector<RedactLine> lines;
    lines.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        const JSONValue& item = (*items)[i];
        const JSONValue* text = item.get("text");
        const JSONValue* x = item.get("x");
        const JSONValue* y = item.get("y");
        const JSONValue* w = item.get("w");
        const JSONValue* h = item.get("h");
        if (!text || !text->isString() || !x || !x->isNumber() || !y || !y->isNumber() || !w ||
            !w->isNumber() || !h || !h->isNumber()) {
            throw YeltoError::usage(std::string(name) + "[" + std::to_string(i) +
                                    "]는 text(문자열)와 x, y, w, h(숫자)를 가진 객체여야 합니다.");
        }
        lines.push_back({*text->stringValue(), *x->numberValue(), *y->numberValue(), *w->numberValue(),
                         *h->numberValue()});
        if (const JSONValue* words = item.get("words"); words && !words->isNull())
            lines.back().words = decodeWords(*words, lines.back().text, std::string(name) + "[" + std::to_string(i) + "].words");
    }
    return lines;
}

}  // namespace Redactor

}  // namespace yelto
