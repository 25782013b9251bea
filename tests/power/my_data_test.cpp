#include "power/my_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using MyData::Item;
namespace Parser = MyData::Parser;

const char* kMailbox =
    "From a@x Mon Jan 1 00:00:00 2024\n"
    "From: 김민수 <minsu@example.com>\nTo: me@example.com\nSubject: 회의\nDate: Mon, 1 Jan 2024 07:00:00 "
    "+0900\n\n"
    "내일 10시 회의실 A\n"
    "From b@x\n"
    "\n\n"
    "From c@x\n"
    "Subject: 두 번째\n\n본문 둘\n"
    "From d@x\n"
    "Subject: 세 번째\nContent-Type: multipart/alternative;\n boundary=\"b1\"\n\n"
    "preamble\n--b1\nContent-Type: text/html\n\n<p>html</p>\n--b1\nContent-Type: text/plain\n\nplain "
    "본문\n--b1--\n";

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(MyDataParser, MailboxesWithEitherLineEnding) {
    test::TempDir dir;
    const std::vector<Item> lf = Parser::read(dir.write("inbox.mbox", kMailbox));
    const std::vector<Item> crlfItems = Parser::read(dir.write("crlf.mbox", crlf(kMailbox)));
    ASSERT_EQ(lf.size(), 3u);
    ASSERT_EQ(crlfItems.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lf[i].text, crlfItems[i].text);
        EXPECT_EQ(lf[i].title, crlfItems[i].title);
    }
    EXPECT_EQ(lf[0].id, dir.file("inbox.mbox") + "#1");
    EXPECT_EQ(lf[2].id, dir.file("inbox.mbox") + "#3");
    EXPECT_EQ(lf[0].date, "2023-12-31");
    EXPECT_EQ(lf[0].people, (std::vector<std::string>{"김민수 <minsu@example.com>", "me@example.com"}));
    EXPECT_EQ(lf[0].text, "내일 10시 회의실 A\n");
    EXPECT_EQ(lf[0].document(), "회의\n김민수 <minsu@example.com>\nme@example.com\n내일 10시 회의실 A\n");
    EXPECT_EQ(lf[2].text, "plain 본문");
    EXPECT_EQ(lf[1].date, std::nullopt);
}

TEST(MyDataParser, MimeBodies) {
    struct Case {
        std::string entity;
        bool plain;
        std::string text;
    };
    const Case cases[] = {
        {"Content-Type: text/html\n\n<b>굵게</b>끝", false, " 굵게 끝"},
        {"Content-Type: multipart/mixed; boundary=zz\n\n--zz\nContent-Type: text/plain\nContent-Disposition: "
         "attachment; filename=a.txt\n\nsecret\n--zz--",
         false, ""},
        {"Content-Transfer-Encoding: BASE64\n\n7ZWc6rWt\nIQ==", true, "한국!"},
        {"Content-Transfer-Encoding: base64\n\nnot*base64", true, "not*base64"},
        {"Content-Transfer-Encoding: quoted-printable\n\na=3Db=\nc", true, "a=3Db=\nc"},
        {"Content-Type: image/png\n\nxx", false, ""},
        {"no blank line", false, ""},
    };
    for (const Case& c : cases) {
        const auto [plain, text] = Parser::body(c.entity, 0);
        EXPECT_EQ(plain, c.plain) << c.entity;
        EXPECT_EQ(text, c.text) << c.entity;
    }
    // Nested deeper than seven levels gives nothing.
    std::string nested = "Content-Type: text/plain\n\ndeep";
    for (int i = 0; i < 8; ++i)
        nested = "Content-Type: multipart/mixed; boundary=n" + std::to_string(i) + "\n\n--n" +
                 std::to_string(i) + "\n" + nested + "\n--n" + std::to_string(i) + "--";
    EXPECT_EQ(Parser::body(nested, 0).second, "");
    EXPECT_EQ(Parser::body(nested, -1).second, "deep");
}

TEST(MyDataParser, HeadersAndDates) {
    EXPECT_EQ(Parser::headers("subject: a:b\n\tcontinued\n:X:y\nnocolon\nEmpty:\nattendee;CN=Kim:mailto:k@x"),
              (std::vector<Parser::Header>{
                  {"SUBJECT", "a:b continued"}, {"X", "y"}, {"ATTENDEE;CN=Kim", "mailto:k@x"}}));
    const std::pair<std::optional<std::string>, std::optional<std::string>> dates[] = {
        {"20240501T090000Z", "2024-05-01"},
        {"2024-05-01-회의.md", "2024-05-01"},
        {"Mon, 1 Jan 2024 07:00:00 +0900", "2023-12-31"},
        {"1 Jan 2024 23:30:00 -0100", "2024-01-02"},
        {"Tue, 2 Jan 2024 10:00 +0000", "2024-01-02"},
        {"Mon, 1 Jan 2024 07:00:00 +0900 (KST)", "2023-12-31"},
        {"어제", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, expected] : dates)
        EXPECT_EQ(Parser::date(text), expected) << text.value_or("none");
}

TEST(MyDataParser, CalendarsCardsNotesAndErrors) {
    test::TempDir dir;
    const std::vector<Item> events = Parser::read(dir.write(
        "cal.ICS",
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:팀 회의\nDTSTART;VALUE=DATE:20250601\n"
        "ATTENDEE;CN=김민수:mailto:minsu@example.com\nDESCRIPTION:안건\n  정리\nLOCATION:3층\nEND:VEVENT\n"
        "BEGIN:VEVENT\nSUMMARY:둘\nEND:VEVENT\nEND:VCALENDAR\n"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "event");
    EXPECT_EQ(events[0].date, "2025-06-01");
    EXPECT_EQ(events[0].people, (std::vector<std::string>{"ATTENDEE;CN=김민수:mailto:minsu@example.com"}));
    EXPECT_EQ(events[0].text, "안건 정리\n3층");
    const std::vector<Item> cards = Parser::read(dir.write(
        "people.vcf",
        "BEGIN:VCARD\nFN:김\n 민수\nTEL:010-1234-5678\nEMAIL:minsu@example.com\nORG:연구소\nEND:VCARD\n"));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "김민수");
    EXPECT_EQ(cards[0].people, (std::vector<std::string>{"010-1234-5678", "minsu@example.com"}));
    EXPECT_EQ(cards[0].date, std::nullopt);

    EXPECT_EQ(Parser::read(dir.write("2024-03-02 메모.md", "20990101 무시"))[0].date, "2024-03-02");
    EXPECT_EQ(Parser::read(dir.write("memo.txt", " 20240304 장보기"))[0].date, "2024-03-04");
    const std::string plain = dir.write("plain.txt", "그냥");
    ::utimensat(AT_FDCWD, plain.c_str(),
                std::array<timespec, 2>{timespec{0, UTIME_OMIT}, timespec{1714564800, 0}}.data(), 0);
    const Item note = Parser::read(plain)[0];
    EXPECT_EQ(note.date, "2024-05-01");
    EXPECT_EQ(note.title, "plain");
    EXPECT_EQ(note.id, plain + "#1");

    EXPECT_TRUE(Parser::read(dir.write("a.pdf", "x")).empty());
    EXPECT_TRUE(Parser::read(dir.file("missing.doc")).empty());
    EXPECT_THROW(Parser::read(dir.file("missing.txt")), YeltoError);
    EXPECT_THROW(Parser::read(dir.write("bad.txt", "\xff\xfe")), YeltoError);
    EXPECT_TRUE(Parser::read(dir.write("none.ics", "no blocks")).empty());
}

struct MyDataTool : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> model = std::make_shared<test::ScriptedGPUBackend>();
    std::shared_ptr<const MCPTool> tool = MyData::tool(model);

    void SetUp() override {
        fs::create_directories(dir.file("notes"));
        dir.write("cal.ics",
                  "BEGIN:VEVENT\nSUMMARY:김민수 "
                  "점심\nDTSTART:20250601T120000Z\nATTENDEE;CN=김민수:mailto:minsu@example.com\n"
                  "DESCRIPTION:연락 010-1234-5678\nEND:VEVENT\n"
                  "BEGIN:VEVENT\nSUMMARY:이영희 회의\nDTSTART:20250602\nEND:VEVENT\n"
                  "BEGIN:VEVENT\nSUMMARY:김민수 옛 회의\nDTSTART:20250530\nEND:VEVENT\n");
        dir.write("inbox.mbox", kMailbox);
        dir.write("notes/2025-06-03 일정.md", "김민수와 저녁. 장소 미정\n다른 줄");
    }
    MCPToolResult ask(std::string question, JSONValue::Object extra = {}) {
        extra.emplace("question", question);
        extra.emplace("sources",
                      JSONValue::array({dir.file("cal.ics"), dir.file("inbox.mbox"), dir.file("notes/")}));
        return tool->call(extra);
    }
};

TEST_F(MyDataTool, DatesPersonWordsAndMaskedFallbackFacts) {
    model->failWhenUserSays("", YeltoError::failed("down"));
    const MCPToolResult result = ask("2025-05-31부터 김민수 일정");
    EXPECT_EQ(result.content, "관련 항목 2개\n" + dir.file("cal.ics") + " 2025-06-01 · 김민수 점심\n" +
                                  dir.file("notes/2025-06-03 일정.md") +
                                  " 2025-06-03 · 2025-06-03 일정 / 김민수와 저녁. 장소 미정");
    // Two dates give the inclusive range; the earlier event is out either way.
    EXPECT_EQ(ask("2025-06-01 2025-06-02 회의").content,
              "관련 항목 1개\n" + dir.file("cal.ics") + " 2025-06-02 · 이영희 회의");
    // Stop words only: the kind word picks the kind.
    EXPECT_TRUE(ask("메일 알려줘").content.starts_with("관련 항목 3개\n"));
    // With since, the kind word no longer decides and undated items never show.
    const std::string since = ask("메일 알려줘", {{"since", "2025-06-02"}}).content;
    EXPECT_TRUE(since.starts_with("관련 항목 2개\n")) << since;
    EXPECT_EQ(since.find("inbox.mbox"), std::string::npos);
}

TEST_F(MyDataTool, ModelFactsAreVerbatimAndMaskedUnlessRevealed) {
    const std::string id = dir.file("cal.ics") + "#1";
    model->onRerank([](std::string_view, const std::vector<std::string>& docs) {
        return std::vector<double>(docs.size(), 1);
    });
    model->replyWhenUserSays(
        "id=" + id, {R"({"id":")" + id + R"(","facts":["연락 [가림]","연락 010-1234-5678","지어낸 말",")" +
                     std::string(201, 'a') + R"(","김민수\n점심",1,"김민수 점심"]})"});
    model->reply({R"({"id":"other","facts":["x"]})"});
    const MCPToolResult masked = ask("김민수 점심", {{"format", "json"}});
    const JSONValue& items = *masked.structured->get("items");
    ASSERT_EQ(items.arrayValue()->size(), 4u) << masked.content;
    EXPECT_EQ(*writeJSON(*items.arrayValue()->at(0).get("facts")), R"(["연락 [가림]","김민수 점심"])");
    // Another id gives the fallback: the title, then sentences holding a term.
    EXPECT_EQ(*writeJSON(*items.arrayValue()->at(3).get("facts")),
              R"(["2025-06-03 일정","김민수와 저녁. 장소 미정"])");

    const MCPToolResult revealed = ask("김민수 점심", {{"reveal", true}});
    EXPECT_NE(revealed.content.find("연락 010-1234-5678 / 김민수 점심"), std::string::npos)
        << revealed.content;
}

TEST_F(MyDataTool, ArgumentsAndFolders) {
    EXPECT_EQ(tool->call(*parseJSON(R"({"question":"메일"})")->objectValue()).content, "관련 항목 0개\n");
    const std::pair<std::string, std::string> cases[] = {
        {R"({"question":""})", "question 필요"},
        {R"({"question":"q","maxItems":0})", "maxItems는 양의 정수"},
        {R"({"question":"q","reveal":"yes"})", "reveal은 true/false여야 합니다."},
        {R"({"question":"q","since":1})", "since는 문자열이어야 합니다."},
        {R"({"question":"q","sources":{"a":1}})", "sources는 문자열 배열이어야 합니다."},
    };
    for (const auto& [args, message] : cases)
        EXPECT_EQ(test::callError(*tool, *parseJSON(args)->objectValue()).message(), message) << args;
    dir.write("notes/bad.txt", "\xff");
    EXPECT_THROW(ask("메모"), YeltoError);
    EXPECT_NE(test::callError(*tool, {{"question", "q"}, {"sources", dir.file("nope") + "/"}})
                  .message()
                  .find("폴더를 열 수 없습니다"),
              std::string::npos);
}

// A 159 MB note took 870 MB to parse: one file and all files of one call are capped.
TEST_F(MyDataTool, FilesAndTheTextOfOneCallAreCapped) {
    const std::string big = dir.file("big/huge.txt");
    fs::create_directories(dir.file("big"));
    test::makeSparseFile(big, std::uint64_t{100} << 20);
    const auto error = [&](JSONValue sources) {
        return test::errorOf([&] { tool->call({{"question", "메모"}, {"sources", std::move(sources)}}); }).message();
    };
    EXPECT_EQ(error(JSONValue::array({dir.file("big")})),
              "파일을 읽을 수 없습니다: " + big + " (최대 67108864바이트를 넘습니다)");
    // Three notes of 50 MB pass the file cap, not the cap of one call: refused before parsing.
    fs::remove(big);
    for (int i = 0; i < 3; ++i) test::makeSparseFile(dir.file("big/n" + std::to_string(i) + ".txt"), std::uint64_t{50} << 20);
    EXPECT_EQ(error(JSONValue::array({dir.file("big")})), "자료가 너무 많습니다: 한 번에 128MiB까지 읽습니다.");
    // Files that are no notes are never read nor counted, however large.
    for (int i = 0; i < 3; ++i) fs::remove(dir.file("big/n" + std::to_string(i) + ".txt"));
    dir.write("big/n.txt", "메모 하나");
    test::makeSparseFile(dir.file("big/disk.img"), std::uint64_t{2} << 30);
    EXPECT_FALSE(tool->call({{"question", "메모"}, {"sources", JSONValue::array({dir.file("big")})}}).isError);
}

}  // namespace
}  // namespace yelto
