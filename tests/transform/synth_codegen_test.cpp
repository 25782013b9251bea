#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "transform/example_synth.h"

namespace yelto {
namespace {

using P = SynthPosition;
using T = SynthTokenKind::Kind;

std::vector<SynthAtom> nameSwap() {
    return {SynthAtom::splitAtom(0, " ", -1), SynthAtom::constant(", "), SynthAtom::splitAtom(0, " ", 0)};
}

TEST(SynthCodeGen, RendersTheThreeForms) {
    struct Case {
        std::vector<SynthAtom> atoms;
        bool multiColumn;
        const char* description;
        std::optional<std::string> formula;
        const char* lambda;
    };
    const std::vector<Case> cases = {
        {nameSwap(), false, "입력을 ' '로 나눈 마지막 조각 + 고정 ', ' + 입력을 ' '로 나눈 1번째 조각",
         "=CONCAT(MID(A1,IFERROR(FIND(CHAR(1),SUBSTITUTE(A1,\" \",CHAR(1),LEN(A1)-LEN(SUBSTITUTE(A1,\" \",\"\"))))+1,1),"
         "LEN(A1)),\", \",LEFT(A1,FIND(\" \",A1&\" \")-1))",
         "lambda s: s.split(\" \")[-1] + \", \" + s.split(\" \")[0]"},
        {{SynthAtom::date(0, SynthDateFormat::korean)}, false, "입력 날짜 변환(yyyy년 M월 d일)",
         "=TEXT(A1,\"yyyy년 m월 d일\")",
         "lambda s: (lambda y, m, d: f\"{y}년 {m}월 {d}일\")(*(lambda d: (int(d[2]), int(d[0]), int(d[1])) if \"/\" in s "
         "and len(d[0]) <= 2 else (int(d[0]), int(d[1]), int(d[2])))(__import__(\"re\").findall(r\"\\d+\", s)))"},
        {{SynthAtom::number(1, {true, {}, 2})}, true, "2열 숫자 서식(천 단위 쉼표·소수점 2자리)", "=TEXT(B1,\"#,##0.00\")",
         "lambda cols: format(__import__(\"decimal\").Decimal(cols[1].replace(\",\", \"\")).quantize(__import__(\"decimal\")."
         "Decimal(\"1e-2\"), rounding=\"ROUND_HALF_UP\"), \",.2f\")"},
        {{SynthAtom::columnAtom(0, SynthCaseTransform::upper)}, false, "입력 대문자", "=UPPER(A1)", "lambda s: (s).upper()"},
        {{SynthAtom::substringAtom(0, P::tokenStart(SynthTokenKind::of(T::digits), 0),
                                   P::tokenEnd(SynthTokenKind::of(T::digits), 0))},
         false, "입력 부분 문자열(첫 숫자 시작~첫 숫자 뒤)", std::nullopt,
         "lambda s: s[list(__import__(\"re\").finditer(r\"[0-9]+\", s))[0].start():list(__import__(\"re\").finditer(r\"[0-9]+\", "
         "s))[0].end()]"},
        {{SynthAtom::constant("say \"hi\"")}, false, "고정 'say \"hi\"'", "=\"say \"\"hi\"\"\"",
         "lambda s: \"say \\\"hi\\\"\""},
        {{}, false, "빈 문자열", "=\"\"", "lambda s: \"\""},
        {{SynthAtom::join({0, 1}, "", SynthCaseTransform::title), SynthAtom::constant("\t\\")}, true,
         "1열·2열을 ''로 연결 (첫 글자 대문자) + 고정 '\t\\'", "=CONCAT(PROPER(CONCAT(A1,B1)),\"\t\\\")",
         "lambda cols: (\"\".join([cols[0], cols[1]])).title() + \"\\t\\\\\""},
        {{SynthAtom::splitAtom(0, "--", -2, 1, SynthCaseTransform::lower)}, false, "입력을 '--'로 나눈 뒤에서 2번째 조각 앞 1글자 (소문자)",
         "=LOWER(MID(A1,FIND(CHAR(1),SUBSTITUTE(A1,\"--\",CHAR(1),(LEN(A1)-LEN(SUBSTITUTE(A1,\"--\",\"\")))/2-1))+2,1))",
         "lambda s: (s.split(\"--\")[-2][:1]).lower()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SynthCodeGen::describe(c.atoms, c.multiColumn), c.description);
        EXPECT_EQ(SynthCodeGen::excelFormula(c.atoms), c.formula) << c.description;
        EXPECT_EQ(SynthCodeGen::pythonLambda(c.atoms, c.multiColumn), c.lambda) << c.description;
    }
}

TEST(SynthCodeGen, PositionsOccurrencesAndCells) {
    EXPECT_EQ(SynthCodeGen::cellRef(0), "A1");
    EXPECT_EQ(SynthCodeGen::cellRef(25), "Z1");
    EXPECT_EQ(SynthCodeGen::cellRef(26), "AA1");
    EXPECT_EQ(SynthCodeGen::cellRef(701), "ZZ1");
    EXPECT_EQ(SynthCodeGen::cellRef(702), "AAA1");
    EXPECT_EQ(SynthCodeGen::occDesc(0), "첫");
    EXPECT_EQ(SynthCodeGen::occDesc(-1), "마지막");
    EXPECT_EQ(SynthCodeGen::occDesc(-3), "뒤에서 3번째");
    EXPECT_EQ(SynthCodeGen::occDesc(1), "2번째");
    EXPECT_EQ(SynthCodeGen::posDesc(P::tokenEnd(SynthTokenKind::literal("-"), -1)), "마지막 '-' 뒤");
    EXPECT_EQ(SynthCodeGen::posDesc(P::tokenEnd(SynthTokenKind::of(T::whitespace), 1)), "2번째 공백 뒤");
    EXPECT_EQ(SynthCodeGen::posDesc(P::absolute(2)), "3번째");
    EXPECT_EQ(SynthCodeGen::posDesc(P::fromEnd(2)), "끝-2");
    EXPECT_EQ(SynthCodeGen::posDesc(P::relativeLength(4)), "+4자");
    EXPECT_EQ(SynthCodeGen::escapePythonRegex(".^$*+?()[]{}\\|-"), "\\.\\^\\$\\*\\+\\?\\(\\)\\[\\]\\{\\}\\\\\\|-");
    EXPECT_EQ(SynthCodeGen::pyString(std::string("a\0b\r\n", 5)), "\"a\\x00b\\r\\n\"");
}

TEST(SynthCodeGen, SubstringFormulas) {
    const auto lit = [](const char* t) { return SynthTokenKind::literal(t); };
    struct Case {
        SynthPosition start, end;
        std::optional<std::string> formula;
    };
    const std::vector<Case> cases = {
        {P::absolute(0), P::absolute(3), "=LEFT(A1,3)"},
        {P::absolute(0), P::relativeLength(3), "=LEFT(A1,3)"},
        {P::absolute(0), P::fromEnd(0), "=MID(A1,1,LEN(A1)-0)"},
        {P::absolute(0), P::tokenStart(lit("@"), 0), "=LEFT(A1,FIND(\"@\",A1)-1)"},
        {P::absolute(2), P::absolute(5), "=MID(A1,3,3)"},
        {P::absolute(2), P::relativeLength(4), "=MID(A1,3,4)"},
        {P::absolute(2), P::fromEnd(0), "=MID(A1,3,LEN(A1)-2)"},
        {P::fromEnd(4), P::fromEnd(0), "=RIGHT(A1,4)"},
        {P::tokenEnd(lit("@"), 0), P::relativeLength(2), "=MID(A1,FIND(\"@\",A1)+1,2)"},
        {P::tokenEnd(lit("@"), 0), P::fromEnd(0), "=MID(A1,FIND(\"@\",A1)+1,LEN(A1))"},
        {P::tokenEnd(lit("@"), 0), P::tokenStart(lit("."), 0), "=MID(A1,FIND(\"@\",A1)+1,FIND(\".\",A1)-FIND(\"@\",A1)-1)"},
        {P::absolute(0), P::fromEnd(2), std::nullopt},
        {P::tokenEnd(lit("@"), 1), P::fromEnd(0), std::nullopt},
        {P::fromEnd(4), P::fromEnd(1), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SynthCodeGen::excelFormula({SynthAtom::substringAtom(0, c.start, c.end)}), c.formula)
            << ExampleSynth::canonicalKey(SynthAtom::substringAtom(0, c.start, c.end));
}

// Every rendered lambda, run by Python over fixture rows, gives what the evaluator gives.
TEST(SynthCodeGen, LambdasAgreeWithTheEvaluator) {
    const auto lit = [](const char* t) { return SynthTokenKind::literal(t); };
    const auto kind = [](T k) { return SynthTokenKind::of(k); };
    struct Case {
        std::vector<SynthAtom> atoms;
        bool multiColumn;
        std::vector<std::vector<std::string>> rows;
    };
    const std::vector<Case> cases = {
        {nameSwap(), false, {{"John Smith"}, {"Ada King Lovelace"}}},
        {{SynthAtom::columnAtom(1, SynthCaseTransform::lower), SynthAtom::constant("say \"\\hi\"\t"),
          SynthAtom::join({1, 0}, ", ", SynthCaseTransform::upper)},
         true, {{"ab", "CD"}, {"x y", "Z"}}},
        {{SynthAtom::splitAtom(0, "-", 1, 2, SynthCaseTransform::upper), SynthAtom::splitAtom(0, "-", -2)}, false,
         {{"aa-bcd-e"}, {"x-yz-w-v"}}},
        {{SynthAtom::substringAtom(0, P::tokenStart(kind(T::digits), -1), P::tokenEnd(kind(T::digits), -1)),
          SynthAtom::substringAtom(0, P::tokenEnd(lit("."), 0), P::relativeLength(2)),
          SynthAtom::substringAtom(0, P::tokenStart(kind(T::upper), 0), P::tokenEnd(kind(T::lower), 0)),
          SynthAtom::substringAtom(0, P::tokenStart(kind(T::whitespace), 0), P::fromEnd(1)),
          SynthAtom::substringAtom(0, P::tokenStart(kind(T::punctuation), 0), P::tokenEnd(kind(T::punctuation), -1)),
          SynthAtom::substringAtom(0, P::tokenStart(kind(T::letters), 1), P::tokenEnd(kind(T::letters), 1),
                                   SynthCaseTransform::title),
          SynthAtom::substringAtom(0, P::absolute(1), P::fromEnd(2))},
         false, {{"Ab1.cd 22, ef$%"}, {"Xy9.zz w 3! qq#"}}},
        {{SynthAtom::number(0, {true, {}, 2}), SynthAtom::constant("|"), SynthAtom::number(0, {false, {}, 0}),
          SynthAtom::constant("|"), SynthAtom::number(1, {false, 6, {}}), SynthAtom::constant("|"),
          SynthAtom::number(1, {})},
         true, {{"1,234.565", "42"}, {"2.5", "1234"}, {"0.125", "7"}}},
        {{SynthAtom::date(0, SynthDateFormat::isoDash), SynthAtom::date(0, SynthDateFormat::dot),
          SynthAtom::date(0, SynthDateFormat::slashUS), SynthAtom::date(0, SynthDateFormat::slashISO),
          SynthAtom::date(0, SynthDateFormat::korean), SynthAtom::date(0, SynthDateFormat::koreanPadded)},
         false, {{"2024-03-05"}, {"03/05/2024"}, {"2023/12/25"}, {"2024.1.9"}}},
    };
    for (const auto& c : cases) {
        std::string script = "import json, sys\nf = " + SynthCodeGen::pythonLambda(c.atoms, c.multiColumn) +
                             "\nrows = json.loads(sys.stdin.read())\nprint(json.dumps([f(r if " +
                             (c.multiColumn ? "True" : "False") + " else r[0]) for r in rows]))\n";
        JSONValue rows = JSONValue::array();
        JSONValue expected = JSONValue::array();
        for (const auto& row : c.rows) {
            JSONValue cells = JSONValue::array();
            for (const auto& cell : row) cells.push(cell);
            rows.push(std::move(cells));
            const auto out = Evaluator::eval(c.atoms, row);
            ASSERT_TRUE(out) << script;
            expected.push(*out);
        }
        const test::ProcessOutput run = test::runProcess({"/usr/bin/python3", "-c", script}, *writeJSON(rows));
        ASSERT_EQ(run.status, 0) << run.err << script;
        EXPECT_EQ(parseJSON(run.out), expected) << run.out << script;
    }
}

}  // namespace
}  // namespace yelto
