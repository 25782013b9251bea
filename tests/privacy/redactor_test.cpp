#include "privacy/redactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "privacy/redact_plan_tool.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

RedactLine line(std::string text, double x = 0, double y = 0, double w = 100, double h = 20) {
    return {std::move(text), x, y, w, h};
}

std::vector<std::string> kinds(const std::vector<RedactBox>& boxes) {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.kind);
    return out;
}

std::vector<RedactBox> plan(const std::vector<RedactLine>& lines, RedactOptions options = {},
                            const std::vector<std::string>& personNames = {}) {
    return Redactor::plan(lines, options, personNames);
}

TEST(Redactor, LabelAndValueOnOneLineGiveOneBoxOverTheValue) {
    for (const std::string label : {"전화번호: ", "전화번호：", "Phone : "}) {
        const std::string text = label + "010-1234-5678";
        const auto boxes = plan({line(text, 0, 0, 190, 20)});
        ASSERT_EQ(boxes.size(), 1u) << text;
        EXPECT_EQ(boxes[0].kind, "phone");
        EXPECT_EQ(boxes[0].text, "010-1234-5678");
    }
    // Widths by weight: four Hangul syllables 1.0 each, ':' 0.55, ' ' 0.35, thirteen others 0.55;
    // without word boxes the value's box starts where the space before it starts. The padding is
    // 0.15 of a height of 20, on the right one character's advance of the thirteen.
    const auto b = plan({line("전화번호: 010-1234-5678", 0, 0, 190, 20)}).at(0);
    const double total = 4 + 0.55 + 0.35 + 13 * 0.55;
    const double span = 190 * (0.35 + 13 * 0.55) / total;
    EXPECT_NEAR(b.x, 190 * 4.55 / total - 3, 1e-9);
    EXPECT_NEAR(b.w, span + 3 + span / 13, 1e-9);
    EXPECT_DOUBLE_EQ(b.y, -3);
    EXPECT_DOUBLE_EQ(b.h, 26);
}

// A proportional font puts characters where no width estimate does; the recogniser's words say
// where each one really is, and a value's box takes its edges from them.
TEST(Redactor, WordBoxesPlaceTheValue) {
    const auto withWords = [](std::string text, std::vector<RedactWord> words) {
        RedactLine l = line(std::move(text), 10, 0, 300, 20);
        l.words = std::move(words);
        return l;
    };
    struct Case {
        const char* why;
        RedactLine line;
        double x, right;  // the box's edges before the padding: 3, on the right one character's advance
        int characters;   // of the value
    };
    // "이메일: " is 11 bytes; the e-mail address 24 bytes from there.
    const std::vector<Case> cases = {
        {"the value is a word of its own", withWords("이메일: jiwoo.park@example.co.kr", {{0, 10, 10, 52}, {11, 35, 66, 244}}), 66, 310, 24},
        {"a wide gap is no space: the words still place it",
         withWords("이메일:jiwoo.park@example.co.kr", {{0, 10, 10, 50}, {10, 34, 64, 246}}), 64, 310, 24},
        // "번호:" glued to the number: 0.55 of the word's 8.25 weight lies before "9".
        {"the value starts inside a word", withWords("번호:900101-1234568", {{0, 21, 10, 300}}), 10 + 300 * 2.55 / (2.55 + 14 * 0.55), 310, 14},
    };
    for (const Case& c : cases) {
        const auto boxes = plan({c.line});
        ASSERT_EQ(boxes.size(), 1u) << c.why;
        EXPECT_NEAR(boxes[0].x, c.x - 3, 1e-9) << c.why;
        EXPECT_NEAR(boxes[0].x + boxes[0].w, c.right + (c.right - c.x) / c.characters, 1e-9) << c.why;
    }
}

// Without words a value's box reaches over the space on each side of it, so an estimate that
// errs by less than a space still covers the value's first and last characters.
TEST(Redactor, WithoutWordsTheBoxReachesTheNeighbouringSpaces) {
    const auto boxes = plan({line("전화 010-1234-5678 (평일)", 0, 0, 200, 20)});
    ASSERT_EQ(boxes.size(), 1u);
    const double total = 2 + 0.35 + 13 * 0.55 + 0.35 + 0.55 * 2 + 2;
    EXPECT_NEAR(boxes[0].x, 200 * 2 / total - 3, 1e-9);
    const double span = 200 * (0.35 + 13 * 0.55 + 0.35) / total;
    EXPECT_NEAR(boxes[0].x + boxes[0].w, 200 * (2 + 0.35 + 13 * 0.55 + 0.35) / total + span / 13, 1e-9);
}

TEST(Redactor, LabelLineBesideAValueLineCoversTheWholeValue) {
    const auto boxes = plan({line("이름", 0, 0, 40), line("홍길동", 60, 1, 60)});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "name");
    EXPECT_EQ(boxes[0].text, "홍길동");
    EXPECT_DOUBLE_EQ(boxes[0].x, 57);
    EXPECT_DOUBLE_EQ(boxes[0].w, 83);  // 3 on the left, one syllable's 20 on the right
}

TEST(Redactor, LabelAboveItsValue) {
    // Nothing else would find this value: only the label above it says what it is.
    const auto boxes = plan({line("비밀번호", 10, 0, 80), line("hunter22!", 12, 30, 90)});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "password");
    EXPECT_DOUBLE_EQ(boxes[0].x, 9);
    // Too far below, or too far to the side: no box.
    EXPECT_TRUE(plan({line("비밀번호", 10, 0, 80), line("hunter22!", 12, 51, 90)}).empty());
    EXPECT_TRUE(plan({line("비밀번호", 10, 0, 80), line("hunter22!", 60, 30, 90)}).empty());
}

TEST(Redactor, PublicNumbersRoleAddressesAndMaskedValuesStayVisible) {
    EXPECT_TRUE(plan({line("고객센터 1588-1234")}).empty());
    EXPECT_TRUE(plan({line("전화: 1644-0000")}).empty());
    EXPECT_TRUE(plan({line("전화번호"), line("1588-1234", 0, 30)}).empty());
    EXPECT_TRUE(plan({line("문의 support@shop.example.com")}).empty());
    EXPECT_TRUE(plan({line("메일: no-reply@shop.example.com")}).empty());
    EXPECT_EQ(kinds(plan({line("메일: minsu.kim@shop.example.com")})), (std::vector<std::string>{"email"}));
    EXPECT_TRUE(plan({line("전화번호: 010-****-****")}).empty());
    EXPECT_TRUE(plan({line("이름: ●●●")}).empty());
}

TEST(Redactor, LoneNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"홍길동", true},  {" 홍길동\t", true}, {"남궁민수", true}, {"홍길동님", false},
        {"김과장", false}, {"주소", false},     {"김", false},      {"가나다라마바", false},
        {"Kim", false},    {"홍길동2", false},  {"박다", false},    {"김민수 ", true},
        {"나라", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Redactor::loneName(text), expected) << text;
    const auto boxes = plan({line("홍길동", 5, 5, 30)});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "name");
    // "님" makes it an address, not a name alone; the scanner still finds the name before it.
    const auto honorific = plan({line("홍길동님", 5, 5, 30)});
    ASSERT_EQ(honorific.size(), 1u);
    EXPECT_EQ(honorific[0].text, "홍길동");
}

TEST(Redactor, LabelKinds) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"전화번호", "phone"},
        {" 전화번호 : ", "phone"},
        {"E-Mail", "email"},
        {"받는 분", "name"},
        {"Account Number:", "account"},
        {"생년월일", "birth"},
        {"차량 번호", "plate"},
        {"API Key", "api_key"},
        {"고객 휴대폰", "phone"},
        {"대표전화", "phone"},
        {"팩스", "phone"},
        {"새 비밀번호", "password"},
        {"배송 받을 주소", "address"},
        {"1234 전화번호", std::nullopt},                          // digits make an ending no label
        {"가나다라마바사아자차카타파하 전화번호", std::nullopt},  // too long for an ending
        {"이 문장은 스물다섯 글자를 넘는 아주 긴 문장이라서 라벨이 아닙니다", std::nullopt},
        {"안녕하세요", std::nullopt},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(Redactor::labelKind(text), kind) << text;
}

TEST(Redactor, LinePatterns) {
    EXPECT_EQ(kinds(plan({line("차량 12가 3456 입차")})), (std::vector<std::string>{"plate"}));
    EXPECT_EQ(kinds(plan({line("Authorization: Bearer abcdefghijklmnop1234")})),
              (std::vector<std::string>{"api_key"}));
    const auto account = plan({line("입금 신한은행 110-123-456789")});
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].kind, "account");
    EXPECT_EQ(account[0].text, "110-123-456789");
}

TEST(Redactor, KindsOptionLimitsEveryStep) {
    const std::vector<RedactLine> lines = {line("홍길동"), line("전화번호: 010-1234-5678", 0, 40, 190),
                                           line("신한은행 110-123-456789", 0, 80, 190)};
    RedactOptions phone;
    phone.kinds = std::set<std::string>{"phone"};
    EXPECT_EQ(kinds(plan(lines, phone)), (std::vector<std::string>{"phone"}));
    RedactOptions none;
    none.kinds = std::set<std::string>{};
    EXPECT_TRUE(plan(lines, none).empty());
}

TEST(Redactor, OverlappingBoxesMergeWithBothKinds) {
    // With a padding of three units the name's box reaches the phone's; a kind joins once.
    RedactOptions options;
    options.extraNames = {"홍길동"};
    const auto boxes = plan({line("홍길동 010-1234-5678", 0, 0, 105, 20)}, options);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "name+phone");
    EXPECT_EQ(boxes[0].text, "홍길동 010-1234-5678");
    EXPECT_DOUBLE_EQ(boxes[0].x, -3);
    EXPECT_NEAR(boxes[0].w, 105 + 3 + 75.0 / 13, 1e-9);  // the phone's 75 units hold 13 characters
}

// Receipts and contact lists: a number after a phone or fax label in any national form, the
// person a record line's phone or e-mail belongs to, and a card's expiry with the card.
TEST(Redactor, LabelledPhonesRecordNamesAndCardExpiries) {
    struct Case {
        std::vector<std::string> lines;          // one below the other
        std::vector<std::string> covered;        // each within one box's text, with its kind
        std::vector<std::string> kinds;
        std::vector<std::string> visible = {};   // in no box
    };
    const Case cases[] = {
        {{"TEL/FAX : 03-51213881"}, {"03-51213881"}, {"phone"}, {"TEL/FAX"}},
        {{"Tel & Fax No : 03-6258 7191"}, {"03-6258 7191"}, {"phone"}, {"Tel", "Fax"}},
        {{"TEL 603-5521 3838  FAX: 603 5521 3839"}, {"603-5521 3838", "603 5521 3839"}, {"phone", "phone"}},
        {{"Phone: +1 (415) 555-0132"}, {"+1 (415) 555-0132"}, {"phone"}},
        {{"전화 (02) 3149-5000"}, {"(02) 3149-5000"}, {"phone"}},
        {{"팩스: 031.724.0099"}, {"031.724.0099"}, {"phone"}},
        {{"2. 박준호  010-9174-2260  junho.park@gmail.com"}, {"박준호", "010-9174-2260", "junho.park@gmail.com"},
         {"name", "phone", "email"}, {"2."}},
        {{"Lee Minji  +82 10-2345-6789"}, {"Lee Minji", "+82 10-2345-6789"}, {"name", "phone"}},
        // The record's leading field however it was read: a Korean name read as Latin.
        {{"2. 42S 010-9174-2260 junho.park@gmail.com"}, {"42S"}, {"name"}, {"2."}},
        {{"- Jang Wooyoung, minji@example.org"}, {"Jang Wooyoung"}, {"name"}},
        {{"Phone 010-1234-5678"}, {"010-1234-5678"}, {"phone"}, {"Phone"}},
        {{"대표전화 010-1234-5678"}, {"010-1234-5678"}, {"phone"}, {"대표전화"}},
        {{"Contact: Kim Soyeon <soyeon.kim@example.com>"}, {"Kim Soyeon", "soyeon.kim@example.com"}, {"name", "email"},
         {"Contact"}},
        {{"카드 4556-7375-8689-9855 유효 08/29"}, {"4556-7375-8689-9855", "08/29"}, {"card", "card"}},
        {{"카드번호 4556 7375 8689 9855", "유효기간 : 08/29"}, {"4556 7375 8689 9855", "08/29"}, {"card", "card"}},
        {{"CARD 4556737586899855 EXP 11/2028"}, {"4556737586899855", "11/2028"}, {"card", "card"}},
    };
    for (const Case& c : cases) {
        std::vector<RedactLine> lines;
        for (std::size_t i = 0; i < c.lines.size(); ++i) lines.push_back(line(c.lines[i], 0, 40.0 * i, 600, 20));
        const auto boxes = plan(lines);
        const std::string what = c.lines.front();
        for (std::size_t i = 0; i < c.covered.size(); ++i) {
            const auto holder = std::find_if(boxes.begin(), boxes.end(), [&](const RedactBox& b) {
                return b.text.find(c.covered[i]) != std::string::npos;
            });
            ASSERT_NE(holder, boxes.end()) << what << ": " << c.covered[i];
            EXPECT_NE(("+" + holder->kind + "+").find("+" + c.kinds[i] + "+"), std::string::npos)
                << what << ": " << c.covered[i] << " is " << holder->kind;
        }
        for (const std::string& v : c.visible)
            for (const RedactBox& b : boxes) EXPECT_EQ(b.text.find(v), std::string::npos) << what << ": " << v << " in " << b.kind << " " << b.text;
    }
    // A record cut at its gap into two lines of one row: the left one is the name.
    const auto split = plan({line("2. 박준호", 0, 0, 80, 20), line("010-9174-2260", 120, 0, 130, 20)});
    EXPECT_TRUE(std::any_of(split.begin(), split.end(), [](const RedactBox& b) { return b.text == "박준호" && b.kind == "name"; }));
    // A public number, too few digits, a date and an expiry without a card stay visible; names
    // need a personal phone or e-mail beside them.
    for (const char* text : {"TEL: 1588-1234", "Tel No : 12345", "Date 08/29 TEL", "유효 08/29", "Lee Minji 님 안녕하세요",
                             "2. 박준호  2026-01-03"})
        EXPECT_TRUE(plan({line(text, 0, 0, 400, 20)}).empty()) << text;
}

TEST(Redactor, PersonNamesFromADetectorAreCovered) {
    const auto boxes = plan({line("오늘 소연이랑 만남", 0, 0, 120)}, {}, {"소연"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "name");
    EXPECT_EQ(boxes[0].text, "소연");
}

TEST(Redactor, NoLinesNoBoxes) { EXPECT_TRUE(plan({}).empty()); }

JSONValue ocrLine(const std::string& text, double x, double y, double w, double h) {
    return JSONValue::object({{"text", text}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"confidence", 0.9}});
}

TEST(RedactPlanTool, OneLineWithAPhoneNumberAnswersOneBox) {
    const RedactPlanTool tool(nullptr);
    EXPECT_EQ(tool.definition().name, "redact_plan");
    const JSONValue::Object a = {
        {"lines", JSONValue::array({ocrLine("전화번호: 010-1234-5678", 0, 0, 190, 20)})}};
    const MCPToolResult r = tool.call(a);
    EXPECT_FALSE(r.isError);
    EXPECT_FALSE(r.structured.has_value());
    EXPECT_EQ(r.content, "가릴 곳 1개 (phone 1)\nphone x=68 y=-3 w=130 h=26");

    JSONValue::Object j = a;
    j["format"] = "json";
    const MCPToolResult json = tool.call(j);
    ASSERT_TRUE(json.structured.has_value());
    const JSONValue expected = JSONValue::object(
        {{"boxes",
          JSONValue::array({JSONValue::object(
              {{"x", 68.7}, {"y", -3}, {"w", 130.4}, {"h", 26}, {"kind", "phone"}, {"text", ""}})})}});
    EXPECT_EQ(*json.structured, expected);
    EXPECT_EQ(json.content, Output::json(expected));
    EXPECT_EQ(json.content.find("010"), std::string::npos);
}

TEST(RedactPlanTool, CountsRoundingAndKinds) {
    const RedactPlanTool tool(nullptr);
    const JSONValue lines = JSONValue::array({
        ocrLine("홍길동", 15.345, 100, 30, 20),
        ocrLine("연락처: 010-1111-2222", 0, 0, 160, 20),
        ocrLine("휴대폰: 010-3333-4444", 0, 40, 160, 20),
        ocrLine("메일: minsu.kim@example.com", 0, 200, 200, 20),
    });
    const MCPToolResult r = tool.call({{"lines", lines}, {"kinds", JSONValue::array({"name", "phone"})}});
    const std::string first = r.content.substr(0, r.content.find('\n'));
    EXPECT_EQ(first, "가릴 곳 3개 (name 1, phone 2)");
    EXPECT_NE(r.content.find("\nname x=12 y=97 w=43 h=26"), std::string::npos) << r.content;
    EXPECT_EQ(r.content.find("홍길동"), std::string::npos);

    const MCPToolResult j = tool.call({{"lines", lines}, {"kinds", "name"}, {"format", "json"}});
    const JSONValue& box = j.structured->get("boxes")->arrayValue()->at(0);
    EXPECT_EQ(*box.get("x")->numberValue(), 12.3);
    EXPECT_EQ(*box.get("text")->stringValue(), "");

    const std::string email = tool.call({{"lines", lines}, {"kinds", JSONValue::array({"email"})}}).content;
    EXPECT_EQ(email.substr(0, email.find('\n')), "가릴 곳 1개 (email 1)");
    EXPECT_EQ(tool.call({{"lines", lines}, {"kinds", JSONValue::array()}}).content, "가릴 곳 0개");
    EXPECT_EQ(tool.call({{"lines", JSONValue::array()}}).content, "가릴 곳 0개");
    EXPECT_EQ(*tool.call({{"lines", JSONValue::array()}, {"format", "json"}}).structured,
              JSONValue::object({{"boxes", JSONValue::array()}}));
}

TEST(RedactPlanTool, BadLines) {
    const RedactPlanTool tool(nullptr);
    auto message = [&](const JSONValue::Object& a) {
        try {
            tool.call(a);
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
            return e.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message({}), "lines가 필요합니다.");
    EXPECT_EQ(message({{"lines", nullptr}}), "lines가 필요합니다.");
    EXPECT_EQ(message({{"lines", "text"}}), "lines는 [{text, x, y, w, h}] 배열이어야 합니다.");
    EXPECT_EQ(message({{"lines", JSONValue::array({JSONValue::object({{"text", "a"}, {"x", 1}})})}}),
              "lines[0]는 text(문자열)와 x, y, w, h(숫자)를 가진 객체여야 합니다.");
    EXPECT_EQ(message({{"lines", JSONValue::array()}, {"kinds", 3}}), "kinds는 문자열 배열이어야 합니다.");
}

// Words given with the lines place the boxes as the image redactor places them.
TEST(RedactPlanTool, WordsOfTheLinesPlaceTheBoxes) {
    const RedactPlanTool tool(nullptr);
    JSONValue l = ocrLine("이메일: jiwoo.park@example.co.kr", 10, 0, 300, 20);
    l["words"] = JSONValue::array({JSONValue::object({{"text", "이메일:"}, {"x", 10}, {"w", 52}}),
                                   JSONValue::object({{"text", "jiwoo.park@example.co.kr"}, {"x", 66}, {"w", 244}})});
    const MCPToolResult r = tool.call({{"lines", JSONValue::array({l})}, {"format", "json"}});
    RedactLine expectedLine = line("이메일: jiwoo.park@example.co.kr", 10, 0, 300, 20);
    expectedLine.words = {{0, 10, 10, 52}, {11, 35, 66, 244}};
    const RedactBox planned = plan({expectedLine}).at(0);
    const JSONValue& box = r.structured->get("boxes")->arrayValue()->at(0);
    EXPECT_EQ(*box.get("x")->numberValue(), std::round(planned.x * 10) / 10);
    EXPECT_EQ(*box.get("x")->numberValue(), 63);
    EXPECT_EQ(*box.get("w")->numberValue(), 257.2);

    const auto message = [&](JSONValue words) {
        JSONValue bad = ocrLine("전화 010-1234-5678", 0, 0, 100, 20);
        bad["words"] = std::move(words);
        return test::errorOf([&] { tool.call({{"lines", JSONValue::array({bad})}}); }).message();
    };
    const std::string expected = "lines[0].words는 줄의 글에 차례로 있는 [{text, x, w}] 배열이어야 합니다.";
    const auto word = [](const char* text) { return JSONValue::object({{"text", text}, {"x", 0}, {"w", 10}}); };
    EXPECT_EQ(message("x"), expected);
    EXPECT_EQ(message(JSONValue::array({word("팩스")})), expected);                       // not in the line
    EXPECT_EQ(message(JSONValue::array({word("010-1234-5678"), word("전화")})), expected);  // out of order
    EXPECT_EQ(message(JSONValue::array({JSONValue::object({{"text", "전화"}, {"x", 0}})})), expected);
    EXPECT_EQ(message(JSONValue::array({word("")})), expected);
}

class FixedNames final : public NameDetector {
public:
    std::vector<TextRange> personNames(std::string_view text) const override {
        const std::size_t at = text.find("소연");
        if (at == std::string_view::npos) return {};
        return {{at, at + std::string_view("소연").size()}, {3, 1}};
    }
};

TEST(RedactPlanTool, AsksTheNameDetectorOverAllLines) {
    const RedactPlanTool tool(std::make_shared<FixedNames>());
    const MCPToolResult r =
        tool.call({{"lines", JSONValue::array({ocrLine("회의록", 0, 0, 60, 20),
                                               ocrLine("오늘 소연이랑 만남", 0, 40, 120, 20)})}});
    EXPECT_EQ(r.content.substr(0, r.content.find('\n')), "가릴 곳 1개 (name 1)");
}

}  // namespace
}  // namespace yelto
