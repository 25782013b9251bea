#include "scam/scam_check_tool.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/output.h"
#include "support/test_support.h"

using namespace yelto;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr const char* kCutNote = "참고: 본문이 1MiB를 넘어 앞 1MiB만 검사했습니다.";

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return *JSONValue::object(members).objectValue();
}

YeltoError callError(const JSONValue::Object& arguments) {
    try {
        ScamCheckTool().call(arguments);
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

const JSONValue& member(const MCPToolResult& r, std::string_view key) {
    static const JSONValue missing;
    if (!r.structured) return missing;
    const JSONValue* v = r.structured->get(key);
    return v ? *v : missing;
}

TEST(ScamCheckTool, OverseasDeliverySmishingIsDanger) {
    const MCPToolResult r = ScamCheckTool().call(args({{"text", "[국외발신] 택배 주소 불일치 https://bit.ly/x 즉시 확인"}}));
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(
        r.content,
        "위험도: 100/100 (위험)\n"
        "탐지 사유:\n"
        "- 단축 URL(bit.ly)로 실제 이동 주소를 숨김\n"
        "- 국외발신 표기가 포함된 메시지\n"
        "- 긴급·불이익을 강조해 판단을 흐리는 표현(즉시) 포함\n"
        "- 배송 안내에 목적지가 숨겨진 단축 링크 사용\n"
        "- 택배 문제(주소 불일치)를 빌미로 한 스미싱 패턴\n"
        "추출 링크: https://bit.ly/x\n"
        "대응 안내:\n"
        "- 메시지 속 링크를 누르지 말고, 알 수 없는 앱(.apk)이나 원격 제어 프로그램을 설치하지 마세요.\n"
        "- 해당 기관·회사의 공식 대표번호나 공식 앱에서 직접 사실 여부를 확인하세요.\n"
        "- 피해가 의심되면 경찰청(112), 금융감독원(1332), KISA(118)에 즉시 신고하세요.");
    EXPECT_EQ(member(r, "level"), JSONValue("위험"));
    EXPECT_EQ(member(r, "score"), JSONValue(100));
    EXPECT_EQ(member(r, "is_scam"), JSONValue(true));
    EXPECT_EQ(member(r, "urls"), JSONValue::array({"https://bit.ly/x"}));
    EXPECT_EQ(member(r, "truncated"), JSONValue());
}

TEST(ScamCheckTool, OrdinaryMessageIsSafe) {
    const MCPToolResult r = ScamCheckTool().call(args({{"text", "내일 오후 3시 회의 자료는 공유 드라이브에 올려두었습니다."}}));
    EXPECT_EQ(
        r.content,
        "위험도: 0/100 (안전)\n탐지 사유: 없음\n대응 안내:\n"
        "- 뚜렷한 피싱·스미싱 징후는 발견되지 않았습니다. 다만 출처가 불분명한 링크나 개인정보 요구에는 항상 "
        "주의하세요.");
    EXPECT_EQ(member(r, "level"), JSONValue("안전"));
    EXPECT_EQ(member(r, "is_scam"), JSONValue(false));
}

TEST(ScamCheckTool, JSONFormat) {
    const auto call = args({{"text", "[검찰청] 계좌 압류 예정, 즉시 연락 바랍니다 010-1234-5678"}, {"format", "json"}});
    const MCPToolResult r = ScamCheckTool().call(call);
    ASSERT_TRUE(r.structured);
    EXPECT_EQ(r.content, Output::json(*r.structured));
    EXPECT_EQ(parseJSON(r.content), r.structured);
    const JSONValue::Object& object = *r.structured->objectValue();
    std::string keys;
    for (const auto& [key, value] : object) keys += key + " ";
    EXPECT_EQ(keys, "advice is_scam level phones reasons score signals urls ");
    EXPECT_EQ(member(r, "phones"), JSONValue::array({"010-1234-5678"}));
    const JSONValue& first = (*member(r, "signals").arrayValue())[0];
    EXPECT_EQ(first, JSONValue::object({{"kind", "urgency"},
                                        {"weight", 22},
                                        {"matched", "즉시, 압류"},
                                        {"reason", "긴급·불이익을 강조해 판단을 흐리는 표현(즉시, 압류) 포함"}}));
    // The plain report carries the same structured content.
    auto plain = call;
    plain.erase("format");
    EXPECT_EQ(ScamCheckTool().call(plain).structured, r.structured);
}

TEST(ScamCheckTool, Sender) {
    const std::string text = "[네이버] 새로운 기기에서 로그인되었습니다 https://nid.naver.com/user2/help";
    MCPToolResult r = ScamCheckTool().call(args({{"text", text}, {"sender", "help@naver-security.com"}}));
    EXPECT_EQ(member(r, "level"), JSONValue("주의"));
    EXPECT_NE(
        r.content.find("발신자 도메인(naver-security.com)과 본문 링크 도메인(nid.naver.com)이 일치하지 않음"),
        std::string::npos);
    // A blank sender counts as none.
    r = ScamCheckTool().call(args({{"text", text}, {"sender", " \n"}}));
    EXPECT_EQ(member(r, "level"), JSONValue("안전"));
    EXPECT_EQ(callError(args({{"text", text}, {"sender", 3}})),
              YeltoError::usage("sender는 문자열이어야 합니다."));
}

TEST(ScamCheckTool, MessageFromFile) {
    const test::TempDir dir;
    const std::string path = dir.write("sms.txt", "[국외발신] 택배 주소 불일치 https://bit.ly/x 즉시 확인");
    const MCPToolResult fromFile = ScamCheckTool().call(args({{"path", path}}));
    const MCPToolResult fromText =
        ScamCheckTool().call(args({{"text", "[국외발신] 택배 주소 불일치 https://bit.ly/x 즉시 확인"}}));
    EXPECT_EQ(fromFile, fromText);

    EXPECT_EQ(callError(args({})), YeltoError::usage("text 또는 path가 필요합니다."));
    EXPECT_EQ(callError(args({{"path", dir.file("missing.txt")}})).kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(callError(args({{"path", dir.path()}})).kind(), YeltoError::Kind::NotFound);  // a folder
}

// A saved mail is judged by its subject and decoded body: its raw form shows only base64.
TEST(ScamCheckTool, ASavedMailIsJudgedByItsDecodedBody) {
    const test::TempDir dir;
    const std::string path = dir.write("notice.eml",
                                       "From: =?UTF-8?B?7YOd67Cw?= <notice@delivery-kr.top>\r\n"
                                       "To: me@example.com\r\n"
                                       "Subject: Delivery\r\n"
                                       "MIME-Version: 1.0\r\n"
                                       "Content-Type: text/plain; charset=UTF-8\r\n"
                                       "Content-Transfer-Encoding: base64\r\n"
                                       "\r\n"
                                       "W+q1reyZuOuwnOyLoF0g7YOd67CwIOyjvOyGjCDrtojsnbzsuZggaHR0cHM6Ly9iaXQubHkveCDsponsi5wg7ZmV7J24\r\n");
    const MCPToolResult fromMail = ScamCheckTool().call(args({{"path", path}}));
    const MCPToolResult fromText =
        ScamCheckTool().call(args({{"text", "Delivery\n[국외발신] 택배 주소 불일치 https://bit.ly/x 즉시 확인"}}));
    EXPECT_EQ(fromMail, fromText);
    ASSERT_TRUE(member(fromMail, "score").numberValue());
    EXPECT_GE(*member(fromMail, "score").numberValue(), 60);
}

TEST(ScamCheckTool, LongMessagesAreJudgedOnTheirFirstMiB) {
    // "당첨" (6 bytes) ends exactly at the limit: judged, and nothing is cut.
    const std::string fits = std::string(kMiB - 6, 'x') + "당첨";
    MCPToolResult r = ScamCheckTool().call(args({{"text", fits}}));
    EXPECT_EQ(member(r, "reasons"), JSONValue::array({"당첨·환급·지원금 등 과도한 혜택 유인 표현(당첨) 포함"}));
    EXPECT_EQ(member(r, "truncated"), JSONValue());
    EXPECT_EQ(r.content.find(kCutNote), std::string::npos);

    // One byte later "첨" crosses the limit: the text is cut before it, not inside it.
    const std::string crosses = std::string(kMiB - 5, 'x') + "당첨 https://bit.ly/x 압류";
    r = ScamCheckTool().call(args({{"text", crosses}}));
    EXPECT_EQ(member(r, "level"), JSONValue("안전"));
    EXPECT_EQ(member(r, "reasons"), JSONValue::array());
    EXPECT_EQ(member(r, "truncated"), JSONValue(true));
    EXPECT_TRUE(r.content.ends_with(std::string("\n") + kCutNote)) << r.content;

    // The same through a file, and in JSON.
    const test::TempDir dir;
    r = ScamCheckTool().call(args({{"path", dir.write("long.txt", crosses)}, {"format", "json"}}));
    ASSERT_TRUE(r.structured);
    EXPECT_EQ(member(r, "truncated"), JSONValue(true));
    EXPECT_EQ(r.content, Output::json(*r.structured));
}

TEST(ScamCheckTool, LongDottedRunAnswers) {
    std::string run;
    while (run.size() < kMiB) run += "a.";
    const MCPToolResult r = ScamCheckTool().call(args({{"text", "https://bit.ly/x 압류 " + run + "1"}}));
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(member(r, "level"), JSONValue("위험"));
    EXPECT_EQ(member(r, "urls"), JSONValue::array({"https://bit.ly/x"}));
}

}  // namespace

// Thousands of links and numbers: the report's lines are cut with a marker instead of making one
// line of a megabyte; the structured result keeps every link.
TEST(ScamCheckTool, ReportOfManyLinksIsBounded) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "https://bit.ly/a" + std::to_string(i) + " ";
    const MCPToolResult r = ScamCheckTool().call(args({{"text", text}}));
    std::size_t longest = 0;
    for (std::size_t start = 0; start <= r.content.size();) {
        const std::size_t end = std::min(r.content.find('\n', start), r.content.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    EXPECT_LE(longest, std::size_t{16} << 10);
    EXPECT_NE(r.content.find("자 생략"), std::string::npos);
    EXPECT_TRUE(r.content.starts_with("위험도: 22/100 (안전)")) << r.content.substr(0, 100);
    ASSERT_TRUE(member(r, "urls").arrayValue());
    EXPECT_EQ(member(r, "urls").arrayValue()->size(), 20000u);
}
