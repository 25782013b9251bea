#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "core/output.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "workday/extra_tools.h"
#include "workday/workday_tools.h"

namespace yelto {
namespace {

TEST(QualCodeUtterances, LineParser) {
    const struct {
        std::string line;
        std::optional<std::string> speaker, time, text;
    } cases[] = {
        {"[00:01:02] 김민수: 비싸서 못 써요", "김민수", "00:01:02", "비싸서 못 써요"},
        {"  Bob :  hi there ", "Bob", std::nullopt, "hi there "},
        {"[00:01] Bob: hi", "[00", std::nullopt, "01] Bob: hi"},
        {"Alice:", std::nullopt, std::nullopt, std::nullopt},
        {"no colon here", std::nullopt, std::nullopt, std::nullopt},
        {"P1: a: b", "P1", std::nullopt, "a: b"},
    };
    for (const auto& c : cases) {
        const auto u = QualCode::utterances({{"d", c.line}});
        ASSERT_EQ(u.size(), c.speaker ? 1u : 0u) << c.line;
        if (!c.speaker) continue;
        EXPECT_EQ(u[0].speaker, *c.speaker) << c.line;
        EXPECT_EQ(u[0].time, c.time) << c.line;
        EXPECT_EQ(u[0].text, *c.text) << c.line;
    }
    const auto two = QualCode::utterances({{"a", "x\nA: one\r\n\nB: two"}, {"b", "C: three"}});
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1].line, 4);
    EXPECT_EQ(two[2].id, 3);
    EXPECT_EQ(two[2].doc, "b");
}

TEST(QualCodeUtterances, Interviewers) {
    // Numbered interviewers as transcripts write them ("Interviewer1 : ..." in the interviews of
    // poclecoqq/quality_issues_in_MLSSs) count like unnumbered ones.
    for (const char* s : {"Interviewer", " 진행자2 ", "Q", "면담자", "moderator", "연구자", "Interviewer1", "Moderator 2",
                          "Q3", "연구자1"})
        EXPECT_TRUE(QualCode::isInterviewer(s)) << s;
    for (const char* s : {"Quinn", "참여자1", "P1", "Interviewee1", "Quinn 2", "1"})
        EXPECT_FALSE(QualCode::isInterviewer(s)) << s;
}

class QualCodeTest : public ::testing::Test {
protected:
    JSONValue code(JSONValue::Object raw) { return *ExtraTools::qualCode(GuardKit{backend_, {}})->call(raw).structured; }
    static JSONValue texts(const std::string& text) {
        return JSONValue::array({JSONValue::object({{"id", "i1"}, {"text", text}})});
    }
    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
};

TEST_F(QualCodeTest, OnlyVerbatimQuotesOfParticipantsInTheBatch) {
    const std::string nfd = "가\xE1\x84\x80\xE1\x85\xA1";  // "가가" with the second syllable decomposed
    backend_->reply({R"({"codes":[
        {"code":"가격","definition":"비용 부담","quotes":[{"u":2,"text":"비싸서"},{"u":2,"text":"비싸서"},{"u":2,"text":"비싸사"},{"u":1,"text":"왜"},{"u":9,"text":"x"}]},
        {"code":"반복","quotes":[{"u":3,"text":")" + std::string("가가") + R"("},{"u":2,"text":"못 써요"}]},
        {"code":"대소문자","quotes":[{"u":2,"text":"비싸서 못 써요 "}]},
        {"code":"  ","quotes":[{"u":2,"text":"비싸서"}]}]})"});
    const JSONValue r = code({{"texts", texts("진행자: 왜 안 쓰세요?\n[00:01:02] 김민수: 비싸서 못 써요\n이영희: " + nfd)}});
    const JSONValue::Array& codes = *r.get("codes")->arrayValue();
    ASSERT_EQ(codes.size(), 2u) << Output::json(r);
    EXPECT_EQ(*codes[0].get("code"), "가격");
    EXPECT_EQ(*codes[0].get("definition"), "비용 부담");
    EXPECT_EQ(*codes[0].get("count"), 1);
    EXPECT_EQ(codes[0].get("quotes")->arrayValue()->at(0),
              JSONValue::object({{"u", 2}, {"doc", "i1"}, {"line", 2}, {"speaker", "김민수"}, {"time", "00:01:02"}, {"text", "비싸서"}}));
    EXPECT_EQ(*codes[1].get("count"), 2);
    EXPECT_EQ(*codes[1].get("speakers"), 2);
    EXPECT_EQ(*r.get("matrix")->arrayValue()->at(1).get("codes"), JSONValue::array({"가격", "반복"}));
    EXPECT_EQ(*r.get("uncoded"), 1);
    EXPECT_EQ(*r.get("fallback"), false);
}

TEST_F(QualCodeTest, CodebookAndCap) {
    backend_->reply({R"({"codes":[{"code":"가격 ","quotes":[{"u":1,"text":"비싸"}]},{"code":"가격","quotes":[{"u":1,"text":"비싸"}]},{"code":"기타","quotes":[{"u":1,"text":"요"}]}]})"});
    const JSONValue book = JSONValue::array({JSONValue::object({{"code", "가격"}, {"definition", "돈"}})});
    const JSONValue r = code({{"texts", texts("P: 비싸요")}, {"codebook", book}});
    ASSERT_EQ(r.get("codes")->arrayValue()->size(), 1u);
    EXPECT_EQ(*r.get("codes")->arrayValue()->at(0).get("definition"), "돈");
    EXPECT_TRUE(code({{"texts", texts("P: 비싸요")}, {"codebook", JSONValue::array()}}).get("codes")->arrayValue()->empty());
    const JSONValue capped = code({{"texts", texts("P: 비싸요")}, {"maxCodes", 1}});
    ASSERT_EQ(capped.get("codes")->arrayValue()->size(), 1u);
    EXPECT_EQ(*capped.get("codes")->arrayValue()->at(0).get("code"), "가격 ");
}

TEST_F(QualCodeTest, Batches) {
    const struct {
        int utterances;
        std::size_t calls;
        bool ranked;
    } cases[] = {{40, 1, false}, {41, 2, false}, {200, 5, false}, {201, 5, true}};
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->reply({"not json"});
        std::string text;
        for (int i = 1; i <= c.utterances; ++i) text += "P" + std::to_string(i) + ": 말 " + std::to_string(i) + "\n";
        const JSONValue r = *ExtraTools::qualCode(GuardKit{backend, {}})->call({{"texts", texts(text)}}).structured;
        const auto log = backend->generateLog();
        EXPECT_EQ(log.size(), c.calls) << c.utterances;
        std::size_t lines = 0;
        for (const auto& request : log) {
            const std::string user = request.content("user");
            const std::string material = user.substr(user.find("자료:\n") + 8);
            lines += static_cast<std::size_t>(std::count(material.begin(), material.end(), '\n')) + 1;
        }
        EXPECT_EQ(lines, std::min(c.utterances, 200)) << c.utterances;
        EXPECT_EQ(log.back().content("user").find("질문: 주제 분석 코드북: {} 최대 12개\n"), 0u);
        EXPECT_EQ(*r.get("fallback"), true);
        EXPECT_EQ(*r.get("uncoded"), c.utterances);
    }
}

// Transcript files go through the shared decoder: each of these holds the interviewer's question
// and one participant line, which must read as such (a mark left on the first speaker would make
// the interviewer a participant).
TEST_F(QualCodeTest, TranscriptFilesInOtherEncodings) {
    test::TempDir dir;
    auto utf16le = [](std::string_view ascii) {
        std::string out = "\xFF\xFE";
        for (const char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    const struct {
        std::string why;
        std::string bytes;
        std::string participant;
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" "Interviewer: why?\nP1: too dear\n", "P1"},
        {"UTF-16LE with a mark", utf16le("Interviewer: why?\r\nP1: too dear\r\n"), "P1"},
        // "면담자: 왜요?" and "참여자: 비싸요" in CP949.
        {"CP949", "\xB8\xE9\xB4\xE3\xC0\xDA: \xBF\xD6\xBF\xE4?\n\xC2\xFC\xBF\xA9\xC0\xDA: \xBA\xF1\xBD\xCE\xBF\xE4\n",
         "참여자"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write("t.txt", c.bytes);
        const JSONValue r = code({{"transcripts", path}});
        const JSONValue::Array& matrix = *r.get("matrix")->arrayValue();
        ASSERT_EQ(matrix.size(), 2u) << c.why << Output::json(r);
        EXPECT_EQ(*matrix[1].get("speaker"), c.participant) << c.why;
        const std::string material = backend_->generateLog().back().content("user");
        EXPECT_NE(material.find("\n(질문) "), std::string::npos) << c.why << material;
        EXPECT_NE(material.find("\n2 " + c.participant + ": "), std::string::npos) << c.why << material;
    }
    EXPECT_EQ(test::callError(*ExtraTools::qualCode(GuardKit{backend_, {}}), {{"transcripts", dir.write("b.bin", "\x81\xFF\xFE\x80\x00")}})
                  .message()
                  .rfind("UTF-8 텍스트가 아닙니다: ", 0),
              0u);
}

TEST_F(QualCodeTest, ErrorsAndEmptyTexts) {
    const auto tool = ExtraTools::qualCode(GuardKit{backend_, {}});
    EXPECT_EQ(test::callError(*tool, {{"texts", JSONValue::array()}, {"transcripts", "/etc/hostname"}}).message(),
              "transcripts 또는 texts 필요");
    EXPECT_EQ(test::callError(*tool, {{"texts", JSONValue::array({JSONValue::object({{"text", "x"}})})}}).message(),
              "id가 필요합니다.");
    EXPECT_EQ(test::callError(*tool, {{"texts", JSONValue::array({JSONValue::object({{"id", 1}})})}}).message(),
              "id는 문자열이어야 합니다.");
    EXPECT_EQ(test::callError(*tool, {{"texts", JSONValue::array({JSONValue::object({{"id", "a"}, {"text", " "}})})}}).message(),
              "text 필요");
    EXPECT_EQ(test::callError(*tool, {{"texts", texts("a: b")}, {"maxCodes", 0}}).message(), "maxCodes는 양의 정수");
    const JSONValue r = code({{"texts", texts("no speakers here")}});
    EXPECT_EQ(r, JSONValue::object({{"codes", JSONValue::array()}, {"matrix", JSONValue::array()}, {"uncoded", 0}, {"fallback", false}}));
    EXPECT_TRUE(backend_->generateLog().empty());
}

}  // namespace
}  // namespace yelto
