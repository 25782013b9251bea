#include "core/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.h"

using namespace yelto;

TEST(SnakeCaseKey, Table) {
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {
        {"tokensBefore", "tokens_before"},
        {"savedPercent", "saved_percent"},
        {"reviewInCloud", "review_in_cloud"},
        {"hasDeleteAction", "has_delete_action"},
        {"deductibleVAT", "deductible_vat"},
        {"hasUV", "has_uv"},
        {"sizeX", "size_x"},
        {"p90Delay", "p90_delay"},
        {"lo80", "lo80"},
        {"dataURIs", "data_ur_is"},
        // Names that are already snake case, or only underscores, pass unchanged.
        {"input_rms_db", "input_rms_db"},
        {"peak_dbfs", "peak_dbfs"},
        {"", ""},
        {"_", "_"},
        {"___", "___"},
        // Outer underscores are kept; the first character never starts a word.
        {"_privateName_", "_private_name_"},
        {"__URLValue", "__u_rl_value"},
        {"URL", "u_rl"},
        {"Name", "name"},
        {"ABc", "a_bc"},
        {"aBCdEf", "a_b_cd_ef"},
        {"x1Y2", "x1_y2"},
        {"snake_Case", "snake__case"},
        // Beyond ASCII: Lu/Lt start words, Ll ends a capital run; lowering ignores the locale.
        {"straßeÄnderung", "straße_änderung"},
        {"aǅb", "a_ǆb"},
        {"aİb", "a_i\u0307b"},
        {"이름Value", "이름_value"},
    };
    for (const auto& c : cases) EXPECT_EQ(snakeCaseKey(c.name), c.key) << c.name;
}

TEST(RecordBuilder, RenamesFieldsAndLeavesOutAbsentOptionals) {
    std::optional<double> none;
    std::optional<std::string> some = "x";
    JSONValue map = JSONValue::object({{"PackageName", "1.0"}, {"a.b", 2}});
    JSONValue record = RecordBuilder()
                           .field("tokensBefore", 3)
                           .field("versionsByName", map)
                           .optional("savedPercent", none)
                           .optional("dataURIs", some)
                           .build();
    EXPECT_EQ(record,
              JSONValue::object({{"tokens_before", 3}, {"versions_by_name", map}, {"data_ur_is", "x"}}));
}

TEST(OutputJSON, PrettySortedAtEveryDepth) {
    JSONValue value = JSONValue::object({
        {"zeta", JSONValue::array({JSONValue::object({{"b", 1}, {"a", 2}}), 3})},
        {"alpha", JSONValue::object({{"y", true}, {"x", JSONValue()}})},
        {"empty", JSONValue::array()},
    });
    EXPECT_EQ(Output::json(value),
              "{\n"
              "  \"alpha\": {\n"
              "    \"x\": null,\n"
              "    \"y\": true\n"
              "  },\n"
              "  \"empty\": [],\n"
              "  \"zeta\": [\n"
              "    {\n"
              "      \"a\": 2,\n"
              "      \"b\": 1\n"
              "    },\n"
              "    3\n"
              "  ]\n"
              "}");
}

TEST(OutputJSON, SlashAndKoreanAreWrittenAsThemselves) {
    EXPECT_EQ(Output::json(JSONValue::object({{"path", "/tmp/a b/파일.txt"}})),
              "{\n  \"path\": \"/tmp/a b/파일.txt\"\n}");
    EXPECT_EQ(Output::json(JSONValue(0)), "0");
    EXPECT_EQ(Output::json(JSONValue("x/y")), "\"x/y\"");
}

TEST(OutputJSON, NonFiniteNumbersFail) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        JSONValue value =
            JSONValue::object({{"ok", 1}, {"deep", JSONValue::array({JSONValue::object({{"x", bad}})})}});
        try {
            Output::json(value);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
            EXPECT_NE(e.message().find("NaN"), std::string::npos);
        }
    }
}

TEST(OutputDecimal, ShortestRoundTripWithADigitAfterThePoint) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},     {0.912, "0.912"}, {0.0, "0.0"}, {-2.5, "-2.5"}, {120.0, "120.0"},
        {1e21, "1000000000000000000000.0"}, {0.1 + 0.2, "0.30000000000000004"}, {1e-7, "0.0000001"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Output::decimal(value), text) << value;
}

TEST(OutputDecimal, ExponentFormOutsideTheOrdinaryRange) {
    const std::pair<double, const char*> cases[] = {
        {42.0, "42.0"}, {0.5, "0.5"},       {0.0, "0.0"},         {1e15, "1000000000000000.0"},
        {1e16, "1e+16"}, {-2.5e20, "-2.5e+20"}, {0.0001, "0.0001"}, {1e-5, "1e-05"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Output::decimal(value, Output::Notation::ExponentOutside), text) << value;
}

TEST(OutputDecimal, ExponentFormFromTwoToTheFiftyThird) {
    const std::pair<double, const char*> cases[] = {
        {24.0, "24.0"}, {0.25, "0.25"}, {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9.007199254740992e+15"}, {1e16, "1e+16"}, {1e-5, "1e-05"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Output::decimal(value, Output::Notation::ExponentFrom2Pow53), text) << value;
}

TEST(OutputFixed, PrintfDigitsInTheCLocale) {
    EXPECT_EQ(Output::fixed(200.0 / 3.0, 1), "66.7");
    EXPECT_EQ(Output::fixed(12.341, 2), "12.34");
    EXPECT_EQ(Output::fixed(0.005, 2), "0.01");
    EXPECT_EQ(Output::fixed(100, 1), "100.0");
}
