#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"
#include "support/legacy_text.h"
#include "support/mcp_client.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::encodeText;

constexpr std::string_view kSales =
    "지점,매출,날짜\r\n서울,\"1,200,000원\",2026-01-05\r\n부산,\"900,000원\",2026-01-06\r\n"
    "대구,\"700,000원\",2026-01-07\r\n광주,\"650,000원\",2026-01-08\r\n대전,\"500,000원\",2026-01-09\r\n";
constexpr std::string_view kSubtitles =
    "1\n00:00:01,000 --> 00:00:03,000\n안녕하세요, 여러분.\n\n2\n00:00:04,000 --> 00:00:06,000\n오늘은 날씨가 좋네요.\n";

std::string monthlySales() {
    std::string out = "지점,월,매출\r\n";
    for (int month = 1; month <= 6; ++month) {
        int shop = 0;
        for (const char* name : {"서울", "부산", "대구"})
            out += std::string(name) + ",2026-0" + std::to_string(month) + "-01," +
                   std::to_string(100 + month * 10 + shop++) + "\r\n";
    }
    return out;
}

// Every text of the result's content, one after another, and whether it is an error.
std::string allTexts(const JSONValue& result) {
    std::string out;
    if (const JSONValue* content = result.get("content"); content && content->arrayValue())
        for (const JSONValue& item : *content->arrayValue())
            if (const JSONValue* text = item.get("text"); text && text->stringValue()) out += *text->stringValue() + "\n";
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Files people bring in the encodings Korean and Western offices save them in, through every tool
// that reads a user's text file: each reads the text right and says once how it read it.
TEST(LegacyEncodingReaders, EveryReaderDecodesAndSaysSoOnce) {
    const test::TempDir files, data;
    files.write("ko_sales_cp949.csv", encodeText(kSales, "windows-949"));
    files.write("monthly.csv", encodeText(monthlySales(), "windows-949"));
    files.write("ko_cp949.srt", encodeText(kSubtitles, "windows-949"));
    files.write("ko_utf16.srt", encodeText(kSubtitles, "UTF-16LE", true));
    files.write("ko_utf16be.srt", encodeText(kSubtitles, "UTF-16BE", true));
    files.write("ko_utf32.srt", encodeText(kSubtitles, "UTF-32LE", true));
    files.write("w1252.srt",
                encodeText("1\n00:00:01,000 --> 00:00:03,000\nCafé déjà vu — “quoted”\n\n2\n00:00:04,000 --> "
                           "00:00:06,000\nÀ bientôt!\n",
                           "windows-1252"));
    files.write("app.log", encodeText("2026-01-05 10:00:01 오류: 디스크 가득 참 disk full error\n2026-01-05 10:00:02 정상 "
                                      "처리 완료\n2026-01-05 10:00:03 오류: 디스크 가득 참 disk full error\n",
                                      "windows-949"));
    files.write("receipt.txt", encodeText("영수증\n상호: 똠방각하 식당\n일시: 2026-01-05\n합계 12,000원\n카드 결제\n", "windows-949"));
    files.write("vault/노트.md",
                encodeText("---\ntitle: 회의록\n---\n# 회의록\n오늘 회의에서 예산을 논의했습니다. [[없는노트]]\n", "windows-949"));
    files.write("before.txt", encodeText("제1조 (목적) 이 계약은 납품에 관한 사항을 정한다.\n제2조 (대금) 대금은 100만원으로 한다.\n",
                                         "windows-949"));
    files.write("after.txt", encodeText("제1조 (목적) 이 계약은 납품에 관한 사항을 정한다.\n제2조 (대금) 대금은 200만원으로 한다.\n",
                                        "windows-949"));
    files.write("prose.txt", encodeText("이 보고서는 우리 팀에 의해 작성되어졌습니다. 검토 부탁 드립니다.\n", "windows-949"));

    const struct {
        const char* tool;
        std::string arguments;  // JSON; {dir} is the fixture folder
        std::string expect;     // a piece of the answer only a right reading gives
        std::string note;       // what the answer says once about the reading, or empty
    } cases[] = {
        {"table_profile", R"({"path":"{dir}/ko_sales_cp949.csv"})", "매출 (currency)", "CP949로 읽음"},
        {"table_convert", R"({"path":"{dir}/ko_sales_cp949.csv","to":"json"})", R"("지점":"서울","매출":1200000)",
         "CP949로 읽음"},
        {"table_ask", R"({"path":"{dir}/monthly.csv","question":"지점별 매출 합계"})", "| 대구", "CP949로 읽음"},
        {"bigdata_profile", R"({"path":"{dir}/ko_sales_cp949.csv"})", "날짜 date", "CP949로 읽음"},
        {"bigdata_sql", R"({"path":"{dir}/ko_sales_cp949.csv","sql":"select 지점 from data where 매출 like '9%'"})",
         R"("지점": "부산")", "CP949로 읽음"},
        {"biglog_events", R"({"path":"{dir}/app.log","question":"디스크 오류"})", "디스크 가득 참 disk full error 2회",
         "CP949로 읽음"},
        {"data_traps", R"({"path":"{dir}/monthly.csv"})", "열 매출", "CP949로 읽음"},
        {"blind_profile", R"({"path":"{dir}/monthly.csv","k":2})", "지점 frequencies 대구 6", "CP949로 읽음"},
        {"blind_run", R"({"path":"{dir}/monthly.csv","groupBy":"지점","aggregate":"sum","column":"매출","k":2})",
         "그룹 대구 822", "CP949로 읽음"},
        {"forecast", R"({"path":"{dir}/monthly.csv","date_column":"월","value_column":"매출"})", "12기간 예측",
         "CP949로 읽음"},
        {"receipt_ledger", R"({"files":["{dir}/receipt.txt"]})", "똠방각하 식당", "CP949로 읽음"},
        {"subtitle_convert", R"({"file":"{dir}/ko_cp949.srt","to":"vtt"})", "00:00:01.000 --> 00:00:03.000\n안녕하세요, 여러분.",
         "CP949로 읽음"},
        {"subtitle_convert", R"({"file":"{dir}/ko_utf16.srt","to":"vtt"})", "오늘은 날씨가 좋네요.", ""},
        {"subtitle_convert", R"({"file":"{dir}/ko_utf16be.srt","to":"vtt"})", "오늘은 날씨가 좋네요.", ""},
        {"subtitle_convert", R"({"file":"{dir}/ko_utf32.srt","to":"vtt"})", "안녕하세요, 여러분.", ""},
        {"subtitle_convert", R"({"file":"{dir}/w1252.srt","to":"srt"})", "Café déjà vu — “quoted”\n\n2",
         "read as Windows-1252"},
        {"log_digest", R"({"path":"{dir}/app.log"})", "오류: 디스크 가득 참", "CP949로 읽음"},
        {"compress", R"({"path":"{dir}/app.log","keywords":["디스크"]})", "오류: 디스크 가득 참", "CP949로 읽음"},
        {"garden_scan", R"({"root":"{dir}/vault"})", "‘없는노트’", "CP949로 읽음"},
        {"doc_compare", R"({"before_path":"{dir}/before.txt","after_path":"{dir}/after.txt"})", "금액 100만원 → 200만원",
         "CP949로 읽음"},
        {"doc_conflicts", R"({"files":["{dir}/before.txt","{dir}/after.txt"]})", "대금은 100만원으로 한다.",
         "CP949로 읽음"},
        {"ko_proofread", R"({"path":"{dir}/prose.txt"})", "이중 피동 '되어지다'", "CP949로 읽음"},
    };

    test::StandInModelServer model;
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()},
                         {"YELTO_GPU", "1"},
                         {"YELTO_GPU_URL", model.url()},
                         {"TZ", "Asia/Seoul"},
                         {"LC_ALL", "C.UTF-8"}});
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        for (std::size_t at = arguments.find("{dir}"); at != std::string::npos; at = arguments.find("{dir}", at))
            arguments.replace(at, 5, files.path());
        SCOPED_TRACE(std::string(c.tool) + " " + arguments);
        const std::optional<JSONValue> parsed = parseJSON(arguments);
        ASSERT_TRUE(parsed && parsed->objectValue());
        const JSONValue result = mcp.call(c.tool, *parsed->objectValue());
        const std::string text = allTexts(result);
        const JSONValue* isError = result.get("isError");
        EXPECT_TRUE(isError && isError->boolValue() && !*isError->boolValue()) << text;
        EXPECT_NE(text.find(c.expect), std::string::npos) << text;
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
        if (c.note.empty()) {
            EXPECT_EQ(occurrences(text, "로 읽음") + occurrences(text, "read as"), 0u) << text;
        } else {
            EXPECT_EQ(occurrences(text, c.note), 1u) << text;
        }
    }
}

// Files that carry no mark or a UTF-8 one: UTF-16 that lost its mark and Shift_JIS read right in
// every table reader with the note said once and no row counted over bytes it could not read; a
// UTF-8 mark is no text in the tools that quote lines.
TEST(LegacyEncodingReaders, UnmarkedAndJapaneseFilesAndUTF8Marks) {
    const test::TempDir files, data;
    const std::string korean = "이름,도시,점수\n가나,서울,5\n다라,부산,7\n마바,서울,3\n사아,대구,4\n";
    const std::string japanese = "名前,都市,点数\nたなか,とうきょう,5\nすずき,おおさか,7\nさとう,とうきょう,3\nたかはし,なごや,4\n";
    files.write("ko_utf16.csv", encodeText(korean, "UTF-16LE"));
    files.write("ja_sjis.csv", encodeText(japanese, "windows-31j"));
    files.write("ja_sjis.srt", encodeText("1\n00:00:01,000 --> 00:00:03,000\nこんにちは、みなさん。\n", "windows-31j"));
    files.write("bom.log", "\xEF\xBB\xBF" "ERROR disk full\nERROR disk full\nINFO ok\n");
    files.write("nobom.log", "ERROR disk full\nERROR disk full\nINFO ok\n");
    files.write("bom_contract.txt", "\xEF\xBB\xBF총 공사금액은 40,000,000원으로 한다.\n총 공사금액은 42,000,000원으로 한다.\n");
    const struct {
        const char* tool;
        std::string arguments;
        std::string expect;
        std::string note;
    } cases[] = {
        {"table_profile", R"({"path":"{dir}/ko_utf16.csv"})", "도시 (text)", "UTF-16LE로 읽음"},
        {"table_convert", R"({"path":"{dir}/ko_utf16.csv","to":"json"})", R"("이름":"가나","도시":"서울")",
         "UTF-16LE로 읽음"},
        {"bigdata_profile", R"({"path":"{dir}/ko_utf16.csv"})", "4행", "UTF-16LE로 읽음"},
        {"bigdata_sql", R"({"path":"{dir}/ko_utf16.csv","sql":"select count(*) as n from data"})", R"("n": 4)",
         "UTF-16LE로 읽음"},
        {"data_traps", R"({"path":"{dir}/ko_utf16.csv"})", "열 점수", "UTF-16LE로 읽음"},
        {"blind_profile", R"({"path":"{dir}/ko_utf16.csv","k":2})", "도시 frequencies", "UTF-16LE로 읽음"},
        {"table_profile", R"({"path":"{dir}/ja_sjis.csv"})", "都市 (text)", "Shift_JIS로 읽음"},
        {"table_convert", R"({"path":"{dir}/ja_sjis.csv","to":"json"})", R"("名前":"たなか")", "Shift_JIS로 읽음"},
        {"bigdata_sql", R"({"path":"{dir}/ja_sjis.csv","sql":"select count(*) as n from data where 点数 > 4"})",
         R"("n": 2)", "Shift_JIS로 읽음"},
        {"data_traps", R"({"path":"{dir}/ja_sjis.csv"})", "열 点数", "Shift_JIS로 읽음"},
        {"blind_profile", R"({"path":"{dir}/ja_sjis.csv","k":2})", "都市 frequencies", "Shift_JIS로 읽음"},
        {"subtitle_convert", R"({"file":"{dir}/ja_sjis.srt","to":"vtt"})", "こんにちは、みなさん。", "Shift_JIS로 읽음"},
        {"compress", R"({"path":"{dir}/bom.log"})", "L1: ERROR disk full  (비슷한 줄 2번)", ""},
        {"doc_compare", R"({"before_path":"{dir}/bom.log","after_path":"{dir}/nobom.log"})", "변경 0", ""},
        {"doc_conflicts", R"({"files":["{dir}/bom_contract.txt"]})", "40,000,000원", ""},
    };

    test::StandInModelServer model;
    test::MCPClient mcp({{"YELTO_DATA_DIR", data.path()},
                         {"YELTO_GPU", "1"},
                         {"YELTO_GPU_URL", model.url()},
                         {"TZ", "Asia/Seoul"},
                         {"LC_ALL", "C.UTF-8"}});
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        for (std::size_t at = arguments.find("{dir}"); at != std::string::npos; at = arguments.find("{dir}", at))
            arguments.replace(at, 5, files.path());
        SCOPED_TRACE(std::string(c.tool) + " " + arguments);
        const std::optional<JSONValue> parsed = parseJSON(arguments);
        ASSERT_TRUE(parsed && parsed->objectValue());
        const JSONValue result = mcp.call(c.tool, *parsed->objectValue());
        const std::string text = allTexts(result);
        const JSONValue* isError = result.get("isError");
        EXPECT_TRUE(isError && isError->boolValue() && !*isError->boolValue()) << text;
        EXPECT_NE(text.find(c.expect), std::string::npos) << text;
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
        EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos) << text;
        if (c.note.empty()) {
            EXPECT_EQ(occurrences(text, "로 읽음") + occurrences(text, "read as"), 0u) << text;
        } else {
            EXPECT_EQ(occurrences(text, c.note), 1u) << text;
        }
    }
}

}  // namespace
}  // namespace yelto
