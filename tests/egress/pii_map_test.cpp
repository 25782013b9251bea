#include "egress/pii_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "egress/guard_kit.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

constexpr std::size_t kMiB = 1'048'576;

std::shared_ptr<const MCPTool> piiMap() { return GuardKit{nullptr, {}}.piiTools().at(0); }

std::string mapText(const std::string& folder, JSONValue::Object extra = {}) {
    extra.emplace("folder", folder);
    return piiMap()->call(extra).content;
}

void expectError(const std::function<void()>& f, YeltoError::Kind kind, const std::string& message) {
    const YeltoError e = test::errorOf(f);
    EXPECT_EQ(e.kind(), kind);
    EXPECT_EQ(e.message(), message);
}

using Hits = std::vector<std::pair<std::string, std::string>>;

Hits hitsOf(std::string_view text) {
    Hits out;
    for (const GuardKit::ExtraHit& h : GuardKit::extraMatches(text)) out.emplace_back(h.kind, h.value);
    return out;
}

TEST(ExtraMatches, RulesTakeTheirValues) {
    const std::vector<std::pair<std::string, Hits>> cases = {
        {"고객명: 김철수님", {{"name", "김철수"}}},
        {"Dear John Smith", {{"name", "John Smith"}}},
        {"Name: John Smith Phone: 1", {{"name", "John Smith"}}},
        {"Name: John Q. Smith", {{"name", "John Q. Smith"}}},
        {"안녕하세요 독고영재씨", {{"name", "독고영재"}}},
        {"010-1234-5678", {}},
        {"1234-5678-9012-3456", {}},
        {"110-123-456789", {{"account", "110-123-456789"}}},
        {"12-34-56789", {}},  // nine digits only
        {"번호 9001015234567 끝", {{"foreign", "9001015234567"}}},
        {"여권 M12345678", {{"passport", "M12345678"}}},
        {"여권 s123a4567", {{"passport", "s123a4567"}}},
        {"생일 1990년 1월 2일", {{"birth", "1990년 1월 2일"}}},
        {"생일 19900102.", {{"birth", "19900102"}}},
        {"4111111111111111", {{"card", "4111111111111111"}}},
        {"4111111111111112", {}},
        {"0000000000000", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(hitsOf(text), expected) << text;
}

TEST(ExtraMatches, RangesAreUTF16Units) {
    const std::vector<GuardKit::ExtraHit> hits = GuardKit::extraMatches("가나 Dear John Smith");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].range, (RegexRange{8, 18}));
}

TEST(Luhn, Edges) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"4111111111111111", true},
        {"4111 1111 1111 1111", true},
        {"4111-1111-1111-1111", true},
        {"4111111111111112", false},
        {"0000000000000", false},  // passes the sum, but every digit is the same
        {"411111111111", false},   // 12 digits
        {"41111111111111111113", false},  // 20 digits
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(GuardKit::luhn(text), expected) << text;
}

TEST(PIIScanOverlap, SharedUnitOverlapsAdjacencyDoesNot) {
    EXPECT_TRUE(PIIScan::overlaps({0, 5}, {4, 9}));
    EXPECT_FALSE(PIIScan::overlaps({0, 5}, {5, 9}));
    EXPECT_FALSE(PIIScan::overlaps({0, 5}, {3, 3}));
    const std::vector<PIIMatch> sorted = {{PIIKind::email, "a", {2, 4}}, {PIIKind::phone, "b", {10, 20}}};
    EXPECT_TRUE(PIIScan::overlapsAny(sorted, {19, 25}));
    EXPECT_FALSE(PIIScan::overlapsAny(sorted, {20, 25}));
    EXPECT_FALSE(PIIScan::overlapsAny(sorted, {4, 10}));
    EXPECT_TRUE(PIIScan::overlapsAny(sorted, {0, 3}));
}

TEST(PIIScanGrade, Table) {
    const std::vector<std::pair<PIIScan::Counts, std::string>> cases = {
        {{}, "하"},
        {{{"foreign", 1}}, "상"},
        {{{"account", 1}}, "상"},
        {{{"email", 10}}, "중"},
        {{{"email", 9}}, "하"},
        {{{"email", 4}, {"phone", 6}}, "중"},
        {{{"name", 1}, {"email", 1}}, "중"},
        {{{"name", 3}}, "하"},
        {{{"api_key", 1}, {"password", 2}, {"passport", 1}}, "하"},
    };
    for (const auto& [counts, expected] : cases) EXPECT_EQ(PIIScan::grade(counts), expected);
}

TEST(PIIScanKindWord, SeventhDigitOfAResidentNumber) {
    EXPECT_EQ(PIIScan::kindWord({PIIKind::rrn, "900101-5234567", {}}), "foreign");
    EXPECT_EQ(PIIScan::kindWord({PIIKind::rrn, "900101-8234567", {}}), "foreign");
    EXPECT_EQ(PIIScan::kindWord({PIIKind::rrn, "900101-1234567", {}}), "rrn");
    EXPECT_EQ(PIIScan::kindWord({PIIKind::card, "4111", {}}), "card");
}

TEST(PIIScanCount, ExtraHitsAndFallbackName) {
    // Several labelled names that only the fallback finds count once.
    PIIScan::FileCounts c = PIIScan::countText("이름=홍길동\n이름=김영희\n", nullptr);
    EXPECT_TRUE(c.complete);
    EXPECT_EQ(c.counts, (PIIScan::Counts{{"name", 1}}));
    c = PIIScan::countText("", nullptr);
    EXPECT_TRUE(c.counts.empty());
}

TEST(PIIMap, GradesTheAcceptedFiles) {
    test::TempDir dir;
    dir.write("a.txt", "결제 4111111111111111 완료\n");
    dir.write("b.md", "");
    dir.write("c.pdf", "4111111111111111");
    dir.write("d", "4111111111111111");
    EXPECT_EQ(mapText(dir.path()), "상 · a.txt\n중 · \n하 · b.md\ncard 1\n읽기 실패 0 · 한도 초과 0");
}

// A CP949 CSV (as Korean Excel saves one) was read as U+FFFD, so its Hangul names and addresses
// were missed and it graded below its UTF-8 twin; also when the 1 MiB head ends inside a
// character.
TEST(PIIMap, FilesInCP949AreReadAsText) {
    test::TempDir dir;
    // 김민수 님,서울특별시 강남구 테헤란로 152,010-2345-6789
    const std::string line =
        "\xb1\xe8\xb9\xce\xbc\xf6 \xb4\xd4,\xbc\xad\xbf\xef\xc6\xaf\xba\xb0\xbd\xc3 \xb0\xad\xb3\xb2\xb1\xb8 "
        "\xc5\xd7\xc7\xec\xb6\xf5\xb7\xce 152,010-2345-6789\n";
    dir.write("small.csv", line);
    std::string big = line;
    while (big.size() < kMiB + 64) big += "\xb0\xa1";  // 가, its bytes split at the 1 MiB mark
    ASSERT_EQ((kMiB - line.size()) % 2, 1u);
    dir.write("big.csv", big);
    dir.write("utf8.csv", "김민수 님,서울특별시 강남구 테헤란로 152,010-2345-6789\n");
    EXPECT_EQ(mapText(dir.path()),
              "상 · \n중 · big.csv, small.csv, utf8.csv\n하 · \naddress 3, name 3, phone 3\n읽기 실패 0 · 한도 초과 0");
}

// The text form keeps its five lines whatever the file names hold; the JSON form names the file
// as it is.
TEST(PIIMap, FileNamesStayOnTheirGradeLine) {
    test::TempDir dir;
    dir.write("card\n하 · fine.txt", "결제 4111111111111111 완료\n");
    EXPECT_EQ(mapText(dir.path()), "상 · card 하 · fine.txt\n중 · \n하 · \ncard 1\n읽기 실패 0 · 한도 초과 0");
    const MCPToolResult r = piiMap()->call({{"folder", dir.path()}, {"format", "json"}});
    EXPECT_EQ(*r.structured->get("files")->get("상"), JSONValue::array({"card\n하 · fine.txt"}));
}

TEST(PIIMap, ContactsAndNamesRaiseToMiddle) {
    test::TempDir dir;
    std::string ten, nine;
    for (int i = 0; i < 10; ++i) (i < 9 ? nine : ten) += "user" + std::to_string(i) + "@example.com\n";
    ten += nine;
    dir.write("nine.txt", nine);
    dir.write("ten.csv", ten);
    dir.write("one.eml", "고객명: 김철수님 연락처 kim@example.com\n");
    EXPECT_EQ(mapText(dir.path()), "상 · \n중 · one.eml, ten.csv\n하 · nine.txt\nemail 20, name 1\n읽기 실패 0 · 한도 초과 0");
}

TEST(PIIMap, UpperCaseExtensionAndTheFileLimit) {
    test::TempDir dir;
    dir.write("a.TXT", "");
    dir.write("b.json", "");
    dir.write("c.text", "");
    EXPECT_EQ(mapText(dir.path(), {{"maxFiles", 1}}), "상 · \n중 · \n하 · a.TXT\n\n읽기 실패 0 · 한도 초과 2");
    expectError([&] { mapText(dir.path(), {{"maxFiles", 0}}); }, YeltoError::Kind::Usage, "maxFiles 범위를 확인하세요.");
    expectError([&] { mapText(dir.path(), {{"maxFiles", 1.5}}); }, YeltoError::Kind::Usage,
                "maxFiles 범위를 확인하세요.");
}

TEST(PIIMap, Errors) {
    expectError([] { piiMap()->call({}); }, YeltoError::Kind::Usage, "folder가 필요합니다.");
    expectError([] { mapText("/nonexistent/yelto-pii"); }, YeltoError::Kind::NotFound,
                "폴더를 열 수 없습니다. /nonexistent/yelto-pii");
}

TEST(PIIMap, UnreadableFileIsSkipped) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    const std::string locked = dir.write("x.txt", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(mapText(dir.path()), "상 · \n중 · \n하 · \n\n읽기 실패 1 · 한도 초과 0");
}

TEST(PIIMap, JSONKeepsTheThreeGrades) {
    test::TempDir dir;
    const MCPToolResult r = piiMap()->call({{"folder", dir.path()}, {"format", "json"}});
    ASSERT_TRUE(r.structured);
    EXPECT_EQ(Output::json(*r.structured), r.content);
    const JSONValue* files = r.structured->get("files");
    ASSERT_TRUE(files && files->objectValue());
    EXPECT_EQ(files->objectValue()->size(), 3u);
    EXPECT_NE(r.content.find("\"하\": []"), std::string::npos);
}

}  // namespace
}  // namespace yelto
