#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/strings.h"
#include "text/unicode.h"
#include "transform/example_synth.h"

namespace yelto {

namespace {

char32_t firstScalar(std::string_view character) {
    std::size_t pos = 0;
    return Unicode::decodeNext(character, pos);
}

bool isAllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Small digit texts only: callers check the length first.
int digitsValue(std::string_view s) {
    return static_cast<int>(Strings::parseInteger(s, Strings::Sign::refused).value_or(0));
}

std::string padded(int value, std::size_t width) {
    std::string s = std::to_string(value);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

}  // namespace

bool operator==(const SynthTokenKind& a, const SynthTokenKind& b) {
    return a.kind == b.kind && (a.text == b.text || Unicode::nfcEqual(a.text, b.text));
}

bool operator==(const SynthPosition& a, const SynthPosition& b) {
    if (a.kind != b.kind || a.n != b.n) return false;
    return !a.isToken() || a.token == b.token;
}

bool operator==(const SynthAtom& a, const SynthAtom& b) {
    using K = SynthAtom::Kind;
    if (a.kind != b.kind) return false;
    const auto sameText = [&] { return a.text == b.text || Unicode::nfcEqual(a.text, b.text); };
    switch (a.kind) {
        case K::constant: return sameText();
        case K::column: return a.column == b.column && a.caseChange == b.caseChange;
        case K::joinColumns: return a.columns == b.columns && a.caseChange == b.caseChange && sameText();
        case K::split:
            return a.column == b.column && a.index == b.index && a.firstChars == b.firstChars &&
                   a.caseChange == b.caseChange && sameText();
        case K::substring:
            return a.column == b.column && a.start == b.start && a.end == b.end && a.caseChange == b.caseChange;
        case K::numberFormat: return a.column == b.column && a.format == b.format;
        case K::dateFormat: return a.column == b.column && a.target == b.target;
        case K::digits: return a.column == b.column;
    }
    return false;
}

std::string SynthTokenKind::koreanLabel() const {
    switch (kind) {
        case Kind::digits: return "숫자";
        case Kind::letters: return "문자";
        case Kind::upper: return "대문자";
        case Kind::lower: return "소문자";
        case Kind::whitespace: return "공백";
        case Kind::punctuation: return "구두점";
        case Kind::literal: return "'" + text + "'";
    }
    return {};
}

namespace SynthCase {

std::string_view rawValue(SynthCaseTransform c) {
    switch (c) {
        case SynthCaseTransform::upper: return "upper";
        case SynthCaseTransform::lower: return "lower";
        case SynthCaseTransform::title: return "title";
    }
    return {};
}

std::optional<SynthCaseTransform> fromRawValue(std::string_view raw) {
    for (auto c : {SynthCaseTransform::upper, SynthCaseTransform::lower, SynthCaseTransform::title})
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

std::string_view koreanLabel(SynthCaseTransform c) {
    switch (c) {
        case SynthCaseTransform::upper: return "대문자";
        case SynthCaseTransform::lower: return "소문자";
        case SynthCaseTransform::title: return "첫 글자 대문자";
    }
    return {};
}

std::string apply(SynthCaseTransform c, std::string_view text) {
    switch (c) {
        case SynthCaseTransform::upper: return Unicode::toUpper(text);
        case SynthCaseTransform::lower: return Unicode::toLower(text);
        case SynthCaseTransform::title: break;
    }
    std::string out;
    out.reserve(text.size());
    bool wordStart = true;
    const SynthChars chars(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view ch = chars.at(i);
        const bool letter = Unicode::isLetter(firstScalar(ch));
        if (letter) out += wordStart ? Unicode::toUpper(ch) : Unicode::toLower(ch);
        else out += ch;
        wordStart = !letter;
    }
    return out;
}

}  // namespace SynthCase

std::string SynthNumberFormat::koreanLabel() const {
    std::vector<std::string> parts;
    if (thousandSeparator) parts.emplace_back("천 단위 쉼표");
    if (zeroPadWidth) parts.push_back("0 채우기 " + std::to_string(*zeroPadWidth) + "자리");
    if (decimals) parts.push_back("소수점 " + std::to_string(*decimals) + "자리");
    if (parts.empty()) parts.emplace_back("기본 숫자");
    if (fromAmount) parts.insert(parts.begin(), "금액·단위에서 숫자만");
    std::string out = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) out += "·" + parts[i];
    return out;
}

namespace SynthDate {

std::string_view rawValue(SynthDateFormat f) {
    static constexpr std::array<std::string_view, 6> names = {"isoDash",  "dot",    "slashUS",
                                                              "slashISO", "korean", "koreanPadded"};
    return names[static_cast<std::size_t>(f)];
}

std::optional<SynthDateFormat> fromRawValue(std::string_view raw) {
    for (SynthDateFormat f : allCases)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

std::string_view koreanLabel(SynthDateFormat f) {
    static constexpr std::array<std::string_view, 6> labels = {"yyyy-mm-dd", "yyyy.mm.dd",    "mm/dd/yyyy",
                                                               "yyyy/mm/dd", "yyyy년 M월 d일", "yyyy년 MM월 dd일"};
    return labels[static_cast<std::size_t>(f)];
}

}  // namespace SynthDate

SynthAtom SynthAtom::constant(std::string t) {
    SynthAtom a;
    a.kind = Kind::constant;
    a.text = std::move(t);
    return a;
}

SynthAtom SynthAtom::columnAtom(int col, std::optional<SynthCaseTransform> c) {
    SynthAtom a;
    a.kind = Kind::column;
    a.column = col;
    a.caseChange = c;
    return a;
}

SynthAtom SynthAtom::join(std::vector<int> cols, std::string separator, std::optional<SynthCaseTransform> c) {
    SynthAtom a;
    a.kind = Kind::joinColumns;
    a.columns = std::move(cols);
    a.text = std::move(separator);
    a.caseChange = c;
    return a;
}

SynthAtom SynthAtom::splitAtom(int col, std::string delimiter, std::int64_t index,
                               std::optional<std::int64_t> firstChars, std::optional<SynthCaseTransform> c) {
    SynthAtom a;
    a.kind = Kind::split;
    a.column = col;
    a.text = std::move(delimiter);
    a.index = index;
    a.firstChars = firstChars;
    a.caseChange = c;
    return a;
}

SynthAtom SynthAtom::substringAtom(int col, SynthPosition start, SynthPosition end,
                                   std::optional<SynthCaseTransform> c) {
    SynthAtom a;
    a.kind = Kind::substring;
    a.column = col;
    a.start = std::move(start);
    a.end = std::move(end);
    a.caseChange = c;
    return a;
}

SynthAtom SynthAtom::number(int col, SynthNumberFormat format) {
    SynthAtom a;
    a.kind = Kind::numberFormat;
    a.column = col;
    a.format = format;
    return a;
}

SynthAtom SynthAtom::digitsOf(int col) {
    SynthAtom a;
    a.kind = Kind::digits;
    a.column = col;
    return a;
}

SynthAtom SynthAtom::date(int col, SynthDateFormat target) {
    SynthAtom a;
    a.kind = Kind::dateFormat;
    a.column = col;
    a.target = target;
    return a;
}

namespace SynthJSON {

namespace {

JSONValue one(std::string_view key, JSONValue value) {
    JSONValue out = JSONValue::object();
    out[key] = std::move(value);
    return out;
}

JSONValue number(std::int64_t n) { return JSONValue(static_cast<double>(n)); }

JSONValue strings(const std::vector<std::string>& list) {
    JSONValue out = JSONValue::array();
    for (const auto& s : list) out.push(s);
    return out;
}

}  // namespace

JSONValue tokenKind(const SynthTokenKind& k) {
    using K = SynthTokenKind::Kind;
    static constexpr std::array<std::string_view, 6> names = {"digits",     "letters",    "upper",
                                                              "lower",      "whitespace", "punctuation"};
    if (k.kind == K::literal) return one("literal", JSONValue::object({{"_0", k.text}}));
    return one(names[static_cast<std::size_t>(k.kind)], JSONValue::object());
}

JSONValue position(const SynthPosition& p) {
    using K = SynthPosition::Kind;
    switch (p.kind) {
        case K::absolute: return one("absolute", JSONValue::object({{"_0", number(p.n)}}));
        case K::fromEnd: return one("from_end", JSONValue::object({{"_0", number(p.n)}}));
        case K::relativeLength: return one("relative_length", JSONValue::object({{"_0", number(p.n)}}));
        case K::tokenStart:
            return one("token_start", JSONValue::object({{"_0", tokenKind(p.token)}, {"_1", number(p.n)}}));
        case K::tokenEnd:
            return one("token_end", JSONValue::object({{"_0", tokenKind(p.token)}, {"_1", number(p.n)}}));
    }
    return {};
}

JSONValue numberFormat(const SynthNumberFormat& f) {
    JSONValue out = JSONValue::object({{"thousand_separator", f.thousandSeparator}});
    if (f.zeroPadWidth) out["zero_pad_width"] = *f.zeroPadWidth;
    if (f.decimals) out["decimals"] = *f.decimals;
    if (f.fromAmount) out["from_amount"] = true;
    return out;
}

JSONValue atom(const SynthAtom& a) {
    using K = SynthAtom::Kind;
    JSONValue v = JSONValue::object();
    const auto caseTo = [&](std::string_view key) {
        if (a.caseChange) v[key] = SynthCase::rawValue(*a.caseChange);
    };
    switch (a.kind) {
        case K::constant: return one("constant", JSONValue::object({{"_0", a.text}}));
        case K::column:
            v["_0"] = a.column;
            caseTo("_1");
            return one("column", std::move(v));
        case K::joinColumns: {
            JSONValue cols = JSONValue::array();
            for (int c : a.columns) cols.push(c);
            v["_0"] = std::move(cols);
            v["_1"] = a.text;
            caseTo("_2");
            return one("join_columns", std::move(v));
        }
        case K::split:
            v["column"] = a.column;
            v["delimiter"] = a.text;
            v["index"] = number(a.index);
            if (a.firstChars) v["first_chars"] = number(*a.firstChars);
            caseTo("case_change");
            return one("split", std::move(v));
        case K::substring:
            v["column"] = a.column;
            v["start"] = position(a.start);
            v["end"] = position(a.end);
            caseTo("case_change");
            return one("substring", std::move(v));
        case K::numberFormat:
            v["column"] = a.column;
            v["format"] = numberFormat(a.format);
            return one("number_format", std::move(v));
        case K::dateFormat:
            v["column"] = a.column;
            v["target"] = SynthDate::rawValue(a.target);
            return one("date_format", std::move(v));
        case K::digits:
            v["column"] = a.column;
            return one("digits", std::move(v));
    }
    return {};
}

JSONValue program(const SynthProgram& p) {
    JSONValue atoms = JSONValue::array();
    for (const auto& a : p.atoms) atoms.push(atom(a));
    JSONValue out = JSONValue::object();
    out["atoms"] = std::move(atoms);
    out["cost"] = number(p.cost);
    out["description"] = p.description;
    if (p.excelFormula) out["excel_formula"] = *p.excelFormula;
    out["python_lambda"] = p.pythonLambda;
    return out;
}

JSONValue result(const ExampleSynthResult& r) {
    JSONValue out = JSONValue::object();
    out["ambiguous"] = r.ambiguous;
    out["description"] = r.description;
    if (r.excelFormula) out["excel_formula"] = *r.excelFormula;
    if (!r.failedRows.empty()) {
        JSONValue rows = JSONValue::array();
        for (std::size_t row : r.failedRows) rows.push(JSONValue(static_cast<double>(row)));
        out["failed_rows"] = std::move(rows);
    }
    out["outputs"] = strings(r.outputs);
    if (r.program) out["program"] = program(*r.program);
    if (r.pythonLambda) out["python_lambda"] = *r.pythonLambda;
    return out;
}

}  // namespace SynthJSON

SynthChars::SynthChars(std::string_view t) : text(t) {
    bounds.clear();
    if (Unicode::isASCII(t)) {
        // ASCII clusters are single bytes except CR LF.
        bounds.reserve(t.size() + 1);
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (i > 0 && t[i] == '\n' && t[i - 1] == '\r') continue;
            bounds.push_back(static_cast<std::uint32_t>(i));
        }
        bounds.push_back(static_cast<std::uint32_t>(t.size()));
        return;
    }
    for (std::size_t b : Unicode::graphemeBoundaries(t)) bounds.push_back(static_cast<std::uint32_t>(b));
}

// Dates

bool ParsedDate::validDate(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 1000 || year > 9999 || month < 1 || month > 12) return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int last = month == 2 && leap ? 29 : days[month - 1];
    return day >= 1 && day <= last;
}

std::optional<ParsedDate> ParsedDate::parse(std::string_view raw) {
    const std::string_view text = Unicode::trimWhitespace(raw);
    if (text.empty()) return std::nullopt;
    constexpr std::string_view year = "년", month = "월", day = "일";
    const std::size_t y = text.find(year), m = text.find(month);
    if (y != std::string_view::npos && m != std::string_view::npos && y < m && text.ends_with(day)) {
        const std::string_view yp = Unicode::trimSpaces(text.substr(0, y));
        const std::size_t mFrom = y + year.size();
        const std::string_view mp = Unicode::trimSpaces(text.substr(mFrom, m - mFrom));
        const std::size_t dFrom = m + month.size();
        if (dFrom + day.size() > text.size()) return std::nullopt;
        const std::string_view dp = Unicode::trimSpaces(text.substr(dFrom, text.size() - day.size() - dFrom));
        if (!isAllDigits(yp) || !isAllDigits(mp) || !isAllDigits(dp)) return std::nullopt;
        if (yp.size() != 4 || mp.empty() || mp.size() > 2 || dp.empty() || dp.size() > 2) return std::nullopt;
        const ParsedDate d{digitsValue(yp), digitsValue(mp), digitsValue(dp)};
        if (!validDate(d.year, d.month, d.day)) return std::nullopt;
        return d;
    }
    for (std::string_view sep : {"-", ".", "/"}) {
        const auto pieces = Strings::split(text, sep);
        if (pieces.size() != 3) continue;
        if (!std::all_of(pieces.begin(), pieces.end(), [](std::string_view p) { return !p.empty() && isAllDigits(p); }))
            continue;
        if (pieces[0].size() == 4 && pieces[1].size() <= 2 && pieces[2].size() <= 2) {
            const ParsedDate d{digitsValue(pieces[0]), digitsValue(pieces[1]), digitsValue(pieces[2])};
            if (validDate(d.year, d.month, d.day)) return d;
        }
        if (sep == "/" && pieces[0].size() <= 2 && pieces[1].size() <= 2 && pieces[2].size() == 4) {
            const ParsedDate d{digitsValue(pieces[2]), digitsValue(pieces[0]), digitsValue(pieces[1])};
            if (validDate(d.year, d.month, d.day)) return d;
        }
    }
    return std::nullopt;
}

std::string ParsedDate::format(SynthDateFormat layout) const {
    const std::string yyyy = padded(year, 4), mm = padded(month, 2), dd = padded(day, 2);
    switch (layout) {
        case SynthDateFormat::isoDash: return yyyy + "-" + mm + "-" + dd;
        case SynthDateFormat::dot: return yyyy + "." + mm + "." + dd;
        case SynthDateFormat::slashUS: return mm + "/" + dd + "/" + yyyy;
        case SynthDateFormat::slashISO: return yyyy + "/" + mm + "/" + dd;
        case SynthDateFormat::korean:
            return std::to_string(year) + "년 " + std::to_string(month) + "월 " + std::to_string(day) + "일";
        case SynthDateFormat::koreanPadded: return yyyy + "년 " + mm + "월 " + dd + "일";
    }
    return {};
}

// Numbers

std::optional<ParsedNumber> ParsedNumber::parse(std::string_view raw) {
    const std::string_view t = Unicode::trimWhitespace(raw);
    std::string_view body = t;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    const auto parts = Strings::split(body, ".");
    if (parts.size() > 2) return std::nullopt;
    const auto groups = Strings::split(parts[0], ",");
    std::string digits;
    if (groups.size() > 1) {
        if (groups[0].empty() || groups[0].size() > 3) return std::nullopt;
        for (std::size_t i = 1; i < groups.size(); ++i)
            if (groups[i].size() != 3) return std::nullopt;
    }
    for (auto g : groups) digits += g;
    const std::string_view fraction = parts.size() == 2 ? parts[1] : std::string_view();
    if (digits.empty() && fraction.empty()) return std::nullopt;
    if (!isAllDigits(digits) || !isAllDigits(fraction)) return std::nullopt;
    std::string plain = digits.empty() ? std::string("0") : digits;
    plain += '.';
    plain += fraction;
    auto value = Decimal::parse(plain);
    if (!value) return std::nullopt;
    return ParsedNumber{t[0] == '-' && !value->isZero(), *value};
}

std::optional<ParsedNumber> ParsedNumber::parseAmount(std::string_view raw) {
    std::string_view t = Unicode::trimWhitespace(raw);
    bool cut = false;
    for (std::string_view sign : {"₩", "$", "€", "£", "¥", "KRW", "USD", "EUR", "JPY"})
        if (t.starts_with(sign)) {
            t = Unicode::trimWhitespace(t.substr(sign.size()));
            cut = true;
            break;
        }
    // A unit word after the number: letters (원, 원정, 개, KRW) or a percent sign.
    std::size_t end = t.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
        std::size_t at = start;
        const char32_t cp = Unicode::decodeNext(t, at);
        if (!Unicode::isLetter(cp) && cp != U'%') break;
        end = start;
        cut = true;
    }
    if (!cut) return std::nullopt;
    return parse(Unicode::trimWhitespace(t.substr(0, end)));
}

bool ParsedNumber::isInteger() const { return value.toString().find('.') == std::string::npos; }

std::string ParsedNumber::addCommas(std::string_view digits) {
    const std::size_t n = digits.size();
    if (n < 4) return std::string(digits);
    std::string out;
    out.reserve(n + n / 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= 1 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ParsedNumber::format(const SynthNumberFormat& f) const {
    const Decimal rounded = f.decimals ? value.roundedTo(*f.decimals) : value;
    const std::string canonical = rounded.toString();
    const std::size_t point = canonical.find('.');
    std::string integer = canonical.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : canonical.substr(point + 1);
    if (f.zeroPadWidth && integer.size() < static_cast<std::size_t>(std::max(0, *f.zeroPadWidth)))
        integer.insert(0, static_cast<std::size_t>(*f.zeroPadWidth) - integer.size(), '0');
    if (f.thousandSeparator) integer = addCommas(integer);
    if (f.decimals && fraction.size() < static_cast<std::size_t>(std::max(0, *f.decimals)))
        fraction.append(static_cast<std::size_t>(*f.decimals) - fraction.size(), '0');
    std::string out = negative ? "-" : "";
    out += integer;
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

// Tokens

namespace Tokenizer {

bool isLiteralCandidate(std::string_view ch) {
    static constexpr std::string_view set = "@.-_/\\:;,|()[]#$=?&+";
    return ch.size() == 1 && set.find(ch[0]) != std::string_view::npos;
}

namespace {

bool test(SynthTokenKind::Kind kind, std::string_view ch) {
    using K = SynthTokenKind::Kind;
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    switch (kind) {
        case K::digits: return c >= '0' && c <= '9';
        case K::upper: return c >= 'A' && c <= 'Z';
        case K::lower: return c >= 'a' && c <= 'z';
        case K::letters: return c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : Unicode::isLetter(firstScalar(ch));
        case K::whitespace: return Unicode::isWhitespace(firstScalar(ch));
        case K::punctuation: return Unicode::isPunctuationOrSymbol(firstScalar(ch));
        case K::literal: break;
    }
    return false;
}

}  // namespace

std::vector<SynthRange> matches(const SynthChars& chars, const SynthTokenKind& kind) {
    std::vector<SynthRange> out;
    const int n = static_cast<int>(chars.size());
    if (kind.isLiteral()) {
        if (kind.text.empty()) return out;
        const SynthChars lit(kind.text);
        const int m = static_cast<int>(lit.size());
        int i = 0;
        while (i + m <= n) {
            bool same = true;
            for (int j = 0; j < m && same; ++j)
                same = chars.at(static_cast<std::size_t>(i + j)) == lit.at(static_cast<std::size_t>(j));
            if (same) {
                out.emplace_back(i, i + m);
                i += m;
            } else {
                ++i;
            }
        }
        return out;
    }
    int i = 0;
    while (i < n) {
        if (!test(kind.kind, chars.at(static_cast<std::size_t>(i)))) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n && test(kind.kind, chars.at(static_cast<std::size_t>(j)))) ++j;
        out.emplace_back(i, j);
        i = j;
    }
    return out;
}

std::vector<std::pair<SynthTokenKind, std::vector<SynthRange>>> allTokens(const SynthChars& chars) {
    using K = SynthTokenKind::Kind;
    std::vector<std::pair<SynthTokenKind, std::vector<SynthRange>>> out;
    for (K k : {K::digits, K::letters, K::upper, K::lower, K::whitespace, K::punctuation}) {
        auto ranges = matches(chars, SynthTokenKind::of(k));
        if (!ranges.empty()) out.emplace_back(SynthTokenKind::of(k), std::move(ranges));
    }
    std::string seen;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::string_view ch = chars.at(i);
        if (!isLiteralCandidate(ch) || seen.find(ch[0]) != std::string::npos) continue;
        seen += ch[0];
        auto kind = SynthTokenKind::literal(std::string(ch));
        auto ranges = matches(chars, kind);
        out.emplace_back(std::move(kind), std::move(ranges));
    }
    return out;
}

}  // namespace Tokenizer

// Cells

SynthCell::SynthCell(std::string t) : text(std::move(t)), chars(text) {}

SynthCell::SynthCell(const SynthCell& other)
    : text(other.text), tokens(other.tokens), date(other.date), number(other.number), amount(other.amount),
      analysed(other.analysed) {
    chars.text = text;
    chars.bounds = other.chars.bounds;
}

void SynthCell::analyse() {
    if (analysed) return;
    tokens = Tokenizer::allTokens(chars);
    date = ParsedDate::parse(text);
    number = ParsedNumber::parse(text);
    if (!number) amount = ParsedNumber::parseAmount(text);
    analysed = true;
}

const std::vector<SynthRange>& SynthCell::tokensOf(const SynthTokenKind& kind,
                                                   std::vector<SynthRange>& scratch) const {
    if (analysed) {
        for (const auto& [k, ranges] : tokens)
            if (k.kind == kind.kind && k.text == kind.text) return ranges;
        // Every class kind and every one-character candidate literal was recorded when present.
        if (!kind.isLiteral() || Tokenizer::isLiteralCandidate(kind.text)) {
            scratch.clear();
            return scratch;
        }
    }
    scratch = Tokenizer::matches(chars, kind);
    return scratch;
}

SynthRow makeSynthRow(const std::vector<std::string>& cells) {
    SynthRow row;
    row.reserve(cells.size());
    for (const auto& c : cells) row.emplace_back(c);
    return row;
}

}  // namespace yelto
