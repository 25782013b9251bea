#include <gtest/gtest.h>

#include <random>

#include "productivity/mail_triage.h"
#include "support/scoped_time_zone.h"
#include "text/html_blocks.h"
#include "text/regex.h"

namespace yelto {
namespace {

using MailTriage::parse;

JSONValue json(std::string_view text) { return *parseJSON(text); }

std::vector<std::string> ids(const std::vector<InboxMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.id);
    return out;
}

std::int64_t unix(std::string_view iso) { return ISOTime::parse(iso)->seconds; }

TEST(MailInput, MessageObjects) {
    const JSONValue list = json(R"([
        {"body":"hello","id":7},
        5,
        {"text":"second","id":"","channel":""},
        {"body":"","text":"ignored"},
        {"title":"only a title"},
        {"subject":"kept","title":"t","date":12,"from":3,"sender":"bob"},
        {"content":"c","id":"x9","channel":"chat","date":"2025-01-06T09:00:00Z","to":"me"}
    ])");
    const auto messages = MailTriage::messages(*list.arrayValue());
    EXPECT_EQ(ids(messages), (std::vector<std::string>{"1", "3", "6", "x9"}));
    EXPECT_EQ(messages[1].body, "second");
    EXPECT_EQ(messages[1].channel, "mail");
    EXPECT_EQ(messages[2].subject, "kept");
    EXPECT_EQ(messages[2].body, "");
    EXPECT_EQ(messages[2].from, "bob");
    EXPECT_FALSE(messages[2].date);
    EXPECT_EQ(messages[3].channel, "chat");
    EXPECT_EQ(messages[3].to, "me");
    EXPECT_EQ(messages[3].date->seconds, unix("2025-01-06T09:00:00Z"));
}

TEST(MailInput, ChatLogs) {
    const auto a = MailTriage::parseChat(
        "dropped line\n[민수] [오전 9:05] 안녕\n[민수] [오전 9:06] 회의 언제?\n  \n계속되는 줄\n[지영] [9:10] 3시요\n"
        "2024. 5. 3. 오후 2:15, 철수 : 좋아요\n9:05 영희: 네\n[10:00] 영희： 알겠어요\nhttp: not a sender\n"
        "name:nospace");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].from, "민수");
    EXPECT_EQ(a[0].body, "안녕\n회의 언제?\n계속되는 줄");
    EXPECT_EQ(a[0].channel, "chat");
    EXPECT_EQ(a[1].id, "2");
    EXPECT_EQ(a[1].body, "3시요");
    EXPECT_EQ(a[2].from, "철수");
    EXPECT_EQ(a[3].from, "영희");
    EXPECT_EQ(a[3].body, "네\n알겠어요\nhttp: not a sender\nname:nospace");
    EXPECT_TRUE(MailTriage::parseChat("no message here").empty());
}

TEST(MailInput, Dates) {
    const test::ScopedTimeZone zone("Asia/Seoul");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Mon, 6 Jan 2025 09:00:00 +0900 (KST)", "2025-01-06T00:00:00Z"},
        {"  Mon, 6 Jan 2025 09:00:00 +0900", "2025-01-06T00:00:00Z"},
        {"6 Jan 2025 09:00:00 -0500", "2025-01-06T14:00:00Z"},
        {"Mon, 6 Jan 2025 09:00 +0000", "2025-01-06T09:00:00Z"},
        {"2025-01-06T09:00:00Z", "2025-01-06T09:00:00Z"},
        {"2025-01-06T09:00:00+09:00", "2025-01-06T00:00:00Z"},
        {"2025-01-06", "2025-01-05T15:00:00Z"},
        {"2025-01-06 09:30", "2025-01-06T00:30:00Z"},
        {"2025-01-06 09:30:15", "2025-01-06T00:30:15Z"},
        // Obsolete forms old mail carries: a two- or three-digit year, a zone name, a long comment.
        {"Mon, 6 Jan 25 09:00:00 +0900", "2025-01-06T00:00:00Z"},
        {"Thu, 6 Jan 99 09:00:00 +0000", "1999-01-06T09:00:00Z"},
        {"6 Jan 105 09:00:00 +0000", "2005-01-06T09:00:00Z"},
        {"Mon, 6 Jan 2025 09:00:00 EST", "2025-01-06T14:00:00Z"},
        {"Mon, 6 Jan 2025 09:00:00 PDT", "2025-01-06T16:00:00Z"},
        {"Mon, 6 Jan 2025 09:00:00 +0000 (Coordinated Universal Time)", "2025-01-06T09:00:00Z"},
        {"2025-01-06T09:00:00", std::nullopt},
        {"2025-01-06T09:00:00.5Z", std::nullopt},
        {"2025-02-30", std::nullopt},
        {"2025-01-06 trailing", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = MailTriage::parseDate(text);
        if (!expected) {
            EXPECT_FALSE(got) << text;
        } else {
            ASSERT_TRUE(got) << text;
            EXPECT_EQ(got->seconds, unix(*expected)) << text;
        }
    }
    const test::ScopedTimeZone york("America/New_York");
    EXPECT_EQ(MailTriage::parseDate("2025-01-06")->seconds, unix("2025-01-06T05:00:00Z"));
}

TEST(MailInput, DisplayNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"김민수\" <minsu@example.com>", "김민수"}, {"minsu@example.com", "minsu"},
        {"<minsu@example.com>", ""},               {"", ""},
        {" 'Kim' ", "Kim"},                         {"@@a@b", "a"},
        {"\t Kim", "\t Kim"},
    };
    for (const auto& [from, name] : cases) EXPECT_EQ(MailTriage::displayName(from), name) << from;
}

TEST(MailInput, DetectsTheKindOfInput) {
    EXPECT_TRUE(parse("[]").empty());
    EXPECT_EQ(parse(R"(  [{"body":"x"}] )").at(0).body, "x");
    const auto chat = parse("[민수] [9:05] 안녕\n[지영] [9:06] 네");
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_EQ(chat[0].channel, "chat");
    const auto one = parse("[민수] [9:05] 안녕");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].channel, "mail");
    EXPECT_EQ(one[0].body, "[민수] [9:05] 안녕");
    EXPECT_TRUE(MailTriage::looksLikeEML("From: a\nSubject: b\n\nbody"));
    EXPECT_FALSE(MailTriage::looksLikeEML("From: a\nX: b\n\nbody"));
    EXPECT_FALSE(MailTriage::looksLikeEML("From:a\nSubject: b"));
    const auto plain = parse("From: a\n\nhello\r\n");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].id, "1");
    EXPECT_EQ(plain[0].body, "From: a\n\nhello\n");
    EXPECT_TRUE(parse("From a\nFrom b").empty());
}

TEST(MailInput, MboxSplitsAtFromLines) {
    const std::string mbox =
        "From a@x Mon Jan  6 09:00:00 2025\nFrom: A <a@x>\nSubject: one\nMessage-ID: <m1@x>\n\nline\n>From the start\n"
        "From b@x Mon Jan  6 09:00:00 2025\nFrom: B\nSubject: two\n\nsecond\n"
        "From c@x Mon Jan  6 09:00:00 2025\nSubject: three\n\nthird";
    const auto messages = parse(mbox);
    EXPECT_EQ(ids(messages), (std::vector<std::string>{"<m1@x>", "2", "3"}));
    EXPECT_EQ(messages[0].body, "line\nFrom the start");
    EXPECT_EQ(messages[0].from, "A <a@x>");
    EXPECT_EQ(messages[1].body, "second");
    // CR LF line ends read the same.
    std::string crlf;
    for (char c : mbox) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(parse(crlf), messages);

    // A body line an mbox writer left unescaped has no time and year: it stays in its message.
    const auto prose = parse(
        "From MAILER-DAEMON Sun Aug  7 11:40:37 2022 extra info\nFrom: foo\nSubject: s\n\nHello\n\n"
        "From time to time\nFrom 9:00 on\n");
    ASSERT_EQ(prose.size(), 1u);
    EXPECT_EQ(prose[0].body, "Hello\n\nFrom time to time\nFrom 9:00 on");
}

TEST(MailInput, MailHeadersAndBodies) {
    const InboxMessage folded = MailTriage::parseEML(
        "Subject: first\nSubject: long\n\tsubject  \nX-None\nFrom: =?UTF-8?B?6rmA66+87IiY?= =?UTF-8?B?IOuLmA==?= <k@x>\n"
        "Date: Mon, 6 Jan 2025 09:00:00 +0900\n\n\n  body  \n\n",
        4);
    EXPECT_EQ(folded.subject, "long subject");
    EXPECT_EQ(folded.from, "김민수 님 <k@x>");
    EXPECT_EQ(folded.id, "5");
    EXPECT_EQ(folded.body, "body");
    EXPECT_EQ(folded.date->seconds, unix("2025-01-06T00:00:00Z"));

    struct Case {
        std::string name, mail, body;
    };
    const std::vector<Case> cases = {
        {"base64", "Content-Transfer-Encoding: BASE64\n\n7JWI64WV\nIQ==", "안녕!"},
        {"broken base64", "Content-Transfer-Encoding: base64\n\n7JWI64W", "7JWI64W"},
        // No charset declared: the bytes read as the file decoder detects them (0xFF is Windows-1252 ÿ).
        {"base64 of bad UTF-8", "Content-Transfer-Encoding: base64\n\n/w==", "ÿ"},
        {"parameter after base64", "Content-Transfer-Encoding: base64; x\n\n7JWI64WV", "7JWI64WV"},
        {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\nA=3DB=\nC =E2=82=AC", "A=BC €"},
        {"html", "Content-Type: text/html\n\n<p>A &amp; B</p><script>x</script>", "A & B"},
        {"alternative",
         "Content-Type: multipart/alternative; boundary=\"AbC\"\n\npre\n--AbC\nContent-Type: text/html\n\n<b>h</b>\n"
         "--AbC\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n7JWI64WV\n--AbC--\n",
         "안녕"},
        {"html part only",
         "Content-Type: multipart/alternative; BOUNDARY=b1\n\n--b1\nContent-Type: text/html\n"
         "Content-Transfer-Encoding: quoted-printable\n\n<p>x=3D1</p><br/>y\n--b1--",
         "x=1\n\ny"},
        // A mail with an attachment, as mail programs send it: the text sits in a nested alternative.
        {"nested alternative in mixed",
         "Content-Type: multipart/mixed; boundary=outer\n\n--outer\nContent-Type: multipart/alternative; boundary=in\n\n"
         "--in\nContent-Type: text/plain\n\ndeep\n--in--\n--outer\nContent-Type: application/pdf\n"
         "Content-Transfer-Encoding: base64\n\nJVBERi0=\n--outer--",
         "deep"},
        // A bounce: the first part has no headers (text/plain by default); the returned mail is not its text.
        {"part without headers, preamble and enclosed message",
         "Content-Type: multipart/report; boundary=\"r\"\n\nThis is a MIME message.\n\nSecond preamble line.\n"
         "--r\n\nDelivery failed.\n--r\nContent-Type: message/rfc822\n\nFrom: x\nSubject: y\n\nold text\n"
         "--r--\nepilogue\n\ntext",
         "Delivery failed."},
        {"attached text file is not the message",
         "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain; name=log.txt\n"
         "Content-Disposition: attachment; filename=log.txt\n\nERROR 42\n"
         "--m\nContent-Type: text/html\n\n<p>See log</p>\n--m--",
         "See log"},
        // "--b" only opens a part at a line start and followed by the line's end or "--".
        {"boundary lookalikes do not split",
         "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
         "keep --b here\n--b-not\nstill text\n--b--",
         "keep --b here\n--b-not\nstill text"},
        {"only an image part leaves no text",
         "Content-Type: multipart/alternative; boundary=\"i\"\n\n--i\nContent-Type: image/jpeg\n"
         "Content-Transfer-Encoding: binary\n\n\xFF\xD8\xFF\n--i--",
         ""},
        {"boundary never used keeps the body", "Content-Type: multipart/mixed; boundary=zz\n\njust text",
         "just text"},
        {"lone archive attachment",
         "Content-Type: application/x-gzip; name=a.gz\nContent-Transfer-Encoding: base64\n\nH4sIAOHBmD8AA4vM",
         ""},
        {"multipart skips transfer decoding",
         "Content-Type: multipart/mixed; boundary=q\nContent-Transfer-Encoding: base64\n\n7JWI64WV", "7JWI64WV"},
    };
    for (const Case& c : cases) EXPECT_EQ(MailTriage::parseEML(c.mail, 0).body, c.body) << c.name;
}

TEST(MailInput, QuotedPrintableAndEncodedWords) {
    const std::vector<std::pair<std::string, std::string>> qp = {
        {"a=\nb", "ab"}, {"=3d=3D", "=="}, {"=ZZ=4", "=ZZ=4"}, {"=E2=82=AC", "€"}, {"=FF", "\xEF\xBF\xBD"}, {"=", "="},
    };
    for (const auto& [in, out] : qp) EXPECT_EQ(MailTriage::decodeQP(in), out) << in;
    const std::vector<std::pair<std::string, std::string>> words = {
        {"plain", "plain"},
        {"=?UTF-8?B?7JWI?= =?UTF-8?B?64WV?=", "안녕"},
        {"=?UTF-8?B?7JWI?=\n\t=?UTF-8?b?64WV?= x", "안녕 x"},
        {"=?UTF-8?B?7JW?= ok", "=?UTF-8?B?7JW?= ok"},
        {"=?utf-8?Q?a_b=20c=E2=82=AC?=", "a b c€"},
        {"Re: =?x?q?=ED=95=9C?=!", "Re: 한!"},
    };
    for (const auto& [in, out] : words) EXPECT_EQ(MailTriage::decodeWords(in), out) << in;
}

TEST(MailInput, StripHTML) {
    EXPECT_EQ(MailTriage::stripHTML("<p>A &amp; B</p><script>x</script>"), "A & B\n");
    // References are decoded once: "&amp;lt;" is the text "&lt;"; numeric ones as HTML mail writes
    // apostrophes and quotes.
    EXPECT_EQ(MailTriage::stripHTML("a<BR >b<br/>c</DIV>&amp;lt;&nbsp;<>&gt;"), "a\nb\nc\n&lt; <>>");
    EXPECT_EQ(MailTriage::stripHTML("<p>Don&#39;t miss &#x201C;Sale&#x201D; &quot;now&quot;</p>"),
              "Don't miss \u201CSale\u201D \"now\"\n");
    EXPECT_EQ(MailTriage::stripHTML("<StYlE a>x</style >y</STYLE>z"), "z");
}

// The scanners agree with the patterns they replace on a random corpus.
TEST(MailInput, StripHTMLAgreesWithItsPatterns) {
    const Regex blocks(R"((?is)<(script|style)[^>]*>.*?</\1>)");
    const Regex breaks(R"((?i)<br\s*/?>|</p>|</div>)");
    const Regex tags(R"(<[^>]+>)");
    const std::vector<std::string> pieces = {"<", ">", "<script", "<SCRIPT", "</script>", "</Script>", "<style",
                                             "</style>", "</style >", "<br", "<BR", "/", " ", "\n", "</p>", "</DIV>",
                                             "a", "가", "&amp;", "&lt;", "s", "x>"};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) html += pieces[random() % pieces.size()];
        std::string expected = blocks.replaceAll(RegexSubject(html), "").value();
        ASSERT_EQ(HTMLBlocks::withoutScripts(html), expected) << html;
        expected = breaks.replaceAll(RegexSubject(expected), "\n").value();
        expected = tags.replaceAll(RegexSubject(expected), "").value();
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
            for (std::size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
                expected.replace(at, from.size(), to);
        }
        ASSERT_EQ(MailTriage::stripHTML(html), expected) << html;
    }
}

TEST(MailInput, HostileInputs) {
    std::string scripts;
    for (int i = 0; i < 16000; ++i) scripts += "<script>x";
    EXPECT_EQ(MailTriage::stripHTML(scripts), std::string(16000, 'x'));
    EXPECT_EQ(MailTriage::stripHTML(std::string(20000, '<')), std::string(20000, '<'));
    const std::string brackets(20000, '[');
    EXPECT_EQ(parse(brackets).at(0).body, brackets);
    std::string words;
    while (words.size() < 56 * 1024) words += "가는 ";
    EXPECT_EQ(parse(words).size(), 1u);

    // Multiparts nested ten thousand deep: reading stops at a fixed depth instead of the stack's end.
    std::string nested = "From: a\nSubject: deep\nContent-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 0; i < 10000; ++i)
        nested += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" +
                  std::to_string(i + 1) + "\n\n";
    EXPECT_EQ(parse(nested).at(0).body, "");
    // Ten thousand parts in one level: the first text part is the body.
    std::string wide = "From: a\nSubject: wide\nContent-Type: multipart/mixed; boundary=w\n\n";
    for (int i = 0; i < 10000; ++i) wide += "--w\nContent-Type: image/png\n\nx\n";
    wide += "--w\nContent-Type: text/plain\n\nfound\n--w--\n";
    EXPECT_EQ(parse(wide).at(0).body, "found");
}

}  // namespace
}  // namespace yelto
