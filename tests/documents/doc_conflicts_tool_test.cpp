#include "documents/doc_conflicts_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

TEST(DocConflictsTool, DocumentsNamedByPathAndFiles) {
    const test::TempDir dir;
    const std::string a = dir.write("a.txt", "참가비는 3만원입니다.\n참가비는 5만원입니다.");
    const std::string b = dir.write("b.txt", "참가비는 4만원입니다.");
    const DocConflictsTool tool;
    // One file alone is audited within itself.
    const MCPToolResult single = tool.call({{"files", JSONValue(a)}});
    EXPECT_EQ(single.content, "충돌 의심 1건\n" + a + " 1행 “참가비는 3만원입니다.” ↔ " + a +
                                  " 2행 “참가비는 5만원입니다.” (97%)");
    // An item named by its path (name null), then a file: two documents.
    const MCPToolResult both = tool.call(
        {{"documents", JSONValue::array({JSONValue::object({{"name", nullptr}, {"path", JSONValue(b)}})})},
         {"files", JSONValue::array({JSONValue(a)})},
         {"tolerance", 0.5}});
    ASSERT_TRUE(both.structured.has_value());
    const JSONValue::Array& facts = *both.structured->get("facts")->arrayValue();
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(*facts[0].get("document")->stringValue(), b);
    EXPECT_EQ(*facts[2].get("document")->stringValue(), a);
    EXPECT_EQ(both.content.substr(0, both.content.find('\n')), "충돌 의심 1건");
}

// Values for two different years are two facts; the same year's two values conflict.
TEST(DocConflictsTool, ValuesOfDifferentYearsDoNotConflict) {
    const DocConflictsTool tool;
    const auto count = [&](const std::string& text) {
        const MCPToolResult r = tool.call(
            {{"documents", JSONValue::array({JSONValue::object({{"name", "a"}, {"text", text}})})}});
        return r.content.substr(0, r.content.find('\n'));
    };
    EXPECT_EQ(count("2025년 예산은 10억 원이었다.\n2026년 예산은 12억 원으로 늘었다."), "충돌 의심 0건");
    EXPECT_EQ(count("2026년 예산은 10억 원이다.\n2026년 예산은 12억 원이다."), "충돌 의심 1건");
    // A date's year is no scope of the value after it.
    EXPECT_EQ(count("2026년 3월 예산은 10억 원이다.\n2026년 3월 예산은 12억 원이다."), "충돌 의심 1건");
}

// A sentence without an end is quoted cut in its middle, in the text and the JSON alike.
TEST(DocConflictsTool, LongSentencesAreQuotedCut) {
    std::string words;
    for (int i = 0; i < 5000; ++i) words += "가나다 ";
    const DocConflictsTool tool;
    const MCPToolResult r = tool.call(
        {{"documents",
          JSONValue::array({
              JSONValue::object({{"name", "a"}, {"text", "계약 금액은 " + words + "1,000만 원이다."}}),
              JSONValue::object({{"name", "b"}, {"text", "계약 금액은 " + words + "2,000만 원이다."}}),
          })}});
    EXPECT_EQ(r.content.substr(0, r.content.find('\n')), "충돌 의심 1건");
    EXPECT_LT(r.content.size(), std::size_t{6} << 10);
    EXPECT_NE(r.content.find("자 생략"), std::string::npos);
    EXPECT_NE(r.content.find("1,000만 원이다.”"), std::string::npos);
    ASSERT_TRUE(r.structured.has_value());
    for (const JSONValue& f : *r.structured->get("facts")->arrayValue())
        EXPECT_LE(f.get("sentence")->stringValue()->size(), std::size_t{2} << 10);
}

TEST(DocConflictsTool, Refusals) {
    const DocConflictsTool tool;
    const auto message = [&](JSONValue::Object arguments) { return test::callError(tool, arguments).message(); };
    EXPECT_EQ(message({{"tolerance", "x"}}), "tolerance는 숫자여야 합니다.");
    EXPECT_EQ(message({{"tolerance", -0.5}, {"documents", 3}}), "허용 오차는 0 이상이어야 합니다.");
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue(3)})}}), "문서 이름이 필요합니다.");
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue::object({{"path", 3}})})}}),
              "path는 문자열이어야 합니다.");
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue::object({{"name", "A"}, {"text", 3}})})}}),
              "text는 문자열이어야 합니다.");
    // A failing item is reported before files are read.
    EXPECT_EQ(message({{"documents", JSONValue::array({JSONValue::object({{"name", "A"}})})}, {"files", 3}}),
              "text 또는 path가 필요합니다.");
    EXPECT_EQ(message({{"files", 3}}), "files는 문자열 배열이어야 합니다.");
    const std::string big((16u << 20) + 1, 'a');
    EXPECT_NE(message({{"documents", JSONValue::array({JSONValue::object({{"name", "A"}, {"text", big}})})}})
                  .find("16MiB"),
              std::string::npos);
}

TEST(DocConflictsTool, TooManyFactsIsAUsageError) {
    std::string text;
    for (int i = 0; i < 20001; ++i) text += "수량은 " + std::to_string(i) + "개\n";
    const DocConflictsTool tool;
    const YeltoError e = test::callError(tool, {{"documents", JSONValue::array({JSONValue::object(
                                                                   {{"name", "A"}, {"text", JSONValue(text)}})})}});
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_NE(e.message().find("20000"), std::string::npos);
}

// One 140 KB file named 995 times (a 62 KB request) was read and compared 995 times.
TEST(DocConflictsTool, DocumentCountAndTotalBytesAreCapped) {
    const test::TempDir dir;
    const std::string a = dir.write("a.txt", "참가비는 3만원입니다.\n");
    const DocConflictsTool tool;
    JSONValue files = JSONValue::array();
    for (int i = 0; i < 995; ++i) files.push(a);
    EXPECT_EQ(test::callError(tool, {{"files", files}}).message(), "문서가 너무 많습니다: 한 번에 100개까지 대조합니다.");
    // Documents and files count together.
    JSONValue documents = JSONValue::array();
    for (int i = 0; i < 60; ++i) documents.push(JSONValue::object({{"name", "D" + std::to_string(i)}, {"text", "x"}}));
    JSONValue forty = JSONValue::array();
    for (int i = 0; i < 41; ++i) forty.push(a);
    EXPECT_EQ(test::callError(tool, {{"documents", documents}, {"files", forty}}).message(),
              "문서가 너무 많습니다: 한 번에 100개까지 대조합니다.");
    // Three documents of 12 MiB each pass the one-document cap but not the total.
    const std::string twelve((std::size_t{12} << 20), 'a');
    JSONValue large = JSONValue::array();
    for (int i = 0; i < 3; ++i) large.push(JSONValue::object({{"name", "L" + std::to_string(i)}, {"text", twelve}}));
    EXPECT_EQ(test::callError(tool, {{"documents", large}}).message(),
              "문서가 모두 합쳐 너무 큽니다: 한 번에 32MiB까지 대조합니다.");
    JSONValue hundred = JSONValue::array();
    for (int i = 0; i < 100; ++i) hundred.push(a);
    EXPECT_TRUE(tool.call({{"files", hundred}}).structured.has_value());
}


// A standard performance contract with seven planted contradictions, among them a three-way one
// and installments that do not add up to the fee; a form label left blank states nothing.
constexpr std::string_view kContract =
    "공연 출연 표준계약서\n"
    "\n"
    "공연기획사 주식회사 한빛아트(이하 \"갑\"이라 한다)와 출연자 김하늘(이하 \"을\"이라 한다)은 다음과 같이 공연 출연 계약을 체결한다.\n"
    "\n"
    "제1조(목적) 이 계약은 갑이 제작하는 공연에 을이 출연하는 데 필요한 사항을 정함을 목적으로 한다.\n"
    "\n"
    "제2조(공연의 표시)\n"
    "공연명 : 봄의 소리\n"
    "공연장소 :\n"
    "공연기간 : 2026년 5월 1일부터 2026년 5월 10일까지\n"
    "공연횟수 : 총 10회\n"
    "\n"
    "제3조(계약기간) 계약기간은 2026년 1월 1일부터 2026년 12월 31일까지로 한다.\n"
    "\n"
    "제4조(출연료) ① 출연료 총액은 5,000,000원(부가가치세 별도)으로 한다.\n"
    "② 갑은 출연료를 다음과 같이 나누어 지급한다.\n"
    "1. 계약금 : 1,000,000원 (계약 체결 후 7일 이내)\n"
    "2. 중도금 : 1,500,000원 (2026년 4월 30일까지)\n"
    "3. 잔금 : 2,000,000원 (공연 종료 후 14일 이내)\n"
    "\n"
    "제5조(공연 장소) 공연은 서울 예술의전당 오페라극장에서 개최한다.\n"
    "\n"
    "제6조(출연 의무) 을은 공연기간 동안 성실히 출연하며, 공연횟수는 총 12회로 한다.\n"
    "\n"
    "제7조(연습) 을은 갑이 정한 연습 일정에 성실히 참여하여야 한다.\n"
    "\n"
    "제8조(위약금) 을이 정당한 사유 없이 출연하지 아니한 때에는 출연료 총액의 10%를 위약금으로 지급한다.\n"
    "\n"
    "제9조(계약의 해지) ① 당사자 일방이 이 계약을 위반한 때에는 상대방은 10일의 시정 기간을 정하여 서면으로 시정을 요구하여야 한다.\n"
    "② 위반한 당사자가 시정 기간 14일이 지나도록 시정하지 아니한 때에는 상대방은 계약을 해지할 수 있다.\n"
    "③ 계약을 해지한 당사자는 상대방에게 위약금으로 출연료 총액의 20%를 청구할 수 있다.\n"
    "\n"
    "제10조(공연 장소) 공연 장소는 세종문화회관 대극장으로 한다.\n"
    "\n"
    "제11조(사례의 지급) 갑은 을에게 총 사례 5,500,000원을 지급한다.\n"
    "\n"
    "제12조(계약의 종료) 계약 종료일은 2026년 11월 30일로 한다.\n"
    "\n"
    "제13조(손해배상) 위약금은 출연료 총액의 30%를 넘지 아니한다.\n";

std::multiset<std::string> valuesOf(const JSONValue& conflict) {
    std::multiset<std::string> out;
    out.insert(*conflict.get("first")->get("value")->stringValue());
    out.insert(*conflict.get("second")->get("value")->stringValue());
    if (const JSONValue* others = conflict.get("others"))
        for (const JSONValue& f : *others->arrayValue()) out.insert(*f.get("value")->stringValue());
    return out;
}

TEST(DocConflictsTool, PlantedContradictionsInOneContract) {
    const DocConflictsTool tool;
    const MCPToolResult result = tool.call(
        {{"documents", JSONValue::array({JSONValue::object({{"name", "계약서"}, {"text", std::string(kContract)}})})}});
    ASSERT_TRUE(result.structured.has_value());
    std::set<std::multiset<std::string>> found;
    for (const JSONValue& c : *result.structured->get("conflicts")->arrayValue()) found.insert(valuesOf(c));
    const std::set<std::multiset<std::string>> expected = {
        {"10", "14"},
        {"5000000", "5500000"},
        {"2026-12-31", "2026-11-30"},
        {"5000000", "1000000", "1500000", "2000000"},
        {"10", "12"},
        {"서울 예술의전당 오페라극장", "세종문화회관 대극장"},
        {"10", "20", "30"},
    };
    EXPECT_EQ(found, expected) << result.content;
    EXPECT_EQ(result.content.substr(0, result.content.find('\n')), "충돌 의심 7건");
    EXPECT_NE(result.content.find(": 분할 지급 합계 4500000 (계약금 1000000 + 중도금 1500000 + 잔금 2000000) ≠ 총액 5000000"),
              std::string::npos)
        << result.content;

    // The period's end is its deadline and its start a fact of its own; the blank label is none.
    std::set<std::string> facts;
    for (const JSONValue& f : *result.structured->get("facts")->arrayValue())
        facts.insert(std::to_string(static_cast<int>(*f.get("line")->numberValue())) + " " +
                     *f.get("subject")->stringValue() + " " + *f.get("attribute")->stringValue() + " " +
                     *f.get("value")->stringValue());
    for (const char* f : {"13 계약 start 2026-01-01", "13 계약 deadline 2026-12-31", "37 계약 deadline 2026-11-30",
                          "15 출연료 total 5000000", "35 출연료 total 5500000"})
        EXPECT_TRUE(facts.contains(f)) << f;
    EXPECT_FALSE(std::any_of(facts.begin(), facts.end(), [](const std::string& f) { return f.starts_with("9 "); }));
}

TEST(DocConflictsTool, TheSameContractMendedHasNoConflict) {
    std::string text(kContract);
    const auto mend = [&](std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    mend("시정 기간 14일", "시정 기간 10일");
    mend("5,500,000원", "5,000,000원");
    mend("2026년 11월 30일", "2026년 12월 31일");
    mend("중도금 : 1,500,000원", "중도금 : 2,000,000원");
    mend("총 12회", "총 10회");
    mend("세종문화회관 대극장", "서울 예술의전당 오페라극장");
    mend("총액의 20%", "총액의 10%");
    mend("총액의 30%", "총액의 10%");
    const DocConflictsTool tool;
    const MCPToolResult result =
        tool.call({{"documents", JSONValue::array({JSONValue::object({{"name", "계약서"}, {"text", text}})})}});
    EXPECT_EQ(result.content, "충돌 의심 0건");
}

// Links and identifiers carry digits that are no facts: "9fb7-7d7c" in an archive address
// once read as 7 July. The lines are shaped like the headers of policy pages
// (OpenTermsArchive/genai-eu-versions, Claude.ai/Privacy Policy.md).
TEST(DocConflictsTool, LinksAndIdentifiersStateNoDates) {
    const DocConflictsTool tool;
    const auto dates = [&](const std::string& text) {
        const MCPToolResult r = tool.call(
            {{"documents", JSONValue::array({JSONValue::object({{"name", "a"}, {"text", text}})})},
             {"format", "json"}});
        std::vector<std::string> out;
        for (const JSONValue& f : *r.structured->get("facts")->arrayValue())
            if (*f.get("unit")->stringValue() == "date") out.push_back(*f.get("value")->stringValue());
        return out;
    };
    const struct {
        std::string text;
        std::vector<std::string> dates;
    } cases[] = {
        {"Effective January 12, 2026[Previous Version](https://www.anthropic.com/legal/archive/"
         "7251e1b0-37ff-49eb-9fb7-7d7c5a92ac84)",
         {"2026-01-12"}},
        // A bare address, and a revision date written only inside one.
        {"See https://example.com/policies/revisions/2025-04-29/ for the old text.", {}},
        {"Build e5a251b9-01af-411f was signed on 2025-08-28.", {"2025-08-28"}},
        // A year right before Markdown emphasis still belongs to its date.
        {"_Effective: April 24, 2025_", {"2025-04-24"}},
        // Dates written as people write them still read.
        {"마감은 3/15까지이며 행사는 2026년 4월 2일이다.", {"03-15", "2026-04-02"}},
    };
    for (const auto& c : cases) EXPECT_EQ(dates(c.text), c.dates) << c.text;
}

// Each document carries its own effective date: headers that only date their document do not
// contradict each other, while sentences about one agreement's start still do. The header
// lines are those of OpenTermsArchive/genai-eu-versions (Claude.ai policies).
TEST(DocConflictsTool, EachDocumentsOwnDateIsNoConflict) {
    const DocConflictsTool tool;
    const auto count = [&](const std::vector<std::pair<std::string, std::string>>& documents) {
        JSONValue::Array items;
        for (const auto& [name, text] : documents) items.push_back(JSONValue::object({{"name", name}, {"text", text}}));
        const MCPToolResult r = tool.call({{"documents", JSONValue(std::move(items))}});
        return r.content.substr(0, r.content.find('\n'));
    };
    const struct {
        std::vector<std::pair<std::string, std::string>> documents;
        std::string expected;
    } cases[] = {
        {{{"privacy", "Effective July 8, 2026[Previous Version](https://www.anthropic.com/legal/archive/d254)"},
          {"terms", "Effective October 8, 2025"},
          {"dpa", "**Effective February 24, 2025**"}},
         "충돌 의심 0건"},
        // One file holding two policies, each with its header.
        {{{"page", "Effective January 12, 2026\nPrivacy text.\nEffective August 28, 2025"}}, "충돌 의심 0건"},
        {{{"약관", "시행일: 2024년 1월 1일"}, {"방침", "최종 수정일 2024. 3. 5."}}, "충돌 의심 0건"},
        {{{"terms", "> Last Update: March 27, 2026"}, {"trackers", "Last update: May 3, 2023"}}, "충돌 의심 0건"},
        {{{"developer", "> Release date: April 22, 2026"}, {"api", "Effective Date: April 25, 2023"}}, "충돌 의심 0건"},
        {{{"aup", "_Effective: August 14, 2026 ([previous version](https://x.ai/legal/previous-2026-06-26))_"},
          {"privacy", "_Effective: April 24, 2025_"}},
         "충돌 의심 0건"},
        // A stated start of the same agreement is a fact, and two of them disagree.
        {{{"a", "The agreement is effective March 1, 2025."}, {"b", "The agreement is effective March 5, 2025."}},
         "충돌 의심 1건"},
    };
    for (const auto& c : cases) EXPECT_EQ(count(c.documents), c.expected) << c.documents.front().second;
}

// English role and place words name a person or a place only as whole words with a stated value:
// "ownership" and "location data" in policy texts once made 26 false name conflicts across the
// policies of OpenTermsArchive/genai-eu-versions.
TEST(DocConflictsTool, RoleAndPlaceWordsInsideOtherWordsNameNothing) {
    const DocConflictsTool tool;
    const auto count = [&](const std::string& a, const std::string& b) {
        const MCPToolResult r = tool.call({{"documents", JSONValue::array({JSONValue::object({{"name", "a"}, {"text", a}}),
                                                                          JSONValue::object({{"name", "b"}, {"text", b}})})}});
        return r.content.substr(0, r.content.find('\n'));
    };
    const struct {
        std::string a, b, expected;
    } cases[] = {
        {"Meta does not claim any ownership of your content.", "We do not claim ownership over that content.",
         "충돌 의심 0건"},
        {"Learn more about how we use location information.", "Learn how we use location-related information.",
         "충돌 의심 0건"},
        {"Gemini Apps also process precise location data from your device.",
         "Google will use your location data when enabled.", "충돌 의심 0건"},
        {"The project owner is Alice Kim.", "The project owner is Bob Lee.", "충돌 의심 1건"},
        {"Venue: Hall A", "Venue: Hall B", "충돌 의심 1건"},
        {"행사 장소는 대회의실입니다.", "행사 장소는 소회의실입니다.", "충돌 의심 1건"},
    };
    for (const auto& c : cases) EXPECT_EQ(count(c.a, c.b), c.expected) << c.a;
}

// An interior-works contract shaped like the standard form (a table of terms, then articles) and
// its annex of special terms, clean, then with planted contradictions.
constexpr std::string_view kInteriorContract =
    "실내건축공사 표준계약서\n"
    "\n"
    "발주자 홍길동(이하 \"갑\"이라 한다)과 시공자 주식회사 한솔인테리어(이하 \"을\"이라 한다)는 다음과 같이 실내건축공사 계약을 체결한다.\n"
    "\n"
    "1. 공사명 : 래미안아파트 101동 1203호 실내건축공사\n"
    "2. 공사장소 : 서울특별시 마포구 월드컵로 100\n"
    "3. 착공일 : 2025년 5월 1일\n"
    "4. 준공예정일 : 2025년 6월 30일\n"
    "5. 계약금액 : 일금 삼천만원정 (₩30,000,000) (부가가치세 포함)\n"
    "6. 대금의 지급\n"
    "  가. 계약금 : 3,000,000원 (계약 체결 시)\n"
    "  나. 중도금 : 15,000,000원 (2025년 5월 31일)\n"
    "  다. 잔금 : 12,000,000원 (준공 검사 후 7일 이내)\n"
    "7. 하자담보책임기간 : 공사 완료 후 24개월\n"
    "8. 지체상금률 : 1일당 계약금액의 1/1,000\n"
    "9. 지연이자율 : 연 10%\n"
    "\n"
    "제1조(목적) 이 계약은 갑이 을에게 의뢰한 실내건축공사에 관하여 갑과 을의 권리와 의무를 정함을 목적으로 한다.\n"
    "제2조(공사의 시행) ① 을은 설계도서와 견적서에 따라 성실히 공사를 시행하여야 한다.\n"
    "② 을은 공사 현장에 현장대리인을 두어야 한다.\n"
    "제3조(공사기간) 을은 2025년 5월 1일에 착공하여 2025년 6월 30일까지 준공하여야 한다.\n"
    "제4조(대금의 지급) 갑은 공사대금을 1차 2025년 5월 1일, 2차 2025년 5월 31일, 3차 2025년 7월 7일에 나누어 지급한다.\n"
    "제5조(지연이자) 갑이 공사대금의 지급을 지연한 때에는 미지급액에 대하여 연 10%의 지연이자를 지급한다.\n"
    "제6조(하도급) 을은 갑의 서면 승낙 없이 공사의 전부 또는 주요 부분을 제3자에게 하도급할 수 없다.\n"
    "제7조(안전관리) 을은 공사 현장의 안전관리에 필요한 조치를 하여야 한다.\n"
    "제8조(현장 정리) 을은 공사 완료 후 현장을 깨끗이 정리하여야 한다.\n"
    "제9조(지체상금) 을이 준공기한 내에 공사를 완성하지 못한 때에는 지체일수 1일당 계약금액의 1/1,000을 지체상금으로 갑에게 지급한다.\n"
    "제10조(하자보수) 을은 공사 완료 후 24개월 이내에 발생한 하자에 대하여 무상으로 보수하여야 한다.\n"
    "제11조(계약의 해제) ① 당사자 일방이 계약을 위반한 때에는 상대방은 10일의 시정 기간을 정하여 서면으로 시정을 요구할 수 있다.\n"
    "② 위반한 당사자가 시정 기간 10일 안에 시정하지 아니한 때에는 상대방은 계약을 해제할 수 있다.\n";

constexpr std::string_view kInteriorAnnex =
    "특약사항\n"
    "\n"
    "1. 착공은 2025년 5월 1일로 한다.\n"
    "2. 공사 범위는 거실, 주방, 욕실 2곳으로 한다.\n"
    "3. 자재는 견적서에 적힌 제품을 사용한다.\n";

std::string planted(std::string text, const std::vector<std::pair<std::string_view, std::string_view>>& edits) {
    for (const auto& [from, to] : edits) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

std::set<std::multiset<std::string>> conflictValues(const std::vector<std::pair<std::string, std::string>>& documents) {
    JSONValue::Array items;
    for (const auto& [name, text] : documents) items.push_back(JSONValue::object({{"name", name}, {"text", text}}));
    const MCPToolResult r = DocConflictsTool().call({{"documents", JSONValue(std::move(items))}});
    std::set<std::multiset<std::string>> found;
    for (const JSONValue& c : *r.structured->get("conflicts")->arrayValue()) found.insert(valuesOf(c));
    return found;
}

TEST(DocConflictsTool, InteriorContractAndAnnex) {
    const std::string contract(kInteriorContract), annex(kInteriorAnnex);
    // Clean: installment dates of 1차/2차/3차, a start and an end date in one sentence and two
    // duties of one party are no contradictions.
    EXPECT_EQ(conflictValues({{"계약서", contract}}), (std::set<std::multiset<std::string>>{}));
    EXPECT_EQ(conflictValues({{"계약서", contract}, {"특약", annex}}), (std::set<std::multiset<std::string>>{}));
    for (const char* duties : {"을은 현장에 안전장비를 제공하여야 한다.\n을은 작업자에게 안전교육을 지원하여야 한다.\n",
                               "을은 현장을 매일 정리한다.\n을은 폐기물을 따로 처리한다.\n",
                               "갑은 대금을 지급하여야 한다.\n갑은 자재 반입을 허용하여야 한다.\n"})
        EXPECT_EQ(conflictValues({{"a", duties}}), (std::set<std::multiset<std::string>>{})) << duties;

    const std::string bad = planted(contract, {{"후 24개월 이내에 발생한", "후 12개월 이내에 발생한"},
                                               {"2025년 6월 30일까지 준공", "2025년 7월 15일까지 준공"},
                                               {"연 10%의 지연이자", "연 12%의 지연이자"},
                                               {"잔금 : 12,000,000원", "잔금 : 10,000,000원"},
                                               {"시정 기간 10일 안에", "시정 기간 14일 안에"},
                                               {"제8조(현장 정리)", "제7조의2(일부 하도급) 을은 공사의 일부를 제3자에게 하도급할 수 있다.\n제8조(현장 정리)"}});
    const std::set<std::multiset<std::string>> inside = {
        {"730", "365"},                                      // 하자보수 24 ↔ 12개월, in days
        {"2025-06-30", "2025-07-15"},                        // 준공
        {"10", "12"},                                        // 지연이자 연 10 % ↔ 12 %
        {"may", "may"},                                      // 하도급할 수 없다 ↔ 할 수 있다
        {"30000000", "3000000", "15000000", "10000000"},     // installments ≠ total
        {"10", "14"},                                        // 시정 기간
    };
    EXPECT_EQ(conflictValues({{"계약서", bad}}), inside);
    // The same prohibition in the statute's wording, and a permission of another party's: only
    // the first is a contradiction.
    EXPECT_EQ(conflictValues({{"a", "을은 공사를 제3자에게 하도급하여서는 아니 된다.\n을은 공사의 일부를 하도급할 수 있다.\n"}}),
              (std::set<std::multiset<std::string>>{{"must", "may"}}));
    EXPECT_EQ(conflictValues({{"a", "을은 공사를 하도급할 수 없다.\n갑은 공사를 하도급할 수 있다.\n"}}),
              (std::set<std::multiset<std::string>>{}));
    // With the annex the contract's own contradictions stay, and the annex's start date is one more.
    std::set<std::multiset<std::string>> both = inside;
    both.insert({"2025-05-01", "2025-05-08"});
    EXPECT_EQ(conflictValues({{"계약서", bad}, {"특약", planted(annex, {{"착공은 2025년 5월 1일로", "착공은 2025년 5월 8일로"}})}}),
              both);
}

}  // namespace
}  // namespace yelto
