#include "table/table_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "core/ascii.h"
#include "core/strings.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::array<std::string_view, 11> kTypeNames = {"integer", "number", "currency", "percent", "date", "datetime",
                                                         "boolean", "email",  "phone",    "text",    "empty"};

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!ASCII::isDigit(c)) return false;
    return true;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

char32_t firstCodePoint(std::string_view s) {
    std::size_t pos = 0;
    return Unicode::decodeNext(s, pos);
}

char32_t lastCodePoint(std::string_view s) {
    std::size_t begin = s.size() - 1;
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
    std::size_t pos = begin;
    return Unicode::decodeNext(s, pos);
}

std::size_t characterCount(std::string_view s) {
    return Unicode::isASCII(s) ? s.size() : Unicode::graphemeCount(s);
}

std::string_view characterPrefix(std::string_view s, std::size_t n) {
    if (Unicode::isASCII(s)) return s.substr(0, std::min(n, s.size()));
    // A cluster takes at least one byte, so the first 64 bytes per wanted character are enough.
    return Unicode::graphemePrefix(s.substr(0, std::min(s.size(), n * 64)), n);
}

bool hasFullWidthDigit(std::string_view s) {
    // U+FF10..U+FF19 are EF BC 90..99.
    for (std::size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBC &&
            static_cast<unsigned char>(s[i + 2]) >= 0x90 && static_cast<unsigned char>(s[i + 2]) <= 0x99)
            return true;
    return false;
}

// The full-width won sign U+FFE6 (EF BF A6): the only won sign CP949 can encode, so the one
// Korean spreadsheet exports in CP949 carry.
bool hasFullWidthWon(std::string_view s) { return contains(s, "￦"); }

constexpr std::array<std::string_view, 4> kCurrencySigns = {"₩", "$", "€", "£"};

bool dropCurrencyPrefix(std::string_view& t) {
    for (std::string_view sign : kCurrencySigns)
        if (t.starts_with(sign)) {
            t.remove_prefix(sign.size());
            return true;
        }
    return false;
}

// Digits with "," and "." read as grouping and decimal marks; nothing when the groups are off.
std::optional<std::string> ungrouped(std::string_view t) {
    const bool hasPoint = contains(t, ".");
    char d, g;
    if (!hasPoint) {
        const std::size_t last = t.rfind(',');
        const std::size_t commas = static_cast<std::size_t>(std::count(t.begin(), t.end(), ','));
        if (t.size() - last - 1 == 3 || commas > 1) d = '.', g = ',';
        else d = ',', g = '.';
    } else {
        d = t.rfind(',') > t.rfind('.') ? ',' : '.';
        g = d == ',' ? '.' : ',';
    }
    const std::size_t mark = t.find(d);
    std::string_view integerPart = t.substr(0, mark);
    std::optional<std::string_view> fractionPart;
    if (mark != std::string_view::npos) {
        fractionPart = t.substr(mark + 1);
        if (contains(*fractionPart, std::string_view(&d, 1))) return std::nullopt;
    }
    std::string out;
    std::size_t groups = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = integerPart.find(g, start);
        const std::string_view group = integerPart.substr(start, end == std::string_view::npos ? end : end - start);
        if (groups == 0 ? !allDigits(group) : (group.size() != 3 || !allDigits(group))) return std::nullopt;
        out += group;
        ++groups;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (groups > 1) {
        const std::size_t firstEnd = integerPart.find(g);
        if (firstEnd > 3) return std::nullopt;
    }
    if (fractionPart) {
        if (!allDigits(*fractionPart)) return std::nullopt;
        out += '.';
        out += *fractionPart;
    }
    return out;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

std::string isoText(long year, long month, long day) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04ld-%02ld-%02ld", year, month, day);
    return buffer;
}

std::optional<int> monthName(std::string_view piece) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = Unicode::toLower(piece);
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (lower == kMonths[i]) return static_cast<int>(i) + 1;
    return std::nullopt;
}

bool isPhonePrefix(std::string_view p) {
    static constexpr std::array<std::string_view, 24> kPrefixes = {
        "02",  "010", "011", "016", "017", "018", "019", "031", "032", "033", "041", "042",
        "043", "044", "051", "052", "053", "054", "055", "061", "062", "063", "064", "070"};
    for (std::string_view prefix : kPrefixes)
        if (p == prefix) return true;
    return false;
}

bool isEmail(std::string_view s) {
    const std::size_t at = s.find('@');
    if (at == std::string_view::npos || s.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
    if (local.empty() || !contains(domain, ".") || domain.front() == '.' || domain.back() == '.') return false;
    bool space = false;
    Unicode::forEachCodePoint(s, [&](char32_t cp, std::size_t, std::size_t) { space = space || Unicode::isWhitespace(cp); });
    return !space;
}

}  // namespace

std::string_view columnTypeName(ColumnType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

std::optional<ColumnType> columnTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name) return static_cast<ColumnType>(i);
    return std::nullopt;
}

namespace TableKit {

std::optional<std::int64_t> integer64(std::string_view text) { return Strings::parseInteger(text); }

std::optional<Decimal> numeric(std::string_view input, bool fraction) {
    if (auto whole = integer64(input)) return Decimal::fromInteger(*whole);
    if (input.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(input.front());
    if (lead < 0x80) {
        if (!ASCII::isDigit(static_cast<char>(lead)) && lead != '(' && lead != '-' && lead != '.' &&
            lead != '$')
            return std::nullopt;
    } else {
        const char32_t cp = firstCodePoint(input);
        if (!Unicode::isNumber(cp) && cp != U'₩' && cp != U'\uFFE6' && cp != U'€' && cp != U'£')
            return std::nullopt;
    }
    std::string folded;
    std::string_view t = input;
    if (hasFullWidthDigit(t) || hasFullWidthWon(t)) {
        folded = Unicode::foldWidth(t);
        t = folded;
    }
    bool negative = false;
    int power = 0;
    if (t.ends_with('%')) {
        if (!fraction) return std::nullopt;
        t.remove_suffix(1);
        power = -2;
    }
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        negative = !negative;
        t = stripped(t.substr(1, t.size() - 2));
    } else if (t.ends_with('-')) {
        negative = !negative;
        t.remove_suffix(1);
    }
    static constexpr std::array<std::pair<std::string_view, int>, 8> kUnits = {
        {{"만원", 4}, {"억원", 8}, {"억", 8}, {"원", 0}, {"₩", 0}, {"$", 0}, {"€", 0}, {"£", 0}}};
    for (const auto& [unit, unitPower] : kUnits)
        if (t.ends_with(unit)) {
            power += unitPower;
            t = stripped(t.substr(0, t.size() - unit.size()));
            break;
        }
    if (t.starts_with('-') && !negative) {
        negative = true;
        t.remove_prefix(1);
    }
    if (dropCurrencyPrefix(t)) {
        t = stripped(t);
        if (t.starts_with('-') && !negative) {
            negative = true;
            t.remove_prefix(1);
        }
    }
    std::string joined;
    if (contains(t, ",")) {
        bool plain = true;
        for (char c : t) plain = plain && (ASCII::isDigit(c) || c == ',' || c == '.');
        if (plain) {
            auto digits = ungrouped(t);
            if (!digits) return std::nullopt;
            joined = std::move(*digits);
            t = joined;
        }
    }
    if (t.size() > 38) return std::nullopt;
    if (std::count(t.begin(), t.end(), '.') > 1 || t.ends_with('.')) return std::nullopt;
    if (t.starts_with('+')) return std::nullopt;
    auto value = Decimal::parse(t);
    if (!value) return std::nullopt;
    Decimal result = value->scaledByPowerOfTen(power);
    if (negative) result = result.negated();
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<std::string_view> booleanValue(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    if (Unicode::isASCII(text)) {
        // Lower-cased in place: no ASCII word here is longer than five letters.
        if (text.size() > 5) return std::nullopt;
        char buffer[5];
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        const std::string_view lower(buffer, text.size());
        for (std::string_view word : {"true", "y", "yes", "o", "1"})
            if (lower == word) return "true";
        for (std::string_view word : {"false", "n", "no", "x", "0"})
            if (lower == word) return "false";
        return std::nullopt;
    }
    if (static_cast<unsigned char>(text.front()) >= 0xE4) {
        // Led by a code point above U+4000, which lower-cases to an ASCII word never: Hangul
        // has no case, so only the two Korean words themselves match.
        if (text == "예") return "true";
        if (text == "아니오") return "false";
        return std::nullopt;
    }
    const std::string lower = Unicode::toLower(text);
    for (std::string_view word : {"true", "y", "yes", "예", "o", "1"})
        if (lower == word) return "true";
    for (std::string_view word : {"false", "n", "no", "아니오", "x", "0"})
        if (lower == word) return "false";
    return std::nullopt;
}

std::optional<std::string> phone(std::string_view text) {
    if (!text.starts_with('0') && !text.starts_with("+82")) return std::nullopt;
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.') digits += c;
    if (digits.starts_with("+82")) digits.replace(0, 3, "0");
    if (!allDigits(digits)) return std::nullopt;
    const std::size_t prefixLength = digits.starts_with("02") ? 2 : 3;
    if (digits.size() < prefixLength) return std::nullopt;
    const std::string_view all = digits;
    const std::string_view prefix = all.substr(0, prefixLength);
    if (!isPhonePrefix(prefix)) return std::nullopt;
    const std::string_view rest = all.substr(prefixLength);
    if (rest.size() != 7 && rest.size() != 8) return std::nullopt;
    std::string out(prefix);
    out += '-';
    out += rest.substr(0, rest.size() - 4);
    out += '-';
    out += rest.substr(rest.size() - 4);
    return out;
}

std::optional<std::string> isoDate(std::string_view s) {
    if (s.size() < 6 || s.size() > 32) return std::nullopt;
    const char32_t first = firstCodePoint(s), last = lastCodePoint(s);
    if (!Unicode::isNumber(first) && !Unicode::isLetter(first)) return std::nullopt;
    // Korean spreadsheets write dates as "2024. 3. 5.", with a full stop after the day too.
    const bool dayStop = last == U'.' && ASCII::isDigit(s[s.size() - 2]);
    if (!Unicode::isNumber(last) && last != U'일' && !dayStop) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0, i = 0;
    auto cut = [&](std::size_t end, std::size_t width) {
        if (end > start) pieces.push_back(s.substr(start, end - start));
        start = end + width;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '.' || c == '/' || c == '-' || c == ' ' || c == ',') {
            cut(i, 1);
            ++i;
        } else if (s.substr(i, 3) == "년" || s.substr(i, 3) == "월" || s.substr(i, 3) == "일") {
            cut(i, 3);
            i += 3;
        } else {
            ++i;
        }
    }
    cut(s.size(), 0);
    if (pieces.size() != 3) return std::nullopt;
    const auto n0 = integer64(pieces[0]), n1 = integer64(pieces[1]), n2 = integer64(pieces[2]);
    long year, month, day;
    if (n0 && n1 && n2) {
        if (contains(s, ",")) return std::nullopt;
        if (!contains(s, "/") && !contains(s, "-") && !contains(s, ".") && !contains(s, "년")) return std::nullopt;
        const std::size_t l0 = pieces[0].size(), l2 = pieces[2].size();
        if (l0 == 4 || (l0 == 2 && l2 <= 2)) {
            year = static_cast<long>(*n0) + (l0 == 2 ? 2000 : 0);
            month = static_cast<long>(*n1);
            day = static_cast<long>(*n2);
        } else {
            if (l2 != 4) return std::nullopt;
            year = static_cast<long>(*n2);
            if (*n0 <= 12) month = static_cast<long>(*n0), day = static_cast<long>(*n1);
            else day = static_cast<long>(*n0), month = static_cast<long>(*n1);
        }
    } else if (n2 && n1 && monthName(pieces[0])) {
        year = static_cast<long>(*n2), month = *monthName(pieces[0]), day = static_cast<long>(*n1);
    } else if (n2 && n0 && monthName(pieces[1])) {
        year = static_cast<long>(*n2), month = *monthName(pieces[1]), day = static_cast<long>(*n0);
    } else {
        return std::nullopt;
    }
    if (year < 1000 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > daysInMonth(static_cast<int>(year), static_cast<int>(month))) return std::nullopt;
    return isoText(year, month, day);
}

std::string excelDate(std::int64_t serial) {
    // Days from 1970-01-01 of 1899-12-30 is -25569; civil date from a day number (Hinnant).
    const std::int64_t z = serial + (serial < 60 ? 1 : 0) - 25569 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return isoText(static_cast<long>(year), static_cast<long>(month), static_cast<long>(day));
}

ColumnType classify(std::string_view s) {
    // Every phone number written in digits alone begins with 0.
    if (allDigits(s)) return s.front() == '0' && phone(s) ? ColumnType::phone : ColumnType::integer;
    if (integer64(s)) return ColumnType::integer;
    if (booleanValue(s)) return ColumnType::boolean;
    if (phone(s)) return ColumnType::phone;
    if (isEmail(s)) return ColumnType::email;
    if (isoDate(s)) return ColumnType::date;
    if (contains(s, ":") && characterCount(s) > 15 && isoDate(characterPrefix(s, 10))) return ColumnType::datetime;
    if (!numeric(s, true)) return ColumnType::text;
    if (s.ends_with('%')) return ColumnType::percent;
    for (std::string_view unit : {"만원", "억원", "억", "원", "₩", "￦", "$", "€", "£"})
        if (contains(s, unit)) return ColumnType::currency;
    return ColumnType::number;
}

bool booleanHeader(std::string_view name) {
    const std::string lower = Unicode::toLower(name);
    if (lower.starts_with("is_") || contains(lower, "여부")) return true;
    for (std::string_view word : {"active", "bool", "boolean", "flag", "enabled", "활성"})
        if (lower == word) return true;
    return false;
}

namespace {

struct OwnedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct ColumnTypeVote::Tally {
    static constexpr std::size_t kMemoEntries = 2048;
    std::array<std::size_t, kTypeNames.size()> counts{};
    std::size_t n = 0, zeroOne = 0;
    bool leadingZero = false;  // a digits-only cell such as "06236": the column is a code
    std::unordered_map<std::string, ColumnType, OwnedHash, std::equal_to<>> memo;

    void add(std::string_view cell) {
        if (cell.empty()) return;
        ++n;
        if (cell == "0" || cell == "1") ++zeroOne;
        if (!leadingZero && cell.size() > 1 && cell.front() == '0' && allDigits(cell)) leadingZero = true;
        ColumnType type;
        // Digits not led by 0 are never a phone number: an integer, without the memo.
        if (cell.front() != '0' && allDigits(cell)) {
            type = ColumnType::integer;
        } else if (auto it = memo.find(cell); it != memo.end()) {
            type = it->second;
        } else {
            type = classify(cell);
            if (memo.size() < kMemoEntries) memo.emplace(std::string(cell), type);
        }
        ++counts[static_cast<std::size_t>(type)];
    }

    ColumnType type(std::string_view name) const {
        if (n == 0) return ColumnType::empty;
        std::array<std::size_t, kTypeNames.size()> c = counts;
        auto count = [&](ColumnType t) -> std::size_t& { return c[static_cast<std::size_t>(t)]; };
        if (count(ColumnType::boolean) > 0 || booleanHeader(name)) {
            count(ColumnType::integer) -= zeroOne;
            count(ColumnType::boolean) += zeroOne;
        }
        std::optional<ColumnType> chosen;
        for (std::size_t t = 0; t < c.size() && !chosen; ++t)
            if (5 * c[t] >= 4 * n) chosen = static_cast<ColumnType>(t);
        if (!chosen)
            chosen = 5 * (count(ColumnType::integer) + count(ColumnType::number)) >= 4 * n ? ColumnType::number
                                                                                          : ColumnType::text;
        // Postcodes, business numbers and IDs keep their zeros: written as numbers they lose them.
        const bool numeric = *chosen == ColumnType::integer || *chosen == ColumnType::number ||
                             *chosen == ColumnType::currency || *chosen == ColumnType::percent;
        if (numeric && leadingZero) chosen = ColumnType::text;
        return *chosen;
    }
};

ColumnTypeVote::ColumnTypeVote(std::size_t width) : tallies_(width) {}
ColumnTypeVote::~ColumnTypeVote() = default;
ColumnTypeVote::ColumnTypeVote(ColumnTypeVote&&) noexcept = default;
ColumnTypeVote& ColumnTypeVote::operator=(ColumnTypeVote&&) noexcept = default;

void ColumnTypeVote::add(const TableRow& row) {
    const std::size_t width = std::min(row.size(), tallies_.size());
    for (std::size_t column = 0; column < width; ++column) tallies_[column].add(stripped(row[column]));
}

std::vector<ColumnType> ColumnTypeVote::types(const std::vector<std::string>& header) const {
    std::vector<ColumnType> out;
    out.reserve(tallies_.size());
    for (std::size_t column = 0; column < tallies_.size(); ++column)
        out.push_back(tallies_[column].type(column < header.size() ? std::string_view(header[column]) : ""));
    return out;
}

std::vector<ColumnType> inferTypes(const Table& table) {
    // The rows are read once, each row's cells in turn, every column with its own memo.
    ColumnTypeVote vote(table.header.size());
    for (const TableRow& row : table.rows) vote.add(row);
    return vote.types(table.header);
}

}  // namespace TableKit

}  // namespace yelto
