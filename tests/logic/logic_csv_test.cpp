#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "logic/logic_support.h"
#include "logic/logic_tools.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Parsed {
    std::vector<std::string> header;
    Rows rows;
    std::string error;
};

// Feeds the chunks one after another, as logicCSV feeds its reads.
Parsed parse(const std::vector<std::string>& chunks) {
    Parsed out;
    try {
        LogicCSVParser parser([&](const std::vector<std::string>&, const std::vector<std::string>& row) {
            out.rows.push_back(row);
        });
        for (const std::string& c : chunks) parser.feed(c);
        out.header = parser.finish();
    } catch (const YeltoError& e) {
        out.error = e.message();
    }
    return out;
}

TEST(LogicCSV, ByteMachine) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> header;
        Rows rows;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"a,b"}, {"a", "b"}, {}, ""},
        {{""}, {}, {}, "빈 CSV"},
        {{"\na,b\n"}, {}, {}, "CSV 열 이름을 확인하세요."},
        {{"a,b\n\n"}, {"a", "b"}, {{"", ""}}, ""},
        {{"a,b\n1,2\n"}, {"a", "b"}, {{"1", "2"}}, ""},
        {{"a,b\r\n1,2\r\n3,4"}, {"a", "b"}, {{"1", "2"}, {"3", "4"}}, ""},
        {{"a\r\r1"}, {"a"}, {{""}, {"1"}}, ""},
        // A CR at the end of one chunk and an LF at the start of the next are one line end.
        {{"a,b\r", "\n1,2\r", "\n"}, {"a", "b"}, {{"1", "2"}}, ""},
        {{"a,b\n\"x,\"\"y\",2\n"}, {"a", "b"}, {{"x,\"y", "2"}}, ""},
        {{"a,b\nx\"y,2\n"}, {"a", "b"}, {{"x\"y", "2"}}, ""},
        {{"a\n\"ab\"cd\n"}, {"a"}, {{"abcd"}}, ""},
        {{"a\n\"ab\n"}, {}, {}, "CSV 인용부호 오류"},
        {{"a\n\"line\none\"\n"}, {"a"}, {{"line\none"}}, ""},
        {{"a\n\"\""}, {"a"}, {{""}}, ""},
        {{" a , b \n1,2\n"}, {"a", "b"}, {{"1", "2"}}, ""},
        {{"a,a\n"}, {}, {}, "CSV 열 이름을 확인하세요."},
        {{"a,b\n1,2,3\n"}, {}, {}, "CSV 열 수 초과"},
        {{"a,b\n1\n"}, {"a", "b"}, {{"1", ""}}, ""},
        {{"\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "x\n"}, {"a"}, {{"\xEF\xBB\xBF" "x"}}, ""},
        // The mark is dropped only from the first chunk's start, even when the next chunk starts with one.
        {{"a\n", "\xEF\xBB\xBF" "x\n"}, {"a"}, {{"\xEF\xBB\xBF" "x"}}, ""},
        {{"a\n\xFF\n"}, {"a"}, {{"\xEF\xBF\xBD"}}, ""},
        {{"a,b\n\"q", "uo\"\"", "te\",2\n"}, {"a", "b"}, {{"quo\"te", "2"}}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& chunk : c.chunks) shown += "[" + chunk + "]";
        const Parsed p = parse(c.chunks);
        EXPECT_EQ(p.error, c.error) << shown;
        if (c.error.empty()) {
            EXPECT_EQ(p.header, c.header) << shown;
            EXPECT_EQ(p.rows, c.rows) << shown;
        }
    }
}

TEST(LogicCSV, ReadsFilesLargerThanAChunkAndPassesHandlerErrorsOn) {
    const test::TempDir dir;
    std::string text = "id,name\r\n";
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ",\"n," + std::to_string(i) + "\"\r\n";
    dir.write("big.csv", text);
    std::size_t rows = 0;
    std::string last;
    const auto header = logicCSV(dir.file("big.csv"), [&](const auto&, const auto& row) {
        ++rows;
        last = row[1];
    });
    EXPECT_EQ(header, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(rows, 20000u);
    EXPECT_EQ(last, "n,19999");
    EXPECT_EQ(test::errorOf([&] {
                  logicCSV(dir.file("big.csv"), [](const auto&, const auto&) { throw YeltoError::usage("stop"); });
              }).message(),
              "stop");
    EXPECT_THROW(logicCSV(dir.file("missing.csv"), [](const auto&, const auto&) {}), FileReadError);
    EXPECT_THROW(logicCSV(dir.path(), [](const auto&, const auto&) {}), FileReadError);
    // No profile or count over bytes that no encoding reads.
    std::string odd = "a,b\n";
    for (int i = 0; i < 50; ++i) odd += "x\x81 y\x8D,\x81\x90\n";
    dir.write("odd.csv", odd);
    EXPECT_EQ(test::errorOf([&] { logicCSV(dir.file("odd.csv"), [](const auto&, const auto&) {}); }).message(),
              "문자 인코딩을 알 수 없어 읽지 않습니다: " + dir.file("odd.csv"));
}

TEST(LogicHelpers, QuantileEncodedAndNumbers) {
    EXPECT_DOUBLE_EQ(logicQuantile({1, 2, 3, 4}, 0.25), 1.75);
    EXPECT_DOUBLE_EQ(logicQuantile({7}, 0.75), 7);
    EXPECT_EQ(encoded(JSONValue::object({{"path", "/a/b"}, {"n", 12000.0}, {"x", 0.5}})),
              R"({"n":12000,"path":"\/a\/b","x":0.5})");
    EXPECT_EQ(test::errorOf([] { encoded(JSONValue(std::numeric_limits<double>::infinity())); }).message(),
              "JSON 숫자 오류");
    for (const char* good : {"1", "-2.5", "+3", "1e5", ".5", "5."}) EXPECT_TRUE(logicNumber(good)) << good;
    for (const char* bad : {"", "+", "inf", "nan", "1e999", "1,0", " 1", "0x10", "+-1", "1 "})
        EXPECT_FALSE(logicNumber(bad)) << bad;
}

TEST(LogicRender, BriefNumbersAndShapes) {
    const std::vector<std::pair<double, std::string>> numbers = {
        {3, "3"}, {-0.5, "-0.5"}, {0.00001, "1e-05"}, {1e20, "1e+20"}, {12000.0, "12000"},
        {0.1, "0.1"}, {9007199254740993.0, "9007199254740992"}, {1.5e-7, "1.5e-07"},
    };
    for (const auto& [x, text] : numbers) EXPECT_EQ(LogicTools::brief(JSONValue(x), 1), text) << x;
    EXPECT_EQ(LogicTools::brief(JSONValue::array({"a", "b", "c", "d", "e", "f"}), 1), "6건 a · b · c · d");
    EXPECT_EQ(LogicTools::brief(JSONValue::array(), 1), "0건 ");
    EXPECT_EQ(LogicTools::brief(JSONValue(true), 1), "예");
    EXPECT_EQ(LogicTools::brief(JSONValue(), 1), "없음");
    EXPECT_EQ(LogicTools::render(JSONValue::object({{"ok", true}, {"rows", 3}})), "일치 예\n행 수 3");
    EXPECT_EQ(LogicTools::render(JSONValue::object()), "");
    EXPECT_EQ(LogicTools::render(JSONValue::array({1})), "");
    JSONValue::Object fifteen;
    for (char c = 'a'; c < 'a' + 15; ++c) fifteen[std::string(1, c)] = 1;
    EXPECT_EQ(LogicTools::brief(JSONValue(fifteen), 1), "a 1, b 1, c 1, d 1, e 1, f 1, g 1, h 1, i 1, j 1, k 1, l 1");
    const std::string long_(500, 'x');
    const std::string shown = LogicTools::render(JSONValue::object({{"text", JSONValue::array({long_, long_})}}));
    EXPECT_NE(shown.find("자 생략)…\n"), std::string::npos);
}

}  // namespace
}  // namespace yelto
