#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "productivity/inbox_triage_tool.h"
#include "productivity/mail_triage.h"
#include "support/legacy_text.h"
#include "support/scoped_time_zone.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using test::encodeText;

ISOTime::Instant localNoon(std::string_view day) { return *MailTriage::parseDate(std::string(day) + " 12:00"); }

TriageResult triageMail(const std::string& mail, std::string_view today = "2026-02-05") {
    const std::vector<InboxMessage> messages = MailTriage::parse(mail);
    EXPECT_EQ(messages.size(), 1u);
    return MailTriage::triage(messages.at(0), {}, {}, localNoon(today));
}

// A one-part notice as a Korean bank's mail system sends it: EUC-KR, base64, encoded words.
std::string bankNotice(bool legacy) {
    const std::string body = "안녕하세요, 고객님.\n요청하신 견적서를 보내 드립니다. 긴급히 확인해 주세요.\n";
    const std::string head = "Date: Thu, 5 Feb 2026 09:00:00 +0900\nMIME-Version: 1.0\n";
    if (!legacy)
        return head +
               "From: =?utf-8?b?" + Base64::encode("이영희") + "?= <notice@bank.example>\n"
               "Subject: =?utf-8?b?" + Base64::encode("견적서 요청 (긴급)") + "?=\n"
               "Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: base64\n\n" +
               Base64::encode(body) + "\n";
    return head +
           "From: =?euc-kr?b?wMy/tcjx?= <notice@bank.example>\n"
           "Subject: =?euc-kr?b?sN/A+7ytIL/kw7sgKLHksd4p?=\n"
           "Content-Type: text/plain; charset=\"euc-kr\"\nContent-Transfer-Encoding: base64\n\n" +
           Base64::encode(encodeText(body, "windows-949")) + "\n";
}

TEST(MailCharsets, EUCKRBankNoticeTriagesLikeItsUTF8Twin) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const TriageResult utf8 = triageMail(bankNotice(false));
    const TriageResult legacy = triageMail(bankNotice(true));
    EXPECT_EQ(legacy, utf8);
    EXPECT_EQ(legacy.subject, "견적서 요청 (긴급)");
    EXPECT_EQ(legacy.from, "이영희 <notice@bank.example>");
    EXPECT_EQ(legacy.category, "urgent");
    EXPECT_FALSE(legacy.deadline) << *legacy.deadline;
    const std::string rendered = MailTriage::render({legacy});
    EXPECT_EQ(rendered, MailTriage::render({utf8}));
    EXPECT_NE(rendered.find("[긴급] " + std::to_string(utf8.priority) + "점 · 이영희 · 견적서 요청 (긴급)\n  요청하신 견적서를"),
              std::string::npos)
        << rendered;
}

TEST(MailCharsets, EveryDeclaredCharsetIsRead) {
    const struct {
        std::string words;
        std::string text;
    } cases[] = {
        {"=?euc-kr?b?sN/A+7ytIL/kw7sgKLHksd4p?=", "견적서 요청 (긴급)"},
        // EUC-KR has no code for 똠; Korean mail systems send it under the EUC-KR labels anyway.
        {"=?ks_c_5601-1987?B?" + Base64::encode(encodeText("똠방각하 공지", "windows-949")) + "?=", "똠방각하 공지"},
        {"=?EUC-KR?Q?" "=C3=D6=C1=BE" "?=", "최종"},
        {"=?iso-8859-1?q?Essai_accentu=E9?=", "Essai accentué"},
        {"[liste] =?ISO-8859-15?Q?=A4uro?=", "[liste] €uro"},
        {"=?windows-1251?B?" + Base64::encode(encodeText("Привет", "windows-1251")) + "?=", "Привет"},
        {"=?Shift_JIS?B?" + Base64::encode(encodeText("会議の件", "Shift_JIS")) + "?=", "会議の件"},
        {"=?ISO-2022-JP?B?" + Base64::encode(encodeText("こんにちは", "ISO-2022-JP")) + "?=", "こんにちは"},
        {"=?utf-8*ko?B?7JWI64WV?=", "안녕"},
        // An unknown label: the bytes are read as the file decoder detects them.
        {"=?x-unknown?B?" + Base64::encode(encodeText("안녕하세요 여러분", "windows-949")) + "?=", "안녕하세요 여러분"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailTriage::decodeWords(c.words), c.text) << c.words;

    const std::string list = "From: list@example.fr\nSubject: =?iso-8859-1?q?Essai_accentu=E9?=\nContent-Type: text/plain; "
                             "charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\nCaf=E9 cr=E8me br=FBl=E9e\n";
    const InboxMessage message = MailTriage::parseEML(list, 0);
    EXPECT_EQ(message.subject, "Essai accentué");
    EXPECT_EQ(message.body, "Café crème brûlée");
}

// Parts sent without a transfer encoding: 8-bit bytes and ISO-2022 escapes read in the declared
// charset; text that is already UTF-8 (a mail pasted by a client) is not read a second time.
TEST(MailCharsets, UnencodedBodiesReadInTheirCharset) {
    const struct {
        const char* name;
        std::string mail;
        std::string body;
    } cases[] = {
        {"8-bit EUC-KR",
         "From: a\nSubject: b\nContent-Type: text/plain; charset=\"ks_c_5601-1987\"\n"
         "Content-Transfer-Encoding: 8bit\n\n" +
             encodeText("스팸 아님", "windows-949"),
         "스팸 아님"},
        {"7-bit ISO-2022-JP",
         "From: a\nSubject: b\nContent-Type: text/plain;\n charset=iso-2022-jp\n\n" +
             encodeText("すみません。", "ISO-2022-JP"),
         "すみません。"},
        {"8-bit Shift_JIS part",
         "From: a\nSubject: b\nContent-Type: multipart/mixed; boundary=s\n\n--s\n"
         "Content-Type: text/plain; charset=Shift_JIS\n\n" +
             encodeText("テスト用", "Shift_JIS") + "\n--s--",
         "テスト用"},
        {"UTF-8 under a legacy label",
         "From: a\nSubject: b\nContent-Type: text/plain; charset=euc-kr\n\n이미 풀린 글", "이미 풀린 글"},
        {"raw 8-bit header", "From: " + encodeText("김민수", "windows-949") + " <k@x>\nSubject: b\n\nx", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailTriage::parseEML(c.mail, 0).body, c.body) << c.name;
    EXPECT_EQ(MailTriage::parseEML(cases[4].mail, 0).from, "김민수 <k@x>");
}

// An mbox whose messages use different charsets: each reads in its own, through the tool's file
// path as well, where a whole-file guess would have turned the UTF-8 messages into Windows-1252.
TEST(MailCharsets, MixedCharsetMboxFileReadsEachMessageInItsOwn) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const std::string mbox =
        "From a@x Thu Feb  5 09:00:00 2026\nFrom: a@x\nSubject: 회의 안내\n"
        "Content-Type: text/plain; charset=utf-8\n\n내일 회의실에서 봅시다.\n\n"
        "From b@x Thu Feb  5 09:00:00 2026\nFrom: b@x\nSubject: =?euc-kr?b?sN/A+7ytIL/kw7s=?=\n"
        "Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: 8bit\n\n" +
        encodeText("견적서를 보내 드립니다.", "windows-949") + "\n";
    const test::TempDir dir;
    const std::string file = dir.write("inbox.mbox", mbox);
    const InboxTriageTool tool;
    const MCPToolResult result =
        tool.call(*JSONValue::object({{"path", file}, {"format", "json"}}).objectValue());
    EXPECT_NE(result.content.find("회의 안내"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("견적서 요청"), std::string::npos) << result.content;
    EXPECT_NE(result.content.find("견적서를 보내 드립니다."), std::string::npos) << result.content;
}

// A subject of a megabyte: the digest's head line is cut with a marker, the reply stays small.
TEST(MailCharsets, DigestOfAHugeSubjectIsBounded) {
    std::string subject;
    while (subject.size() < (std::size_t{1} << 20)) subject += "=?UTF-8?B?7ZqM?= ";
    const InboxTriageTool tool;
    const MCPToolResult result = tool.call(
        *JSONValue::object({{"text", "From: a@x\nSubject: " + subject + "\nTo: b\n\nbody\n"}}).objectValue());
    EXPECT_LT(result.content.size(), std::size_t{64} << 10);
    EXPECT_NE(result.content.find("자 생략"), std::string::npos);
    EXPECT_TRUE(result.content.starts_with("받은 글 1개: 참고 1\n")) << result.content.substr(0, 100);
}

TEST(MailCharsets, BoundaryHoldingTheWordBoundaryIsParsed) {
    const std::string mail =
        "From: a@example.com\nSubject: x\nContent-Type: multipart/alternative; boundary=\"==Boundary_7f3a==\"\n\n"
        "--==Boundary_7f3a==\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: base64\n\n" +
        Base64::encode(encodeText("본문입니다", "windows-949")) +
        "\n--==Boundary_7f3a==\nContent-Type: text/html\n\n<p>html</p>\n--==Boundary_7f3a==--\n";
    EXPECT_EQ(MailTriage::parseEML(mail, 0).body, "본문입니다");
}

TEST(MailCharsets, PatchesQuotesAndSignaturesAreNotTheWritersWords) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const std::string head = "From: dev@example.org\nSubject: [PATCH] mm: fix refcount\nDate: Thu, 5 Feb 2026 09:00:00 +0900\n\n";
    const std::string patch =
        "Fix the refcount leak in the fault path.\n\nSigned-off-by: Dev <dev@example.org>\n---\n mm/memory.c | 2 +-\n\n"
        "diff --git a/mm/memory.c b/mm/memory.c\nindex 1..2 100644\n--- a/mm/memory.c\n+++ b/mm/memory.c\n"
        "@@ -1,3 +1,3 @@\n /* must be freed immediately, today at the latest */\n-\tput_page(page);\n"
        "+\tput_page(page); /* urgent: before 2/9 */\n";
    const TriageResult quiet = triageMail(head + patch);
    EXPECT_NE(quiet.category, "urgent");
    EXPECT_FALSE(quiet.deadline) << *quiet.deadline;

    const TriageResult quoted = triageMail(head + "Looks good to me.\n\n> Please review immediately, due 2/9.\n");
    EXPECT_NE(quoted.category, "urgent");
    EXPECT_FALSE(quoted.deadline) << *quoted.deadline;

    const TriageResult signed_ = triageMail(head + "Thanks for the report.\n-- \nUrgent matters: call by 2/9\n");
    EXPECT_NE(signed_.category, "urgent");
    EXPECT_FALSE(signed_.deadline) << *signed_.deadline;

    // The same words in the writer's own text still count.
    const TriageResult own = triageMail(head + "Please review immediately, due 2/9.\n");
    EXPECT_EQ(own.category, "urgent");
    EXPECT_EQ(own.deadline, "2026-02-09");
}

// A list digest and a patch series as mailing lists send them: neither is due.
TEST(MailCharsets, DigestsAndPatchSeriesHaveNoDeadline) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const std::string digest =
        "From: python-dev-request@python.org\nSubject: Python-Dev Digest, Vol 118, Issue 3\n"
        "Date: Thu, 5 Feb 2026 09:00:00 +0900\n\n"
        "Send Python-Dev mailing list submissions to\n\tpython-dev@python.org\n\n"
        "Today's Topics:\n\n   1. Re: PEP 999 (Guido)\n   2. Buildbot status (Victor)\n\n";
    EXPECT_FALSE(triageMail(digest).deadline) << *triageMail(digest).deadline;
    for (const char* subject : {"[PATCH 3/7] mm: fix refcount", "[PATCH v3 2/7] net: drop stale route",
                                "[RFC][PATCH 09/10] sched: split the lock"}) {
        const std::string mail = std::string("From: dev@example.org\nSubject: ") + subject +
                                 "\nDate: Thu, 5 Feb 2026 09:00:00 +0900\n\nThis moves the check earlier.\n";
        const TriageResult r = triageMail(mail);
        EXPECT_FALSE(r.deadline) << subject << " → " << *r.deadline;
    }
}

TEST(MailCharsets, ADeadlineNeedsADateInTheText) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const auto base = localNoon("2026-02-05");
    const struct {
        const char* text;
        std::optional<std::string> day;
    } cases[] = {
        {"The geode samples arrived.", std::nullopt},        // "eod" inside a word
        {"Our holidays start soon.", std::nullopt},          // "day" inside a word
        {"Tuesdays are quiet; mondays too.", std::nullopt},  // plural weekdays are no date
        {"Q2hYbWl0b2RheXg5ZW9k", std::nullopt},              // raw base64 letters
        {"Send it by EOD please.", "2026-02-05"},
        {"Due today.", "2026-02-05"},
        {"Friday까지 보내 주세요.", "2026-02-06"},
        // Patch series numbers are n of m, not days.
        {"[PATCH 3/7] mm: fix refcount", std::nullopt},
        {"Re: [PATCH v3 2/7] net: drop stale route", std::nullopt},
        {"[RFC][PATCH 09/10] sched: split the runqueue lock", std::nullopt},
        {"PATCH 4/5 follows", std::nullopt},
        {"[PATCH 3/7] due 2/9", "2026-02-09"},
        {"[회의 3/7] 안건", "2026-03-07"},
        {"Send the slides by 3/7", "2026-03-07"},
        // A digest's heading of the day is no limit; the day in a sentence still is.
        {"Today's Topics:\n\n   1. Re: build fails (Kim)\n", std::nullopt},
        {"오늘의 주요 소식\n1. 공지", std::nullopt},
        {"Today's meeting is cancelled, reply today.", "2026-02-05"},
        {"오늘의 할 일: 보고서 제출", "2026-02-05"},
    };
    for (const auto& c : cases) {
        const auto found = MailTriage::findDeadline(c.text, base, false);
        EXPECT_EQ(found ? std::optional(MailTriage::dayString(*found)) : std::nullopt, c.day) << c.text;
    }
}

}  // namespace
}  // namespace yelto
