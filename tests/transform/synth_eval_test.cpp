#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "transform/example_synth.h"

namespace yelto {
namespace {

using P = SynthPosition;
using T = SynthTokenKind::Kind;
constexpr auto kUpper = SynthCaseTransform::upper;
constexpr auto kLower = SynthCaseTransform::lower;

SynthTokenKind digits() { return SynthTokenKind::of(T::digits); }

TEST(Evaluator, AtomsOnOneRow) {
    struct Case {
        SynthAtom atom;
        std::vector<std::string> row;
        std::optional<std::string> out;
    };
    const std::vector<Case> cases = {
        {SynthAtom::substringAtom(0, P::absolute(0), P::fromEnd(0)), {"hello"}, "hello"},
        {SynthAtom::substringAtom(0, P::fromEnd(3), P::fromEnd(0), kUpper), {"hello"}, "LLO"},
        {SynthAtom::substringAtom(0, P::absolute(2), P::relativeLength(2)), {"hello"}, "ll"},
        {SynthAtom::substringAtom(0, P::relativeLength(2), P::fromEnd(0)), {"hello"}, std::nullopt},
        {SynthAtom::substringAtom(0, P::absolute(4), P::absolute(2)), {"hello"}, std::nullopt},
        {SynthAtom::substringAtom(0, P::absolute(6), P::fromEnd(0)), {"hello"}, std::nullopt},
        {SynthAtom::substringAtom(0, P::absolute(5), P::fromEnd(0)), {"hello"}, ""},
        {SynthAtom::substringAtom(0, P::tokenStart(digits(), -1), P::tokenEnd(digits(), -1)), {"a1b22c333"}, "333"},
        {SynthAtom::substringAtom(0, P::tokenStart(digits(), -4), P::tokenEnd(digits(), -1)), {"a1b22c333"}, std::nullopt},
        {SynthAtom::substringAtom(0, P::tokenStart(digits(), 3), P::tokenEnd(digits(), -1)), {"a1b22c333"}, std::nullopt},
        {SynthAtom::substringAtom(0, P::tokenStart(digits(), 0), P::tokenEnd(digits(), 0)), {"abc"}, std::nullopt},
        {SynthAtom::substringAtom(0, P::absolute(1), P::absolute(3)), {"한국어다"}, "국어"},
        {SynthAtom::splitAtom(0, "-", -1), {"a-b-c"}, "c"},
        {SynthAtom::splitAtom(0, "-", 3), {"a-b-c"}, std::nullopt},
        {SynthAtom::splitAtom(0, "-", -4), {"a-b-c"}, std::nullopt},
        {SynthAtom::splitAtom(0, "-", 1), {"a--b"}, ""},
        {SynthAtom::splitAtom(0, "-", 0, 2), {"abc-d"}, "ab"},
        {SynthAtom::splitAtom(0, "-", 0, 4), {"abc-d"}, std::nullopt},
        {SynthAtom::splitAtom(0, "", 0), {"abc"}, std::nullopt},
        {SynthAtom::splitAtom(0, ", ", 1, std::nullopt, kLower), {"A, B, C"}, "b"},
        {SynthAtom::columnAtom(2), {"a", "b"}, std::nullopt},
        {SynthAtom::columnAtom(-1), {"a", "b"}, std::nullopt},
        {SynthAtom::join({1, 0}, "-", kUpper), {"a", "b"}, "B-A"},
        {SynthAtom::join({0, 2}, "-"), {"a", "b"}, std::nullopt},
        {SynthAtom::number(0, {}), {"abc"}, std::nullopt},
        {SynthAtom::date(0, SynthDateFormat::isoDash), {"2024-13-01"}, std::nullopt},
        {SynthAtom::date(0, SynthDateFormat::korean), {"03/05/2024"}, "2024년 3월 5일"},
        {SynthAtom::constant("x"), {}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Evaluator::evalAtom(c.atom, c.row), c.out) << SynthCodeGen::describeAtom(c.atom, true);
    // One atom without a value takes the whole program's value.
    const std::vector<std::string> row = {"x", "y"};
    EXPECT_EQ(Evaluator::eval({SynthAtom::constant("a"), SynthAtom::columnAtom(2)}, row), std::nullopt);
    EXPECT_EQ(Evaluator::eval({}, row), "");
}

TEST(SynthScorer, CostsOfAtomsAndPrograms) {
    struct Case {
        SynthAtom atom;
        std::int64_t cost;
    };
    const std::vector<Case> cases = {
        {SynthAtom::constant("-"), 17},
        {SynthAtom::constant(", "), 20},
        {SynthAtom::constant("ab"), 49},
        {SynthAtom::constant(""), 20},
        {SynthAtom::constant("가나"), 49},
        {SynthAtom::columnAtom(0), 10},
        {SynthAtom::columnAtom(0, kUpper), 12},
        {SynthAtom::join({0, 1}, ""), 14},
        {SynthAtom::splitAtom(0, " ", 2, 1, kUpper), 22},
        {SynthAtom::splitAtom(0, " ", -1), 16},
        {SynthAtom::substringAtom(0, P::absolute(0), P::tokenEnd(digits(), 0)), 24},
        {SynthAtom::substringAtom(0, P::tokenStart(SynthTokenKind::literal("-"), -1), P::fromEnd(0), kLower), 25},
        {SynthAtom::substringAtom(0, P::absolute(3), P::relativeLength(2)), 31},
        {SynthAtom::substringAtom(0, P::tokenStart(digits(), 2), P::tokenEnd(digits(), 2)), 30},
        {SynthAtom::number(0, {}), 12},
        {SynthAtom::date(0, SynthDateFormat::dot), 10},
    };
    for (const auto& c : cases) EXPECT_EQ(SynthScorer::atomCost(c.atom), c.cost) << ExampleSynth::canonicalKey(c.atom);
    EXPECT_EQ(SynthScorer::programCost({SynthAtom::constant("ab")}), 549);
    EXPECT_EQ(SynthScorer::programCost({SynthAtom::constant("ab"), SynthAtom::columnAtom(0)}), 59);
    EXPECT_EQ(SynthScorer::programCost({}), 500);
}

TEST(ExampleSynthKeys, CanonicalKeysOfEveryKind) {
    struct Case {
        SynthAtom atom;
        const char* key;
    };
    const std::vector<Case> cases = {
        {SynthAtom::date(0, SynthDateFormat::isoDash), "0_date_0_isoDash"},
        {SynthAtom::number(1, {true, {}, 2}), "1_num_1_true_-1_2"},
        {SynthAtom::columnAtom(0), "2_col_0_"},
        {SynthAtom::join({0, 1}, ", ", SynthCaseTransform::title), "3_join_[0, 1]_, _title"},
        {SynthAtom::splitAtom(0, " ", 0), "4_split_0_ _0_0_"},
        {SynthAtom::splitAtom(0, " ", -1), "4_split_0_ _1_0_"},
        {SynthAtom::splitAtom(0, " ", -2, 1, kUpper), "4_split_0_ _2_-2_1_upper"},
        {SynthAtom::substringAtom(0, P::tokenStart(SynthTokenKind::literal("\\\""), 0), P::relativeLength(3)),
         "5_sub_0_tokenStart(YeltoKit.SynthTokenKind.literal(\"\\\\\\\"\"), 0)_relativeLength(3)_"},
        {SynthAtom::substringAtom(0, P::absolute(0), P::tokenEnd(digits(), -1)),
         "5_sub_0_absolute(0)_tokenEnd(YeltoKit.SynthTokenKind.digits, -1)_"},
        {SynthAtom::constant("N/A"), "9_const_N/A"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExampleSynth::canonicalKey(c.atom), c.key);
}

TEST(ExampleSynthKeys, InsertTopKRefusesRepeatsAndKeepsTheBest) {
    const auto path = [](std::int64_t copied, std::vector<SynthAtom> atoms) {
        DPPath p;
        p.copiedLiterals = copied;
        p.cost = SynthScorer::programCost(atoms);
        p.atoms = std::move(atoms);
        return p;
    };
    std::vector<DPPath> list;
    EXPECT_TRUE(ExampleSynth::insertTopK(list, path(0, {SynthAtom::columnAtom(0, kUpper)}), 2));
    EXPECT_FALSE(ExampleSynth::insertTopK(list, path(0, {SynthAtom::columnAtom(0, kUpper)}), 2));
    // Equal cost: the number format's key sorts first.
    EXPECT_TRUE(ExampleSynth::insertTopK(list, path(0, {SynthAtom::number(0, {})}), 2));
    EXPECT_EQ(list[0].atoms[0].kind, SynthAtom::Kind::numberFormat);
    // Full: a worse path is refused, a better one replaces the worst.
    EXPECT_FALSE(ExampleSynth::insertTopK(list, path(1, {SynthAtom::columnAtom(0)}), 2));
    EXPECT_TRUE(ExampleSynth::insertTopK(list, path(0, {SynthAtom::columnAtom(0)}), 2));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].atoms[0], SynthAtom::columnAtom(0));
    EXPECT_EQ(list[1].atoms[0].kind, SynthAtom::Kind::numberFormat);
}

}  // namespace
}  // namespace yelto
