#include <string>

#include "text/unicode.h"
#include "core/korean_particle.h"
#include "transform/example_synth.h"

namespace yelto::SynthCodeGen {

namespace {

using K = SynthAtom::Kind;
using P = SynthPosition::Kind;

std::string num(std::int64_t n) { return std::to_string(n); }

std::string source(const SynthAtom& a, bool multiColumn) {
    return multiColumn ? num(static_cast<std::int64_t>(a.column) + 1) + "열" : "입력";
}

std::string caseSuffix(const SynthAtom& a) {
    return a.caseChange ? " (" + std::string(SynthCase::koreanLabel(*a.caseChange)) + ")" : "";
}

std::string excelText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::size_t charCount(std::string_view text) { return SynthChars(text).size(); }

std::string ref(const SynthAtom& a, bool multiColumn) {
    return multiColumn ? "cols[" + num(a.column) + "]" : "s";
}

std::optional<std::string> excelSubstring(const SynthAtom& a, const std::string& c) {
    const SynthPosition& s = a.start;
    const SynthPosition& e = a.end;
    const bool endLen = e.kind == P::absolute || e.kind == P::relativeLength;
    const bool endAtEnd = e.kind == P::fromEnd && e.n == 0;
    const bool endLiteralStart = e.kind == P::tokenStart && e.token.isLiteral() && e.n == 0;
    if (s.kind == P::absolute && s.n == 0) {
        if (endLen) return "LEFT(" + c + "," + num(e.n) + ")";
        if (endAtEnd) return "MID(" + c + ",1,LEN(" + c + ")-0)";
        if (endLiteralStart) return "LEFT(" + c + ",FIND(" + excelText(e.token.text) + "," + c + ")-1)";
        return std::nullopt;
    }
    if (s.kind == P::absolute) {
        if (e.kind == P::absolute) return "MID(" + c + "," + num(s.n + 1) + "," + num(e.n - s.n) + ")";
        if (e.kind == P::relativeLength) return "MID(" + c + "," + num(s.n + 1) + "," + num(e.n) + ")";
        if (endAtEnd) return "MID(" + c + "," + num(s.n + 1) + ",LEN(" + c + ")-" + num(s.n) + ")";
        return std::nullopt;
    }
    if (s.kind == P::fromEnd) {
        if (endAtEnd) return "RIGHT(" + c + "," + num(s.n) + ")";
        return std::nullopt;
    }
    if (s.kind == P::tokenEnd && s.token.isLiteral() && s.n == 0) {
        const std::string q = excelText(s.token.text);
        const std::string n = num(static_cast<std::int64_t>(charCount(s.token.text)));
        const std::string find = "FIND(" + q + "," + c + ")";
        if (e.kind == P::relativeLength) return "MID(" + c + "," + find + "+" + n + "," + num(e.n) + ")";
        if (endAtEnd) return "MID(" + c + "," + find + "+" + n + ",LEN(" + c + "))";
        if (endLiteralStart) {
            const std::string f = "FIND(" + excelText(e.token.text) + "," + c + ")";
            return "MID(" + c + "," + find + "+" + n + "," + f + "-" + find + "-" + n + ")";
        }
    }
    return std::nullopt;
}

std::string excelSplit(const SynthAtom& a, const std::string& c) {
    const std::string q = excelText(a.text);
    const std::size_t n = charCount(a.text);
    const std::int64_t i = a.index;
    if (i == 0) {
        if (a.firstChars) return "LEFT(" + c + "," + num(*a.firstChars) + ")";
        return "LEFT(" + c + ",FIND(" + q + "," + c + "&" + q + ")-1)";
    }
    std::string count = "LEN(" + c + ")-LEN(SUBSTITUTE(" + c + "," + q + ",\"\"))";
    if (n != 1) count = "(" + count + ")/" + num(static_cast<std::int64_t>(n));
    const auto occurrence = [&](std::int64_t k) {
        if (k >= 0) return num(k);
        if (k == -1) return count;
        return count + num(k + 1);
    };
    const auto position = [&](std::int64_t k) {
        return "FIND(CHAR(1),SUBSTITUTE(" + c + "," + q + ",CHAR(1)," + occurrence(k) + "))";
    };
    const std::string nText = num(static_cast<std::int64_t>(n));
    const std::string start =
        i == -1 ? "IFERROR(" + position(i) + "+" + nText + ",1)" : position(i) + "+" + nText;
    const std::string end = "IFERROR(" + position(i + 1) + ",LEN(" + c + ")+1)";
    std::string length;
    if (a.firstChars) length = num(*a.firstChars);
    else if (i == -1) length = "LEN(" + c + ")";
    else length = end + "-(" + start + ")";
    return "MID(" + c + "," + start + "," + length + ")";
}

std::string tokenPattern(const SynthTokenKind& k) {
    using T = SynthTokenKind::Kind;
    switch (k.kind) {
        case T::digits: return "[0-9]+";
        case T::letters: return "[^\\W\\d_]+";
        case T::upper: return "[A-Z]+";
        case T::lower: return "[a-z]+";
        case T::whitespace: return "\\s+";
        case T::punctuation: return "(?:[^\\w\\s]|_)+";
        case T::literal: return escapePythonRegex(k.text);
    }
    return {};
}

std::string pyNumber(const SynthAtom& a, const std::string& r) {
    // An amount's unit and currency sign are dropped with everything else that is no part of a number.
    const std::string d = a.format.fromAmount
                              ? "__import__(\"decimal\").Decimal(__import__(\"re\").sub(r\"[^0-9.+-]\", \"\", " + r + "))"
                              : "__import__(\"decimal\").Decimal(" + r + ".replace(\",\", \"\"))";
    const SynthNumberFormat& f = a.format;
    if (f.decimals) {
        const std::string places = num(*f.decimals);
        return "format(" + d + ".quantize(__import__(\"decimal\").Decimal(\"1e-" + places +
               "\"), rounding=\"ROUND_HALF_UP\"), \"" + (f.thousandSeparator ? "," : "") + "." + places + "f\")";
    }
    if (f.zeroPadWidth) return "format(int(" + d + "), \"0" + num(*f.zeroPadWidth) + "d\")";
    return "str(" + d + ")";
}

std::string pyDate(const SynthAtom& a, const std::string& r) {
    static constexpr std::string_view layouts[] = {
        "f\"{y:04d}-{m:02d}-{d:02d}\"", "f\"{y:04d}.{m:02d}.{d:02d}\"", "f\"{m:02d}/{d:02d}/{y:04d}\"",
        "f\"{y:04d}/{m:02d}/{d:02d}\"", "f\"{y}년 {m}월 {d}일\"",        "f\"{y:04d}년 {m:02d}월 {d:02d}일\""};
    const std::string reader = "(lambda d: (int(d[2]), int(d[0]), int(d[1])) if \"/\" in " + r +
                               " and len(d[0]) <= 2 else (int(d[0]), int(d[1]), int(d[2])))(__import__(\"re\").findall(r\"\\d+\", " +
                               r + "))";
    return "(lambda y, m, d: " + std::string(layouts[static_cast<std::size_t>(a.target)]) + ")(*" + reader + ")";
}

}  // namespace

std::string occDesc(std::int64_t k) {
    if (k == 0) return "첫";
    if (k == -1) return "마지막";
    if (k < -1) return "뒤에서 " + num(-k) + "번째";
    return num(k + 1) + "번째";
}

std::string posDesc(const SynthPosition& p) {
    switch (p.kind) {
        case P::absolute: return p.n == 0 ? "처음" : num(p.n + 1) + "번째";
        case P::fromEnd: return p.n == 0 ? "끝" : "끝-" + num(p.n);
        case P::relativeLength: return "+" + num(p.n) + "자";
        case P::tokenStart: return occDesc(p.n) + " " + p.token.koreanLabel() + " 시작";
        case P::tokenEnd: return occDesc(p.n) + " " + p.token.koreanLabel() + " 뒤";
    }
    return {};
}

std::string describeAtom(const SynthAtom& a, bool multiColumn) {
    switch (a.kind) {
        case K::constant: return "고정 '" + a.text + "'";
        case K::column:
            return source(a, multiColumn) +
                   (a.caseChange ? " " + std::string(SynthCase::koreanLabel(*a.caseChange)) : " 전체");
        case K::joinColumns: {
            std::string cols;
            for (std::size_t i = 0; i < a.columns.size(); ++i) {
                if (i > 0) cols += "·";
                cols += num(static_cast<std::int64_t>(a.columns[i]) + 1) + "열";
            }
            return Particle::attach(cols, "을 '") + a.text + "'로 연결" + caseSuffix(a);
        }
        case K::split: {
            std::string piece;
            if (a.index == -1) piece = "마지막";
            else if (a.index < -1) piece = "뒤에서 " + num(-a.index) + "번째";
            else piece = num(a.index + 1) + "번째";
            std::string out = Particle::attach(source(a, multiColumn), "을 '") + a.text + "'로 나눈 " + piece + " 조각";
            if (a.firstChars) out += " 앞 " + num(*a.firstChars) + "글자";
            return out + caseSuffix(a);
        }
        case K::substring:
            return source(a, multiColumn) + " 부분 문자열(" + posDesc(a.start) + "~" + posDesc(a.end) + ")" +
                   caseSuffix(a);
        case K::numberFormat: return source(a, multiColumn) + " 숫자 서식(" + a.format.koreanLabel() + ")";
        case K::dateFormat:
            return source(a, multiColumn) + " 날짜 변환(" + std::string(SynthDate::koreanLabel(a.target)) + ")";
        case K::digits: return source(a, multiColumn) + "의 숫자만";
    }
    return {};
}

std::string describe(const std::vector<SynthAtom>& atoms, bool multiColumn) {
    if (atoms.empty()) return "빈 문자열";
    std::string out;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (i > 0) out += " + ";
        out += describeAtom(atoms[i], multiColumn);
    }
    return out;
}

std::string cellRef(std::int64_t column) {
    std::string letters;
    std::int64_t i = column < 0 ? 0 : column;
    for (;;) {
        letters.insert(letters.begin(), static_cast<char>('A' + i % 26));
        if (i < 26) break;
        i = i / 26 - 1;
    }
    return letters + "1";
}

std::string wrapExcelCase(std::string e, std::optional<SynthCaseTransform> c) {
    if (!c) return e;
    switch (*c) {
        case SynthCaseTransform::upper: return "UPPER(" + e + ")";
        case SynthCaseTransform::lower: return "LOWER(" + e + ")";
        case SynthCaseTransform::title: return "PROPER(" + e + ")";
    }
    return e;
}

std::optional<std::string> excelAtom(const SynthAtom& a) {
    const std::string c = cellRef(a.column);
    switch (a.kind) {
        case K::constant: return excelText(a.text);
        case K::column: return wrapExcelCase(c, a.caseChange);
        case K::joinColumns: {
            std::string items;
            for (std::size_t i = 0; i < a.columns.size(); ++i) {
                if (i > 0) {
                    if (!a.text.empty()) items += "," + excelText(a.text);
                    items += ",";
                }
                items += cellRef(a.columns[i]);
            }
            return wrapExcelCase("CONCAT(" + items + ")", a.caseChange);
        }
        case K::split: return wrapExcelCase(excelSplit(a, c), a.caseChange);
        case K::substring: {
            auto form = excelSubstring(a, c);
            if (!form) return std::nullopt;
            return wrapExcelCase(std::move(*form), a.caseChange);
        }
        case K::numberFormat: {
            const SynthNumberFormat& f = a.format;
            // TEXT leaves a cell with a unit as it is: no formula reads the amount.
            if (f.fromAmount) return std::nullopt;
            std::string pattern;
            if (f.zeroPadWidth) pattern.assign(static_cast<std::size_t>(std::max(1, *f.zeroPadWidth)), '0');
            else pattern = f.thousandSeparator ? "#,##0" : "0";
            if (f.decimals && *f.decimals >= 1) pattern += "." + std::string(static_cast<std::size_t>(*f.decimals), '0');
            return "TEXT(" + c + "," + excelText(pattern) + ")";
        }
        case K::dateFormat: {
            static constexpr std::string_view patterns[] = {"yyyy-mm-dd", "yyyy.mm.dd",    "mm/dd/yyyy",
                                                            "yyyy/mm/dd", "yyyy년 m월 d일", "yyyy년 mm월 dd일"};
            return "TEXT(" + c + "," + excelText(patterns[static_cast<std::size_t>(a.target)]) + ")";
        }
        case K::digits: {
            // Each character kept when it is a digit: TEXTJOIN over MID of every position.
            return "TEXTJOIN(\"\",TRUE,IFERROR(MID(" + c + ",ROW(INDIRECT(\"1:\"&LEN(" + c + "))),1)*1,\"\"))";
        }
    }
    return std::nullopt;
}

std::optional<std::string> excelFormula(const std::vector<SynthAtom>& atoms) {
    if (atoms.empty()) return "=\"\"";
    std::vector<std::string> forms;
    for (const auto& a : atoms) {
        auto form = excelAtom(a);
        if (!form) return std::nullopt;
        forms.push_back(std::move(*form));
    }
    if (forms.size() == 1) return "=" + forms[0];
    std::string out = "=CONCAT(";
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (i > 0) out += ",";
        out += forms[i];
    }
    return out + ")";
}

std::string pyString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\0': out += "\\x00"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string escapePythonRegex(std::string_view text) {
    static constexpr std::string_view special = ".^$*+?()[]{}\\|";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string wrapPyCase(std::string e, std::optional<SynthCaseTransform> c) {
    if (!c) return e;
    return "(" + e + ")." + std::string(SynthCase::rawValue(*c)) + "()";
}

std::string pyPos(const SynthPosition& p, std::string_view r) {
    switch (p.kind) {
        case P::absolute:
        case P::relativeLength: return num(p.n);
        case P::fromEnd: return p.n == 0 ? "len(" + std::string(r) + ")" : "len(" + std::string(r) + ")-" + num(p.n);
        case P::tokenStart:
        case P::tokenEnd:
            return "list(__import__(\"re\").finditer(r\"" + tokenPattern(p.token) + "\", " + std::string(r) + "))[" +
                   num(p.n) + "]" + (p.kind == P::tokenStart ? ".start()" : ".end()");
    }
    return {};
}

std::string pythonAtom(const SynthAtom& a, bool multiColumn) {
    const std::string r = ref(a, multiColumn);
    switch (a.kind) {
        case K::constant: return pyString(a.text);
        case K::column: return wrapPyCase(r, a.caseChange);
        case K::joinColumns: {
            std::string refs;
            for (std::size_t i = 0; i < a.columns.size(); ++i) {
                if (i > 0) refs += ", ";
                refs += multiColumn ? "cols[" + num(a.columns[i]) + "]" : "s";
            }
            return wrapPyCase(pyString(a.text) + ".join([" + refs + "])", a.caseChange);
        }
        case K::split: {
            std::string e = r + ".split(" + pyString(a.text) + ")[" + num(a.index) + "]";
            if (a.firstChars) e += "[:" + num(*a.firstChars) + "]";
            return wrapPyCase(std::move(e), a.caseChange);
        }
        case K::substring: {
            const std::string start = pyPos(a.start, r);
            std::string e;
            if (a.end.kind == P::fromEnd && a.end.n == 0) e = r + "[" + start + ":]";
            else if (a.end.kind == P::relativeLength) e = r + "[" + start + ":(" + start + ")+" + num(a.end.n) + "]";
            else e = r + "[" + start + ":" + pyPos(a.end, r) + "]";
            return wrapPyCase(std::move(e), a.caseChange);
        }
        case K::numberFormat: return pyNumber(a, r);
        case K::dateFormat: return pyDate(a, r);
        case K::digits: return "\"\".join(ch for ch in " + r + " if \"0\" <= ch <= \"9\")";
    }
    return {};
}

std::string pythonLambda(const std::vector<SynthAtom>& atoms, bool multiColumn) {
    std::string out = std::string("lambda ") + (multiColumn ? "cols" : "s") + ": ";
    if (atoms.empty()) return out + "\"\"";
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (i > 0) out += " + ";
        out += pythonAtom(atoms[i], multiColumn);
    }
    return out;
}

}  // namespace yelto::SynthCodeGen
