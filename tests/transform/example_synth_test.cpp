#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/tool_errors.h"
#include "text/bounded_text.h"
#include "transform/example_transform_tool.h"
#include "transform/example_synth.h"

namespace yelto {
namespace {

using P = SynthPosition;
using T = SynthTokenKind::Kind;
using Pairs = std::vector<std::pair<std::string, std::string>>;

bool holds(const std::vector<SynthAtom>& atoms, const SynthAtom& atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

TEST(ExampleSynthSearch, LearnsTheProgramsOfTheUsualTasks) {
    struct Case {
        Pairs examples;
        std::vector<SynthAtom> atoms;
        std::int64_t cost;
    };
    const std::vector<Case> cases = {
        {{{"John Smith", "Smith, John"}, {"Jane Doe", "Doe, Jane"}},
         {SynthAtom::splitAtom(0, " ", -1), SynthAtom::constant(", "), SynthAtom::splitAtom(0, " ", 0)},
         52},
        {{{"2024-03-05", "2024년 3월 5일"}, {"2023-12-25", "2023년 12월 25일"}},
         {SynthAtom::date(0, SynthDateFormat::korean)},
         10},
        {{{"1234.5", "1,234.50"}}, {SynthAtom::number(0, {true, {}, 2})}, 12},
        {{{"x", "N/A"}, {"y", "N/A"}}, {SynthAtom::constant("N/A")}, 561},
        {{{"abc", ""}, {"de", ""}}, {}, 0},
    };
    for (const auto& c : cases) {
        const ExampleSynthResult r = ExampleSynth::synthesize(c.examples, {});
        ASSERT_TRUE(r.program) << c.examples[0].second;
        EXPECT_EQ(r.program->atoms, c.atoms) << r.description;
        EXPECT_EQ(r.program->cost, c.cost) << r.description;
    }
}

TEST(ExampleSynthSearch, AppliesTheProgramAndReportsAmbiguity) {
    const ExampleSynthResult r =
        ExampleSynth::synthesize(Pairs{{"John Smith", "Smith, John"}, {"Jane Doe", "Doe, Jane"}}, {"Ada Lovelace", "Cher"});
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"Lovelace, Ada", "Cher, Cher"}));
    const ExampleSynthResult empty = ExampleSynth::synthesize(Pairs{{"abc", ""}}, {"q", "r"});
    EXPECT_EQ(empty.outputs, (std::vector<std::string>{"", ""}));
    // One example leaves the last piece and the second piece apart only on a longer row.
    const ExampleSynthResult one = ExampleSynth::synthesize(Pairs{{"a b", "b"}}, {"x y z"});
    EXPECT_TRUE(one.ambiguous);
    EXPECT_FALSE(ExampleSynth::synthesize(Pairs{{"a b", "b"}}, {}).ambiguous);
    // A row on which the program has no value gives an empty output.
    const ExampleSynthResult date = ExampleSynth::synthesize(Pairs{{"2024-03-05", "2024.03.05"}}, {"soon"});
    EXPECT_EQ(date.outputs, (std::vector<std::string>{""}));
}

// Amounts with a unit keep their number: one atom reads it, whatever its digit groups, and a rule
// that makes a new row's number another is reported as a guess.
TEST(ExampleSynthSearch, AmountsKeepTheirNumber) {
    const struct {
        Pairs examples;
        std::vector<std::string> rows;
        std::vector<std::string> outputs;
        bool ambiguous = false;
    } cases[] = {
        {{{"1,234,500원", "1234500"}, {"98,000원", "98000"}}, {"12,345,678원", "500원", "7원"}, {"12345678", "500", "7"}},
        {{{"₩1,200", "1200"}, {"₩35,000", "35000"}}, {"₩1,234,567"}, {"1234567"}},
        {{{"1,234,500원", "1,234,500"}, {"98,000원", "98,000"}}, {"12,345,678원"}, {"12,345,678"}},
        // Two examples still leave a cut by position beside the number: said so.
        {{{"$12.50", "12.50"}, {"$3.25", "3.25"}}, {"$1,024.75"}, {"1024.75"}, true},
        // Digits kept as they stand: a phone number keeps its leading zero.
        {{{"010-1234-5678", "01012345678"}, {"02-555-0101", "025550101"}}, {"031-8765-4321"}, {"03187654321"}},
    };
    for (const auto& c : cases) {
        const ExampleSynthResult r = ExampleSynth::synthesize(c.examples, c.rows);
        ASSERT_TRUE(r.program) << c.examples[0].first;
        EXPECT_EQ(r.outputs, c.outputs) << r.description;
        EXPECT_EQ(r.ambiguous, c.ambiguous) << r.description;
        EXPECT_TRUE(r.failedRows.empty()) << r.description;
    }
    // Three examples give the same rule.
    const ExampleSynthResult three = ExampleSynth::synthesize(
        Pairs{{"1,234,500원", "1234500"}, {"98,000원", "98000"}, {"5,000원", "5000"}}, {"12,345,678원"});
    ASSERT_TRUE(three.program);
    EXPECT_EQ(three.outputs, std::vector<std::string>{"12345678"});
    // The Python form reads the amount as the rule does; no Excel TEXT reads a cell with a unit.
    EXPECT_NE(three.pythonLambda->find("re\").sub("), std::string::npos) << *three.pythonLambda;
    EXPECT_FALSE(three.excelFormula) << *three.excelFormula;

    // A rule that cuts by position turns a longer amount into another number: a guess.
    const ExampleSynthResult cut = ExampleSynth::synthesize(Pairs{{"1,234원", "1234"}}, {"12,345,678원"});
    ASSERT_TRUE(cut.program);
    EXPECT_TRUE(cut.outputs[0] == "12345678" || cut.ambiguous) << cut.outputs[0];
}

// A row the program cannot read (a day-month date after month-day examples, a word) once showed
// the same empty output as a row whose answer is empty; such rows are now named, in the JSON and
// in a note of the text answer.
TEST(ExampleSynthSearch, RowsWithoutAValueAreNamed) {
    const std::vector<std::string> rows = {"1/5/2024", "15/03/2024", "notadate", "2024-02-03"};
    const ExampleSynthResult r =
        ExampleSynth::synthesize(Pairs{{"03/15/2024", "2024-03-15"}, {"12/01/2023", "2023-12-01"}}, rows);
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"2024-01-05", "", "", "2024-02-03"}));
    EXPECT_EQ(r.failedRows, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(SynthJSON::result(r).get("failed_rows")->arrayValue()->size(), 2u);
    const std::string text = ExampleSynth::render(r, {{rows[0]}, {rows[1]}, {rows[2]}, {rows[3]}});
    EXPECT_NE(text.find("\n주의: 규칙을 적용할 수 없는 입력 2개는 빈 결과입니다 (2, 3번째).\n--- 변환 결과 ---\n"),
              std::string::npos)
        << text;
    // A program whose answer is empty fails on no row, and the member is left out.
    const ExampleSynthResult empty = ExampleSynth::synthesize(Pairs{{"abc", ""}}, {"q"});
    EXPECT_TRUE(empty.failedRows.empty());
    EXPECT_EQ(SynthJSON::result(empty).get("failed_rows"), nullptr);
}

TEST(ExampleSynthSearch, NoProgramIsAnAnswerNotAnError) {
    const ExampleSynthResult r = ExampleSynth::synthesize(Pairs{{"a", "1"}, {"b", "2"}}, {"c"});
    EXPECT_FALSE(r.program);
    EXPECT_EQ(r.description, "예시와 일치하는 변환 규칙을 찾지 못했습니다.");
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(ExampleSynth::render(r, {{"c"}}), "규칙: 예시와 일치하는 변환 규칙을 찾지 못했습니다.");
}

TEST(ExampleSynthSearch, RefusesBadShapesAndOversizedCalls) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        std::vector<ExamplePair> examples;
        Rows inputs;
        const char* message;
    };
    const std::string big(ExampleSynth::kMaxCellCharacters + 1, 'a');
    const std::vector<Case> cases = {
        {{}, {}, "예시가 1개 이상 필요합니다."},
        {{{{}, "x"}}, {}, "모든 예시의 입력 열 개수가 같고 1 이상이어야 합니다."},
        {{{{"a", "b"}, "x"}, {{"a"}, "y"}}, {}, "모든 예시의 입력 열 개수가 같고 1 이상이어야 합니다."},
        {{{{"a", "b"}, "ab"}}, {{"a", "b", "c"}}, "적용할 입력의 열 개수(3)가 예시(2)와 다릅니다."},
        {std::vector<ExamplePair>(ExampleSynth::kMaxExamples + 1, ExamplePair{{"a"}, "a"}), {}, "예시는 100개 이하여야 합니다."},
        {{{{big}, "a"}}, {}, "입력 칸과 출력은 4096자 이하여야 합니다."},
        {{{{"a"}, "a"}}, {{big}}, "입력 칸과 출력은 4096자 이하여야 합니다."},
    };
    for (const auto& c : cases) {
        const YeltoError e = test::errorOf([&] { ExampleSynth::synthesize(c.examples, c.inputs); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(e.message(), c.message);
    }
    // Many bytes of few characters pass: a character is a cluster, not a byte.
    const std::string hangul = [] {
        std::string s;
        for (int i = 0; i < 2000; ++i) s += "가";
        return s;
    }();
    EXPECT_NO_THROW(ExampleSynth::synthesize(Pairs{{hangul, "가"}}, {}));
}

TEST(ExampleSynthSearch, TheAtomBoundKeepsALongIdentityExampleCheapAndDeterministic) {
    std::string cell;
    for (int i = 0; i < 4096; ++i) cell += static_cast<char>('a' + (i * 7) % 26);
    std::vector<ExampleCache> caches{ExampleCache(ExamplePair{{cell}, cell})};
    const auto atoms = ExampleSynth::generateDataAtoms(caches, 1);
    EXPECT_EQ(atoms.size(), ExampleSynth::kMaxAtoms);
    // The whole search over such an example is the benchmark's worst case; a shorter one here.
    const std::string shorter = cell.substr(0, 300);
    const ExampleSynthResult r = ExampleSynth::synthesize(std::vector<ExamplePair>{{{shorter}, shorter}}, {{"xyz"}});
    ASSERT_TRUE(r.program);
    EXPECT_EQ(r.program->atoms, (std::vector<SynthAtom>{SynthAtom::columnAtom(0)}));
    EXPECT_EQ(r, ExampleSynth::synthesize(std::vector<ExamplePair>{{{shorter}, shorter}}, {{"xyz"}}));
}

TEST(ExampleSynthAtoms, CandidatesOfTheFirstExample) {
    std::vector<ExampleCache> caches{ExampleCache(ExamplePair::single("John Smith", "Smith, John"))};
    const auto atoms = ExampleSynth::generateDataAtoms(caches, 1);
    for (std::int64_t index : {1, -1, 0, -2}) {
        EXPECT_TRUE(holds(atoms, SynthAtom::splitAtom(0, " ", index))) << index;
        EXPECT_TRUE(holds(atoms, SynthAtom::splitAtom(0, " ", index, std::nullopt, SynthCaseTransform::title))) << index;
    }
    EXPECT_TRUE(holds(atoms, SynthAtom::splitAtom(0, " ", 0, 1)));
    EXPECT_TRUE(holds(atoms, SynthAtom::splitAtom(0, " ", -2, 1, SynthCaseTransform::upper)));
    EXPECT_TRUE(holds(atoms, SynthAtom::substringAtom(0, P::absolute(5), P::fromEnd(0))));
    EXPECT_TRUE(holds(atoms, SynthAtom::substringAtom(0, P::tokenStart(SynthTokenKind::of(T::letters), 1),
                                                      P::tokenEnd(SynthTokenKind::of(T::letters), 1))));
    EXPECT_FALSE(holds(atoms, SynthAtom::columnAtom(0)));

    // One example: no substring whose case change leaves it unchanged; two examples: they stay.
    std::vector<ExampleCache> one{ExampleCache(ExamplePair::single("abc", "abc"))};
    const auto lone = ExampleSynth::generateDataAtoms(one, 1);
    const auto lower = SynthAtom::substringAtom(0, P::absolute(0), P::fromEnd(0), SynthCaseTransform::lower);
    EXPECT_FALSE(holds(lone, lower));
    std::vector<ExampleCache> two{ExampleCache(ExamplePair::single("abc", "abc")), ExampleCache(ExamplePair::single("d", "d"))};
    EXPECT_TRUE(holds(ExampleSynth::generateDataAtoms(two, 1), lower));

    // An empty output: no substrings, but the empty cell's column atoms.
    std::vector<ExampleCache> blank{ExampleCache(ExamplePair::single("", ""))};
    const auto none = ExampleSynth::generateDataAtoms(blank, 1);
    EXPECT_TRUE(holds(none, SynthAtom::columnAtom(0)));
    EXPECT_TRUE(std::none_of(none.begin(), none.end(), [](const SynthAtom& a) { return a.kind == SynthAtom::Kind::substring; }));

    // Zero padding: widths 1 to 6 and the plain 0-decimal form occur in 001234.
    std::vector<ExampleCache> padded{ExampleCache(ExamplePair::single("1234", "001234"))};
    std::vector<SynthNumberFormat> formats;
    for (const auto& a : ExampleSynth::generateDataAtoms(padded, 1))
        if (a.kind == SynthAtom::Kind::numberFormat) formats.push_back(a.format);
    std::vector<SynthNumberFormat> expected = {{false, {}, 0}};
    for (int w = 1; w <= 6; ++w) expected.push_back({false, w, {}});
    EXPECT_EQ(formats, expected);

    const auto joins = [](std::vector<ExampleCache> c, std::size_t cols) {
        std::vector<std::vector<int>> lists;
        for (const auto& a : ExampleSynth::generateDataAtoms(c, cols))
            if (a.kind == SynthAtom::Kind::joinColumns && std::find(lists.begin(), lists.end(), a.columns) == lists.end())
                lists.push_back(a.columns);
        return lists;
    };
    EXPECT_EQ(joins({ExampleCache(ExamplePair{{"a", "b", "c"}, "abc cba a-b-c"})}, 3), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(joins({ExampleCache(ExamplePair{{"a", "b"}, "ab ba"})}, 2), (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));
}

TEST(ExampleSynthRender, TextAnswerLines) {
    ExampleSynthResult r;
    r.description = "d";
    r.excelFormula = "=A1";
    r.pythonLambda = "lambda s: s";
    r.ambiguous = true;
    r.outputs = {"Lovelace, Ada", "Hopper, Grace", "x"};
    EXPECT_EQ(ExampleSynth::render(r, {{"Ada Lovelace"}, {"a", "b"}}),
              "규칙: d\nExcel: =A1\nPython: lambda s: s\n"
              "주의: 상위 후보 규칙들이 새 입력에서 서로 다른 결과를 냅니다 (예시를 추가하면 정확해집니다).\n"
              "--- 변환 결과 ---\nAda Lovelace → Lovelace, Ada\na | b → Hopper, Grace\nx");
}

// Every new row gives a line of the text answer: 40000 rows once made megabytes of text. It is
// cut at a line with a note; the outputs in the structured content are all there.
TEST(ExampleTransformTool, TextAnswerIsBounded) {
    JSONValue::Array rows;
    for (int i = 0; i < 40000; ++i) rows.push_back(JSONValue("Person Number" + std::to_string(i)));
    const JSONValue examples = JSONValue::array({JSONValue::object({{"input", JSONValue("John Smith")},
                                                                      {"output", JSONValue("Smith, John")}}),
                                                   JSONValue::object({{"input", JSONValue("Jane Doe")},
                                                                      {"output", JSONValue("Doe, Jane")}})});
    const MCPToolResult result =
        ExampleSynthTool().call({{"examples", examples}, {"inputs", JSONValue(std::move(rows))}});
    EXPECT_LE(result.content.size(), BoundedText::kReplyBytes + 128);  // and the note line
    EXPECT_NE(result.content.find("\n… 응답이 길어 나머지 "), std::string::npos);
    EXPECT_EQ(result.structured->get("outputs")->arrayValue()->size(), 40000u);
}

}  // namespace
}  // namespace yelto
