#include "ledger/receipt_fields.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "core/strings.h"
#include "ledger/receipt_patterns.h"
#include "text/unicode.h"

namespace yelto::ReceiptLedger::Fields {

namespace {

constexpr RegexFlags kFlags = RegexFlags::CaseInsensitive | RegexFlags::Multiline;
// A receipt line that makes one pattern work this long is hostile: the match counts as none.
constexpr RegexLimits kLimits{100, 8 * 1024 * 1024};

struct Compiled {
    std::vector<Regex> patterns;
    std::vector<Regex> categories;
    std::size_t supply = 0, tax = 0, paid = 0, due = 0;  // group numbers in `amounts`

    Compiled() {
        patterns.reserve(kPatternCount);
        for (std::string_view text : kPatternTexts) patterns.emplace_back(text, kFlags, kLimits);
        categories.reserve(kCategoryCount);
        for (const CategoryRow& row : kCategoryRows) {
            std::string text(row.korean);
            text += "|(?<![a-z])(?:";
            text += row.english;
            text += ")(?![a-z])";
            categories.emplace_back(text, kFlags, kLimits);
        }
        const Regex& amounts = patterns[static_cast<std::size_t>(Pattern::amounts)];
        supply = amounts.groupNumber("supply").value_or(0);
        tax = amounts.groupNumber("tax").value_or(0);
        paid = amounts.groupNumber("paid").value_or(0);
        due = amounts.groupNumber("due").value_or(0);
    }
};

const Compiled& compiled() {
    static const Compiled instance;
    return instance;
}

bool tookPart(const RegexMatch& match, std::size_t group) {
    return group >= 1 && group <= match.groups.size() && match.groups[group - 1].has_value();
}

bool isLineBreak(char32_t cp) {
    return cp == U'\n' || cp == U'\v' || cp == U'\f' || cp == U'\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

std::string upper(std::string_view text) {
    if (!Unicode::isASCII(text)) return Unicode::toUpper(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool validDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= last;
}

std::string twoDigits(std::int64_t value) {
    std::string out = std::to_string(value);
    if (out.size() < 2) out.insert(0, 2 - out.size(), '0');
    return out;
}

std::int64_t valueOr0(std::string_view text) { return Strings::parseInteger(text).value_or(0); }

}  // namespace

const Regex& pattern(Pattern which) { return compiled().patterns[static_cast<std::size_t>(which)]; }

std::optional<std::vector<std::string>> capturesIn(Pattern which, const RegexSubject& subject,
                                                   RegexStatus* status) {
    const RegexFirst first = pattern(which).findFirst(subject);
    if (status) *status = first.status;
    if (first.status != RegexStatus::Complete || !first.match) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(first.match->groups.size() + 1);
    out.push_back(subject.slice(first.match->range));
    for (const auto& group : first.match->groups) out.push_back(group ? subject.slice(*group) : std::string());
    return out;
}

std::optional<std::vector<std::string>> captures(Pattern which, std::string_view text, RegexStatus* status) {
    return capturesIn(which, RegexSubject(text), status);
}

bool matches(Pattern which, const RegexSubject& subject, RegexStatus* status) {
    const std::optional<bool> found = pattern(which).contains(subject);
    if (status) *status = found ? RegexStatus::Complete : RegexStatus::TimedOut;
    return found.value_or(false);
}

std::string digits(std::string_view text) {
    const std::string upperText = upper(text);
    std::string out;
    out.reserve(upperText.size());
    for (char c : upperText) {
        if (c == 'O') {
            out.push_back('0');
        } else if (c == 'I' || c == 'L') {
            out.push_back('1');
        } else if (c >= '0' && c <= '9') {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<Decimal> decimal(std::string_view text) {
    if (text.size() > 32 && Unicode::graphemePrefix(text, 32).size() < text.size()) return std::nullopt;
    bool numeric = false;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (Unicode::isNumber(cp)) numeric = true;
    });
    const std::size_t separator = text.find_last_of(".,");
    if (!numeric && separator == std::string_view::npos) return std::nullopt;
    std::string number = digits(text);
    if (separator != std::string_view::npos) {
        const std::size_t after = digits(text.substr(separator + 1)).size();
        if (after <= 2) number.insert(number.size() - after, 1, '.');
    }
    if (!text.empty() && text[0] == '-') number.insert(0, 1, '-');
    return Decimal::parse(number);
}

namespace {

// Which order the text's day-month-year dates print: day first when one of them starts above 12,
// month first when one's middle is; none when no date says, or they disagree.
std::optional<bool> dayFirstOrder(const RegexSubject& subject) {
    bool dayFirst = false, monthFirst = false;
    for (const RegexMatch& m : pattern(Pattern::numericDate).findAll(subject).matches) {
        if (m.groups.size() < 3 || !m.groups[0] || !m.groups[1] || !m.groups[2]) continue;
        const std::string year = digits(subject.slice(*m.groups[2]));
        if (year.size() != 4 || digits(subject.slice(*m.groups[0])).size() == 4) continue;
        const std::int64_t a = valueOr0(digits(subject.slice(*m.groups[0]))), b = valueOr0(digits(subject.slice(*m.groups[1])));
        if (a > 12 && b <= 12) dayFirst = true;
        if (b > 12 && a <= 12) monthFirst = true;
    }
    if (dayFirst == monthFirst) return std::nullopt;
    return dayFirst;
}

}  // namespace

std::optional<std::string> readDate(std::string_view text, std::int64_t year, std::vector<std::string>& warnings) {
    const RegexSubject subject(text);
    std::int64_t y = 0, m = 0, d = 0;
    bool found = false;
    if (auto date = capturesIn(Pattern::numericDate, subject, nullptr)) {
        std::vector<std::string> parts;
        for (std::size_t g = 1; g < date->size(); ++g)
            if (!(*date)[g].empty()) parts.push_back(digits((*date)[g]));
        if (parts.size() == 3) {
            const std::int64_t k1 = valueOr0(parts[0]), k2 = valueOr0(parts[1]), k3 = valueOr0(parts[2]);
            if (parts[2].size() == 4) {
                y = k3;
                if (k1 <= 12 && k2 <= 12 && k1 != k2) {
                    // 06/03/2018 is 6 March or June 3: the receipt's other dates say which order
                    // it prints, else it reads month first as before; either way the reading is
                    // named for a check.
                    const bool dayFirst = dayFirstOrder(subject).value_or(false);
                    warnings.push_back("날짜의 일·월 순서 확인 필요: " + (*date)[0]);
                    m = dayFirst ? k2 : k1;
                    d = dayFirst ? k1 : k2;
                } else {
                    m = k1 < 13 ? k1 : k2;
                    d = k1 < 13 ? k2 : k1;
                }
            } else {
                y = parts[0].size() == 2 ? k1 + 2000 : k1;
                m = k2;
                d = k3;
            }
            found = true;
        }
    } else if (auto english = capturesIn(Pattern::englishDate, subject, nullptr)) {
        static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
        const std::string month = Unicode::toLower((*english)[2]);
        const auto at = std::find(kMonths.begin(), kMonths.end(), month);
        m = at == kMonths.end() ? 0 : (at - kMonths.begin()) + 1;
        d = valueOr0((*english)[1] + (*english)[3]);
        y = valueOr0((*english)[4]);
        found = true;
    } else if (auto shortDate = capturesIn(Pattern::shortDate, subject, nullptr)) {
        m = valueOr0(digits((*shortDate)[1]));
        d = valueOr0(digits((*shortDate)[2]));
        y = year;
        warnings.push_back("연도 추정: " + std::to_string(year));
        found = true;
    }
    if (!found || !validDate(y, m, d)) return std::nullopt;
    std::string out = std::to_string(y);
    out.insert(0, 4 - std::min<std::size_t>(4, out.size()), '0');
    return out + "-" + twoDigits(m) + "-" + twoDigits(d);
}

std::optional<std::string> readTime(std::string_view text) {
    const auto clock = captures(Pattern::clock, text);
    if (!clock) return std::nullopt;
    std::optional<std::int64_t> hour = Strings::parseInteger(digits((*clock)[2]));
    const std::optional<std::int64_t> minute = Strings::parseInteger(digits((*clock)[3]));
    if (!hour || !minute) return std::nullopt;
    const std::int64_t second = valueOr0(digits((*clock)[4]));
    const std::string marker = upper((*clock)[1] + (*clock)[5]);
    if (!marker.empty()) {
        if (*hour < 1 || *hour > 12) return std::nullopt;
        const std::int64_t base = marker == "PM" || marker == "오후" ? 12 : 0;
        *hour = base + (*hour == 12 ? 0 : *hour);
    }
    if (*hour > 23 || *minute > 59 || second > 59) return std::nullopt;
    return twoDigits(*hour) + ":" + twoDigits(*minute) + ":" + twoDigits(second);
}

// The amounts of a text on which the whole scan hit its limit (one long line, such as an e-mail
// receipt pasted as one line of markup, can spend it alone): its lines in windows of at most
// kWindowUnits units, each scanned with the limits afresh. A window that a limit stopped counts
// as no match at all, its earlier matches included; the others keep theirs, in text order.
RegexScan amountsByWindows(const RegexSubject& subject) {
    constexpr std::size_t kWindowUnits = 4096;
    const std::u16string& units = subject.units();
    const auto lineEnd = [&](std::size_t from) {
        const std::size_t at = units.find(u'\n', from);
        return at == std::u16string::npos ? units.size() : at + 1;
    };
    std::vector<RegexRange> windows;
    for (std::size_t start = 0; start < units.size();) {
        std::size_t end = lineEnd(start);
        while (end < units.size()) {
            const std::size_t next = lineEnd(end);
            if (next - start > kWindowUnits) break;
            end = next;
        }
        windows.push_back({start, end});
        start = end;
    }
    RegexScan out;
    for (const RegexRange& window : windows) {
        RegexScan part = pattern(Pattern::amounts).findInWindows(subject, std::span(&window, 1));
        if (!part.complete()) {
            out.status = part.status;
            continue;
        }
        for (RegexMatch& match : part.matches) out.matches.push_back(std::move(match));
    }
    return out;
}

Amounts readAmountsIn(const RegexSubject& subject) {
    const Compiled& c = compiled();
    RegexScan scan = pattern(Pattern::amounts).findAll(subject);
    if (!scan.complete()) scan = amountsByWindows(subject);
    Amounts out;
    out.status = scan.status;
    int level = 0;
    for (const RegexMatch& match : scan.matches) {
        if (match.groups.empty() || !match.groups.back()) continue;
        const std::optional<Decimal> number = decimal(subject.slice(*match.groups.back()));
        if (!number) continue;
        if (tookPart(match, c.supply)) {
            out.supply = number;
        } else if (tookPart(match, c.tax)) {
            out.vat = number;
        } else if (tookPart(match, c.paid)) {
            out.total = number;
            level = 3;
        } else if (tookPart(match, c.due)) {
            if (level < 3) {
                out.total = number;
                level = 2;
            }
        } else if (level < 2) {
            out.total = number;
            level = 1;
        }
    }
    return out;
}

Amounts readAmounts(std::string_view text) { return readAmountsIn(RegexSubject(text)); }

std::string category(std::string_view text, const std::optional<std::string>& store, const Rules& rules) {
    const std::string lowerText = Unicode::toLower(text);
    if (!rules.empty()) {
        struct Keyword {
            std::size_t length;
            std::string_view text;
            std::string_view category;
        };
        std::vector<Keyword> keywords;
        keywords.reserve(rules.size());
        for (const auto& [keyword, name] : rules)
            if (!keyword.empty()) keywords.push_back({Unicode::graphemeCount(keyword), keyword, name});
        std::sort(keywords.begin(), keywords.end(), [](const Keyword& a, const Keyword& b) {
            return a.length != b.length ? a.length > b.length : a.text < b.text;
        });
        for (const Keyword& keyword : keywords)
            if (lowerText.find(Unicode::toLower(keyword.text)) != std::string::npos) return std::string(keyword.category);
    }
    const auto& rows = compiled().categories;
    if (store) {
        const RegexSubject subject(Unicode::toLower(*store));
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].contains(subject).value_or(false)) return std::string(kCategoryRows[i].name);
    }
    const RegexSubject subject(lowerText);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contains(subject).value_or(false)) return std::string(kCategoryRows[i].name);
    return "기타";
}

namespace {

// A volume such as "1L", "1.5l" or "IL" (the recogniser's "1L"): digits with a litre mark, which
// the digit reading would take for "11" or "1.51". It belongs to the item's name.
bool isLitres(std::string_view token) {
    if (token.size() < 2 || (token.back() != 'L' && token.back() != 'l')) return false;
    token.remove_suffix(1);
    const std::size_t dot = token.find('.');
    const auto plainDigits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == 'I' || c == 'O' || c == 'o';
        });
    };
    if (dot == std::string_view::npos) return plainDigits(token);
    return plainDigits(token.substr(0, dot)) && plainDigits(token.substr(dot + 1));
}

// Name, quantity and amount; the unit price is the amount per piece. The amount must read as
// money (100 or more, or written with a separator), so a line such as "테이블 3 12" is no item.
std::optional<Item> pairItem(const RegexSubject& subject) {
    RegexStatus status = RegexStatus::Complete;
    if (matches(Pattern::heading, subject, &status) || status != RegexStatus::Complete) return std::nullopt;
    const auto row = capturesIn(Pattern::itemPair, subject, nullptr);
    if (!row) return std::nullopt;
    const std::optional<std::int64_t> qty = Strings::parseInteger((*row)[2]);
    const std::optional<Decimal> amount = decimal((*row)[3]);
    if (!qty || *qty <= 0 || !amount) return std::nullopt;
    const bool separated = (*row)[3].find_first_of(".,") != std::string::npos;
    if (!separated && *amount < Decimal::fromInteger(100)) return std::nullopt;
    return Item{Unicode::nfkc((*row)[1]), *qty, amount->dividedBy(Decimal::fromInteger(*qty), 2), *amount};
}

}  // namespace

std::vector<Item> readItems(const std::vector<std::string>& lines) {
    std::vector<Item> items;
    bool priceFirst = false;
    for (const std::string& line : lines) {
        const RegexSubject subject(line);
        if (line.find("단가") != std::string::npos || Unicode::toLower(line).find("price") != std::string::npos)
            priceFirst = matches(Pattern::priceHeader, subject, nullptr);
        // A check that a limit stopped cannot clear the line, so it is no item.
        RegexStatus amountsStatus = RegexStatus::Complete, cardStatus = RegexStatus::Complete;
        if (matches(Pattern::amounts, subject, &amountsStatus) || amountsStatus != RegexStatus::Complete) continue;
        if (matches(Pattern::card, subject, &cardStatus) || cardStatus != RegexStatus::Complete) continue;
        const auto row = capturesIn(Pattern::itemRow, subject, nullptr);
        if (!row || isLitres((*row)[2])) {
            if (auto item = pairItem(subject)) items.push_back(std::move(*item));
            continue;
        }
        const auto a = decimal((*row)[2]), b = decimal((*row)[3]), c = decimal((*row)[4]);
        if (!a || !b || !c) continue;
        Decimal quantity, unitPrice;
        if (priceFirst || (*a > Decimal::fromInteger(999) && *b < Decimal::fromInteger(100))) {
            unitPrice = *a;
            quantity = *b;
        } else {
            quantity = *a;
            unitPrice = *b;
        }
        const std::optional<std::int64_t> qty = Strings::parseInteger(quantity.toString());
        if (!qty || *qty <= 0 || *qty > 99999) continue;
        // Full-width and compatibility forms ("1Ｌ", "㎖") read as their plain letters.
        items.push_back({Unicode::nfkc((*row)[1]), *qty, unitPrice, *c});
    }
    return items;
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::string line;
    bool pendingSpace = false;
    const auto flush = [&] {
        if (!line.empty()) out.push_back(std::move(line));
        line.clear();
        pendingSpace = false;
    };
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t, std::size_t) {
        if (isLineBreak(cp)) {
            flush();
        } else if (Unicode::isWhitespace(cp)) {
            pendingSpace = !line.empty();
        } else {
            if (pendingSpace) line.push_back(' ');
            pendingSpace = false;
            Unicode::appendUTF8(line, cp);
        }
    });
    flush();
    return out;
}

}  // namespace yelto::ReceiptLedger::Fields
