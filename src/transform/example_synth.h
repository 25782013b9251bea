#pragma once

// The program model of transformation by example and the synthesis result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"

namespace yelto {

// One example row: the input cells in column order and the wanted output.
struct ExamplePair {
    std::vector<std::string> inputs;
    std::string output;

    static ExamplePair single(std::string input, std::string output) { return {{std::move(input)}, std::move(output)}; }
    friend bool operator==(const ExamplePair&, const ExamplePair&) = default;
};

struct SynthTokenKind {
    enum class Kind : std::uint8_t { digits, letters, upper, lower, whitespace, punctuation, literal };
    Kind kind = Kind::digits;
    std::string text;  // the literal's text; empty for the class kinds

    static SynthTokenKind of(Kind k) { return {k, {}}; }
    static SynthTokenKind literal(std::string t) { return {Kind::literal, std::move(t)}; }
    bool isLiteral() const { return kind == Kind::literal; }
    std::string koreanLabel() const;

    friend bool operator==(const SynthTokenKind& a, const SynthTokenKind& b);
    friend bool operator<(const SynthTokenKind& a, const SynthTokenKind& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.text < b.text;
    }
};

struct SynthPosition {
    enum class Kind : std::uint8_t { absolute, fromEnd, relativeLength, tokenStart, tokenEnd };
    Kind kind = Kind::absolute;
    std::int64_t n = 0;     // the count, or the token occurrence
    SynthTokenKind token;   // for the token positions

    static SynthPosition absolute(std::int64_t k) { return {Kind::absolute, k, {}}; }
    static SynthPosition fromEnd(std::int64_t k) { return {Kind::fromEnd, k, {}}; }
    static SynthPosition relativeLength(std::int64_t k) { return {Kind::relativeLength, k, {}}; }
    static SynthPosition tokenStart(SynthTokenKind t, std::int64_t k) { return {Kind::tokenStart, k, std::move(t)}; }
    static SynthPosition tokenEnd(SynthTokenKind t, std::int64_t k) { return {Kind::tokenEnd, k, std::move(t)}; }
    bool isToken() const { return kind == Kind::tokenStart || kind == Kind::tokenEnd; }

    friend bool operator==(const SynthPosition& a, const SynthPosition& b);
};

enum class SynthCaseTransform : std::uint8_t { upper, lower, title };

namespace SynthCase {
std::string_view rawValue(SynthCaseTransform c);
std::optional<SynthCaseTransform> fromRawValue(std::string_view raw);
std::string_view koreanLabel(SynthCaseTransform c);
std::string apply(SynthCaseTransform c, std::string_view text);
}  // namespace SynthCase

struct SynthNumberFormat {
    bool thousandSeparator = false;
    std::optional<int> zeroPadWidth;
    std::optional<int> decimals;
    // The number is read out of an amount with its unit or currency sign ("1,234,500원", "₩98,000").
    bool fromAmount = false;

    std::string koreanLabel() const;
    friend bool operator==(const SynthNumberFormat&, const SynthNumberFormat&) = default;
};

enum class SynthDateFormat : std::uint8_t { isoDash, dot, slashUS, slashISO, korean, koreanPadded };

namespace SynthDate {
inline constexpr SynthDateFormat allCases[] = {SynthDateFormat::isoDash, SynthDateFormat::dot,
                                               SynthDateFormat::slashUS, SynthDateFormat::slashISO,
                                               SynthDateFormat::korean,  SynthDateFormat::koreanPadded};
std::string_view rawValue(SynthDateFormat f);
std::optional<SynthDateFormat> fromRawValue(std::string_view raw);
std::string_view koreanLabel(SynthDateFormat f);
}  // namespace SynthDate

// One piece of a program's output. A flat value: each case reads the fields it names.
struct SynthAtom {
    enum class Kind : std::uint8_t { constant, column, joinColumns, split, substring, numberFormat, dateFormat, digits };
    Kind kind = Kind::constant;
    std::string text;                  // constant text, join separator, split delimiter
    int column = 0;                    // column, split, substring, numberFormat, dateFormat
    std::vector<int> columns;          // joinColumns
    std::int64_t index = 0;            // split
    std::optional<std::int64_t> firstChars;  // split
    std::optional<SynthCaseTransform> caseChange;
    SynthPosition start, end;          // substring
    SynthNumberFormat format;          // numberFormat
    SynthDateFormat target = SynthDateFormat::isoDash;  // dateFormat

    static SynthAtom constant(std::string t);
    static SynthAtom columnAtom(int col, std::optional<SynthCaseTransform> c = std::nullopt);
    static SynthAtom join(std::vector<int> cols, std::string separator, std::optional<SynthCaseTransform> c = std::nullopt);
    static SynthAtom splitAtom(int col, std::string delimiter, std::int64_t index,
                               std::optional<std::int64_t> firstChars = std::nullopt,
                               std::optional<SynthCaseTransform> c = std::nullopt);
    static SynthAtom substringAtom(int col, SynthPosition start, SynthPosition end,
                                   std::optional<SynthCaseTransform> c = std::nullopt);
    static SynthAtom number(int col, SynthNumberFormat format);
    static SynthAtom date(int col, SynthDateFormat target);
    // The ASCII digits of a column in their order, leading zeros kept ("010-1234-5678" → "01012345678").
    static SynthAtom digitsOf(int col);

    friend bool operator==(const SynthAtom& a, const SynthAtom& b);
};

struct SynthProgram {
    std::vector<SynthAtom> atoms;
    std::int64_t cost = 0;
    std::string description;
    std::optional<std::string> excelFormula;
    std::string pythonLambda;

    friend bool operator==(const SynthProgram&, const SynthProgram&) = default;
};

struct ExampleSynthResult {
    std::optional<SynthProgram> program;
    std::string description;
    std::optional<std::string> excelFormula;
    std::optional<std::string> pythonLambda;
    std::vector<std::string> outputs;
    // Positions (from 1) of the new rows on which the program gives no value; their outputs are
    // empty texts, told apart here from an answer that is empty.
    std::vector<std::size_t> failedRows;
    bool ambiguous = false;

    friend bool operator==(const ExampleSynthResult&, const ExampleSynthResult&) = default;
};

// The JSON forms, with the member names the tool shows (snake_case).
namespace SynthJSON {
JSONValue tokenKind(const SynthTokenKind& k);
JSONValue position(const SynthPosition& p);
JSONValue numberFormat(const SynthNumberFormat& f);
JSONValue atom(const SynthAtom& a);
JSONValue program(const SynthProgram& p);
JSONValue result(const ExampleSynthResult& r);
}  // namespace SynthJSON

// A text split into characters (extended grapheme clusters), kept as byte boundaries.
struct SynthChars {
    std::string_view text;
    std::vector<std::uint32_t> bounds;  // 0, ..., text.size()

    SynthChars() : bounds{0} {}
    explicit SynthChars(std::string_view t);
    std::size_t size() const { return bounds.size() - 1; }
    std::string_view at(std::size_t i) const { return text.substr(bounds[i], bounds[i + 1] - bounds[i]); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return text.substr(bounds[from], bounds[to] - bounds[from]);
    }
};

struct ParsedDate {
    int year = 0, month = 0, day = 0;

    static std::optional<ParsedDate> parse(std::string_view text);
    static bool validDate(std::int64_t year, std::int64_t month, std::int64_t day);
    std::string format(SynthDateFormat layout) const;
    friend bool operator==(const ParsedDate&, const ParsedDate&) = default;
};

struct ParsedNumber {
    bool negative = false;
    Decimal value;

    static std::optional<ParsedNumber> parse(std::string_view text);
    // A number with a currency sign before it or a unit word after it ("₩98,000", "1,234,500원",
    // "$12.50", "30 %"); none for a plain number, which parse reads.
    static std::optional<ParsedNumber> parseAmount(std::string_view text);
    bool isInteger() const;
    std::string format(const SynthNumberFormat& f) const;
    static std::string addCommas(std::string_view digits);
    friend bool operator==(const ParsedNumber&, const ParsedNumber&) = default;
};

using SynthRange = std::pair<int, int>;  // [lower, upper) in characters

namespace Tokenizer {
bool isLiteralCandidate(std::string_view character);
std::vector<SynthRange> matches(const SynthChars& chars, const SynthTokenKind& kind);
// The kinds that occur, class kinds first in declaration order, then the literal candidates in
// order of their first occurrence.
std::vector<std::pair<SynthTokenKind, std::vector<SynthRange>>> allTokens(const SynthChars& chars);
}  // namespace Tokenizer

// One input cell with what the evaluator reads from it, computed on first need.
struct SynthCell {
    std::string text;
    SynthChars chars;
    std::vector<std::pair<SynthTokenKind, std::vector<SynthRange>>> tokens;  // all kinds, when analysed
    std::optional<ParsedDate> date;
    std::optional<ParsedNumber> number;
    std::optional<ParsedNumber> amount;
    bool analysed = false;

    explicit SynthCell(std::string t);
    SynthCell(const SynthCell& other);
    SynthCell& operator=(const SynthCell&) = delete;
    // Fills tokens, date and number once.
    void analyse();
    // The tokens of a kind: the analysed list, or computed into scratch.
    const std::vector<SynthRange>& tokensOf(const SynthTokenKind& kind, std::vector<SynthRange>& scratch) const;
};

using SynthRow = std::vector<SynthCell>;
SynthRow makeSynthRow(const std::vector<std::string>& cells);

namespace Evaluator {
std::optional<std::int64_t> resolvePosition(const SynthPosition& p, const SynthCell& cell,
                                            std::optional<std::int64_t> startAnchor);
std::optional<std::string> evalAtom(const SynthAtom& atom, const SynthRow& row);
std::optional<std::string> eval(const std::vector<SynthAtom>& atoms, const SynthRow& row);
std::optional<std::string> evalAtom(const SynthAtom& atom, const std::vector<std::string>& row);
std::optional<std::string> eval(const std::vector<SynthAtom>& atoms, const std::vector<std::string>& row);
}  // namespace Evaluator

namespace SynthScorer {
std::int64_t atomCost(const SynthAtom& atom);
std::int64_t programCost(const std::vector<SynthAtom>& atoms);
}  // namespace SynthScorer

namespace SynthCodeGen {
std::string describe(const std::vector<SynthAtom>& atoms, bool multiColumn);
std::string describeAtom(const SynthAtom& atom, bool multiColumn);
std::string posDesc(const SynthPosition& p);
std::string occDesc(std::int64_t k);
std::optional<std::string> excelFormula(const std::vector<SynthAtom>& atoms);
std::optional<std::string> excelAtom(const SynthAtom& atom);
std::string cellRef(std::int64_t column);
std::string wrapExcelCase(std::string e, std::optional<SynthCaseTransform> c);
std::string pythonLambda(const std::vector<SynthAtom>& atoms, bool multiColumn);
std::string pythonAtom(const SynthAtom& atom, bool multiColumn);
std::string pyPos(const SynthPosition& p, std::string_view ref);
std::string pyString(std::string_view text);
std::string wrapPyCase(std::string e, std::optional<SynthCaseTransform> c);
std::string escapePythonRegex(std::string_view text);
}  // namespace SynthCodeGen

// What the search reads about one example, computed once.
struct ExampleCache {
    SynthRow inputs;
    std::string output;     // the wanted output in its NFC form, which the search matches against
    SynthChars outputChars;

    explicit ExampleCache(const ExamplePair& pair);
    ExampleCache(const ExampleCache& other);
    ExampleCache& operator=(const ExampleCache&) = delete;
};

// One partial or complete program of the search.
struct DPPath {
    std::int64_t copiedLiterals = 0;
    std::vector<SynthAtom> atoms;
    std::int64_t cost = 0;
};

namespace ExampleSynth {
// Bounds of one learning call, so one request cannot take the server every client shares.
inline constexpr std::size_t kMaxExamples = 100;
inline constexpr std::size_t kMaxCellCharacters = 4096;
inline constexpr std::size_t kMaxNewRows = 100000;
inline constexpr std::size_t kMaxAtoms = 200000;

ExampleSynthResult synthesize(const std::vector<ExamplePair>& examples,
                              const std::vector<std::vector<std::string>>& inputs);
ExampleSynthResult synthesize(const std::vector<std::pair<std::string, std::string>>& examples,
                              const std::vector<std::string>& inputs);
std::optional<std::string> apply(const SynthProgram& program, const std::vector<std::string>& row);
std::string render(const ExampleSynthResult& result, const std::vector<std::vector<std::string>>& inputs);

std::vector<SynthAtom> generateDataAtoms(std::vector<ExampleCache>& caches, std::size_t colCount);
std::vector<DPPath> search(std::vector<ExampleCache>& caches, std::size_t colCount);
bool insertTopK(std::vector<DPPath>& list, DPPath path, std::size_t limit);
std::string canonicalKey(const SynthAtom& atom);
std::string pathKey(const DPPath& path);
// Ranking of paths: fewer copied literals, fewer atoms, lower cost, then the path key.
bool ranksBefore(const DPPath& a, const DPPath& b);
}  // namespace ExampleSynth

}  // namespace yelto
