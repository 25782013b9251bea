#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "privacy/pseudonym_tools.h"
#include "privacy/pseudonym_vault.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue::Object(members);
}

struct Tools {
    ToolList list;
    explicit Tools(std::shared_ptr<const NameDetector> names = nullptr)
        : list(pseudonymTools(std::move(names))) {}
    MCPToolResult pseudonymize(const JSONValue::Object& a) const { return list.at(0)->call(a); }
    MCPToolResult restore(const JSONValue::Object& a) const { return list.at(1)->call(a); }
};

std::string sessionOf(const MCPToolResult& r) {
    std::smatch m;
    const std::regex id("^session: (ps-[0-9a-f]{8}) ");
    return std::regex_search(r.content, m, id) ? m[1].str() : "";
}

TEST(PseudonymTools, PseudonymizeThenRestoreThroughTheSameToolList) {
    const Tools tools;
    ASSERT_EQ(tools.list.size(), 2u);
    EXPECT_EQ(tools.list[0]->definition().name, "pseudonymize");
    EXPECT_EQ(tools.list[1]->definition().name, "restore");

    const MCPToolResult p = tools.pseudonymize(args({{"text", "홍길동 과장 010-1234-5678"}}));
    EXPECT_FALSE(p.isError);
    const std::string session = sessionOf(p);
    ASSERT_FALSE(session.empty()) << p.content;
    EXPECT_EQ(p.content, "session: " + session +
                             " · 가림 2곳 ([[NAME_1]]×1, [[PHONE_1]]×1)\n[[NAME_1]] 과장 [[PHONE_1]]");
    EXPECT_EQ(p.content.find("홍길동"), std::string::npos);
    EXPECT_EQ(p.content.find("010-1234"), std::string::npos);

    const MCPToolResult r =
        tools.restore(args({{"text", "[[NAME_1]]님께 [[PHONE_1]]로 연락드렸습니다."}, {"session", session}}));
    EXPECT_EQ(r.content, "홍길동님께 010-1234-5678로 연락드렸습니다.");
    EXPECT_FALSE(r.structured.has_value());

    // Another tool list has its own vault.
    const Tools other;
    try {
        other.restore(args({{"text", "[[NAME_1]]"}, {"session", session}}));
        FAIL() << "restore through another list must fail";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_EQ(e.message(), "가명 세션이 없습니다(만료됐거나 다른 서버): " + session);
    }
}

TEST(PseudonymTools, JSONFormsCarryKindsButNoValues) {
    const Tools tools;
    const MCPToolResult p =
        tools.pseudonymize(args({{"text", "kim@example.com, kim@example.com, 900101-1234567"},
                                 {"session", "s1"},
                                 {"format", "json"}}));
    ASSERT_TRUE(p.structured.has_value());
    const JSONValue& j = *p.structured;
    EXPECT_EQ(*j.get("text")->stringValue(), "[[EMAIL_1]], [[EMAIL_1]], [[RRN_1]]");
    EXPECT_EQ(*j.get("session")->stringValue(), "s1");
    EXPECT_EQ(*j.get("replaced")->numberValue(), 3);
    const JSONValue expected = JSONValue::array({
        JSONValue::object({{"kind", "email"}, {"placeholder", "[[EMAIL_1]]"}, {"count", 2}}),
        JSONValue::object({{"kind", "rrn"}, {"placeholder", "[[RRN_1]]"}, {"count", 1}}),
    });
    EXPECT_EQ(*j.get("pseudonyms"), expected);
    EXPECT_EQ(p.content, Output::json(j));
    EXPECT_EQ(p.content.find("kim@"), std::string::npos);

    const MCPToolResult r =
        tools.restore(args({{"text", "[[EMAIL_1]] [[CARD_9]]"}, {"session", "s1"}, {"format", "json"}}));
    ASSERT_TRUE(r.structured.has_value());
    EXPECT_EQ(*r.structured, JSONValue::object({{"text", "kim@example.com [[CARD_9]]"},
                                                {"restored", 1},
                                                {"unknown", JSONValue::array({"[[CARD_9]]"})}}));
}

TEST(PseudonymTools, EmptyTextStillMakesASession) {
    const Tools tools;
    const MCPToolResult p = tools.pseudonymize(args({{"text", ""}}));
    const std::string session = sessionOf(p);
    ASSERT_FALSE(session.empty()) << p.content;
    EXPECT_EQ(p.content, "session: " + session + " · 가림 0곳\n");
    EXPECT_EQ(tools.restore(args({{"text", "nothing here"}, {"session", session}})).content, "nothing here");
}

TEST(PseudonymTools, ArgumentsAndTheirErrors) {
    const Tools tools;
    auto usage = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
            return e.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(usage([&] {
                  tools.pseudonymize(args({{"text", "x"}, {"kinds", JSONValue::array({"email", "Email"})}}));
              }),
              "모르는 kinds입니다: Email");
    EXPECT_EQ(usage([&] { tools.pseudonymize(args({})); }), "text 또는 path가 필요합니다.");
    EXPECT_EQ(usage([&] { tools.restore(args({{"session", "s"}})); }), "text와 session이 필요합니다.");
    EXPECT_EQ(usage([&] { tools.restore(args({{"text", "t"}})); }), "text와 session이 필요합니다.");
    EXPECT_EQ(usage([&] {
                  tools.pseudonymize(args({{"text", "x"}, {"session", 5}}));
              }),
              "session은 문자열이어야 합니다.");

    const std::string text = "홍길동 과장 010-1234-5678 kim@example.com 박서준";
    // Only e-mail: names, phones and the caller's names stay.
    EXPECT_EQ(
        tools.pseudonymize(args({{"text", text}, {"kinds", "email"}, {"names", "박서준"}, {"session", "k"}}))
            .content,
        "session: k · 가림 1곳 ([[EMAIL_1]]×1)\n홍길동 과장 010-1234-5678 [[EMAIL_1]] 박서준");
    // A single string counts as a list of one; name lets the caller's names in.
    EXPECT_EQ(
        tools
            .pseudonymize(args({{"text", text},
                                {"kinds", JSONValue::array({"name"})},
                                {"names", "박서준"},
                                {"session", "k2"}}))
            .content,
        "session: k2 · 가림 2곳 ([[NAME_1]]×1, [[NAME_2]]×1)\n[[NAME_1]] 과장 010-1234-5678 kim@example.com "
        "[[NAME_2]]");
    // An empty list replaces nothing.
    EXPECT_EQ(
        tools.pseudonymize(args({{"text", text}, {"kinds", JSONValue::array()}, {"session", "k3"}})).content,
        "session: k3 · 가림 0곳\n" + text);
}

TEST(PseudonymTools, RepliesAreBounded) {
    const Tools tools;
    // One huge line: cut in its middle, in the text and in the JSON form.
    const std::string huge = "홍길동 과장 " + std::string(4 << 20, 'x') + " 끝";
    const MCPToolResult p = tools.pseudonymize(args({{"text", huge}}));
    EXPECT_LT(p.content.size(), std::size_t{32} << 10);
    EXPECT_NE(p.content.find("[[NAME_1]] 과장 xxx"), std::string::npos) << p.content.substr(0, 200);
    EXPECT_TRUE(p.content.ends_with("xxx 끝"));
    EXPECT_NE(p.content.find("자 생략 … "), std::string::npos);
    const MCPToolResult j = tools.pseudonymize(args({{"text", huge}, {"format", "json"}}));
    EXPECT_LT(j.content.size(), std::size_t{32} << 10);

    // Many lines: whole lines up to the cap, then a line that says how many were left out.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "줄 " + std::to_string(i) + "\n";
    const MCPToolResult m = tools.pseudonymize(args({{"text", many}}));
    EXPECT_LE(m.content.size(), (std::size_t{1} << 20) + 256);
    EXPECT_NE(m.content.find("\n줄 0\n줄 1\n"), std::string::npos);
    EXPECT_NE(m.content.find("줄 생략 (최대 1048576바이트)"), std::string::npos);
}

// A 93 MB file took 50 s and 780 MB before failing at the session cap; 250 MB peaked at 1.25 GB.
TEST(PseudonymTools, InputsPast32MiBAreRefusedBeforeTheScan) {
    const test::TempDir dir;
    const std::string big = dir.file("big.txt");
    test::makeSparseFile(big, std::uint64_t{250} << 20);
    const Tools tools;
    const std::string tooLong = "가릴 글이 너무 깁니다(최대 32MiB). 나눠서 보내세요.";
    for (const JSONValue::Object& a : {args({{"path", big}}), args({{"text", std::string((32u << 20) + 1, 'a')}})})
        EXPECT_EQ(test::errorOf([&] { tools.pseudonymize(a); }).message(), tooLong);
}

TEST(PseudonymTools, ReadsAFile) {
    const test::TempDir dir;
    const std::string path = dir.write("note.txt", "연락처 010-9876-5432\n");
    const Tools tools;
    const MCPToolResult p = tools.pseudonymize(args({{"path", path}, {"session", "f"}}));
    EXPECT_EQ(p.content, "session: f · 가림 1곳 ([[PHONE_1]]×1)\n연락처 [[PHONE_1]]\n");
}

TEST(PseudonymVault, SameValueSamePlaceholderAcrossCalls) {
    PseudonymVault vault(86400);
    const auto a =
        vault.pseudonymize("010-1111-2222 그리고 010-1111-2222", std::string("s"), {}, std::nullopt, nullptr);
    EXPECT_EQ(a.text, "[[PHONE_1]] 그리고 [[PHONE_1]]");
    EXPECT_EQ(a.replaced, 2);
    const auto b =
        vault.pseudonymize("010-3333-4444, 010-1111-2222", std::string("s"), {}, std::nullopt, nullptr);
    EXPECT_EQ(b.text, "[[PHONE_2]], [[PHONE_1]]");
    // The map is keyed by the exact text: the same digits written otherwise are another value.
    const auto c = vault.pseudonymize("01011112222", std::string("s"), {}, std::nullopt, nullptr);
    EXPECT_EQ(c.text, "[[PHONE_3]]");
    // A caller-chosen session that does not exist simply starts, the empty name included.
    const auto d = vault.pseudonymize("010-1111-2222", std::string(""), {}, std::nullopt, nullptr);
    EXPECT_EQ(d.session, "");
    EXPECT_EQ(d.text, "[[PHONE_1]]");
}

TEST(PseudonymVault, RestoreFindsLenientPlaceholdersAndListsUnknownOnesOnce) {
    PseudonymVault vault(86400);
    vault.pseudonymize("고객명: 홍길동", std::string("s"), {}, std::nullopt, nullptr);
    const RestoreResult r = vault.restore(
        "NAME_1 / [NAME_1] / [[NAME_1]] / [[NAME_1] / [[NAME_01]] / [[name_1]] / [[NAME_7]] [[NAME_7]] / "
        "xNAME_1",
        "s");
    EXPECT_EQ(
        r.text,
        "홍길동 / 홍길동 / 홍길동 / 홍길동 / [[NAME_01]] / [[name_1]] / [[NAME_7]] [[NAME_7]] / xNAME_1");
    EXPECT_EQ(r.restored, 4);
    EXPECT_EQ(r.unknown, (std::vector<std::string>{"[[NAME_01]]", "[[NAME_7]]"}));
}

// Restoring the pseudonymised text gives back the input byte for byte.
TEST(PseudonymVault, RestoreOfThePseudonymisedTextIsTheInput) {
    const std::string nfd = "\u1100\u1175\u11B7\u1106\u1175\u11AB\u110C\u116E\u11AB";  // 김민준
    struct Case {
        const char* why;
        std::string text;
        std::vector<std::string> names;
        std::string pseudonymised;
    };
    const std::vector<Case> cases = {
        {"placeholder-like words already in the input keep their numbers out of use",
         "IP_1 = 10.0.0.1, NAME_1: 고객명: 홍길동, [[PHONE_1]] 010-1234-5678",
         {},
         "IP_1 = [[IP_2]], NAME_1: 고객명: [[NAME_2]], [[PHONE_1]] [[PHONE_2]]"},
        {"a name written decomposed comes back decomposed",
         "담당 " + nfd + ", 또 김민준",
         {"김민준"},
         "담당 [[NAME_1]], 또 [[NAME_2]]"},
        {"a placeholder cut short in the input", "[[NAME_1 홍길동 과장", {}, "[[NAME_1 [[NAME_2]] 과장"},
        {"words that become placeholders once the value beside them is replaced",
         "계좌: 국민은행 123456-78-901234NAME_1, xPHONE_7 고객명: 홍길동NAME_12 010-1234-5678",
         {},
         "계좌: 국민은행 [[ACCOUNT_1]]NAME_1, xPHONE_7 고객명: [[NAME_2]]NAME_12 [[PHONE_1]]"},
    };
    for (const Case& c : cases) {
        PseudonymVault vault(86400);
        const PseudonymizeResult p = vault.pseudonymize(c.text, std::string("s"), c.names, std::nullopt,
                                                        nullptr, PlaceholderNumbers::pastWritten);
        EXPECT_EQ(p.text, c.pseudonymised) << c.why;
        EXPECT_EQ(vault.restore(p.text, "s").text, c.text) << c.why;
    }
    // In order, the numbers take no notice of the text.
    PseudonymVault vault(86400);
    EXPECT_EQ(
        vault.pseudonymize("[[PHONE_1]] 010-1234-5678", std::string("s"), {}, std::nullopt, nullptr).text,
        "[[PHONE_1]] [[PHONE_1]]");
}

// The tool's answers restore to the text sent, whatever placeholder-like words it holds.
TEST(PseudonymTools, RestoreOfAnAnswerGivesBackTheTextSent) {
    const Tools tools;
    const std::string text = "IP_1 = 10.0.0.1, 고객명: 홍길동NAME_1";
    const MCPToolResult p = tools.pseudonymize(args({{"text", text}, {"format", "json"}}));
    ASSERT_TRUE(p.structured.has_value());
    const JSONValue& s = *p.structured;
    const MCPToolResult r = tools.restore(args({{"text", *s.get("text")->stringValue()},
                                                {"session", *s.get("session")->stringValue()},
                                                {"format", "json"}}));
    ASSERT_TRUE(r.structured.has_value());
    EXPECT_EQ(*r.structured->get("text")->stringValue(), text);
}

TEST(PseudonymVault, SummariesFollowPlainStringOrder) {
    PseudonymVault vault(86400);
    std::vector<std::string> names;
    std::string text;
    for (int i = 0; i < 12; ++i) {
        names.push_back("Name" + std::string(1, static_cast<char>('A' + i)));
        text += names.back() + " ";
    }
    text += "a@example.com";
    const auto result = vault.pseudonymize(text, std::nullopt, names, std::nullopt, nullptr);
    std::vector<std::string> order;
    for (const auto& s : result.pseudonyms) order.push_back(s.placeholder);
    EXPECT_EQ(order,
              (std::vector<std::string>{"[[EMAIL_1]]", "[[NAME_10]]", "[[NAME_11]]", "[[NAME_12]]",
                                        "[[NAME_1]]", "[[NAME_2]]", "[[NAME_3]]", "[[NAME_4]]", "[[NAME_5]]",
                                        "[[NAME_6]]", "[[NAME_7]]", "[[NAME_8]]", "[[NAME_9]]"}));
    EXPECT_EQ(result.pseudonyms[0].kind, "email");
    EXPECT_EQ(result.pseudonyms[1].kind, "name");
}

TEST(PseudonymVault, IdleSessionsExpireAndUseKeepsThemAlive) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
    PseudonymVault vault(100, [&] { return now; });
    vault.pseudonymize("kim@example.com", std::string("s"), {}, std::nullopt, nullptr);
    now += std::chrono::seconds(99);
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s").text, "kim@example.com");  // refreshes the session
    now += std::chrono::seconds(99);
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s").text, "kim@example.com");
    now += std::chrono::seconds(100);
    EXPECT_THROW(vault.restore("[[EMAIL_1]]", "s"), YeltoError);
    // An expired session name starts over.
    EXPECT_EQ(vault.pseudonymize("lee@example.com", std::string("s"), {}, std::nullopt, nullptr).text,
              "[[EMAIL_1]]");
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s").text, "lee@example.com");
    vault.forget("s");
    vault.forget("never there");
    EXPECT_THROW(vault.restore("x", "s"), YeltoError);
}

class ScriptedNames final : public NameDetector {
public:
    explicit ScriptedNames(std::vector<std::string> words) : words_(std::move(words)) {}
    std::vector<TextRange> personNames(std::string_view text) const override {
        ++calls;
        std::vector<TextRange> out;
        for (const std::string& w : words_) {
            const std::size_t at = text.find(w);
            if (at != std::string_view::npos) out.push_back({at, at + w.size()});
        }
        out.push_back({5, 2});                 // reversed: ignored
        out.push_back({0, text.size() + 10});  // past the end: ignored
        return out;
    }
    mutable std::atomic<int> calls{0};

private:
    std::vector<std::string> words_;
};

TEST(PseudonymVault, DetectorNamesJoinWhereNothingElseWasFound) {
    PseudonymVault vault(86400);
    // "소연" is new; "김" has one character; "kim" lies inside an e-mail address.
    const ScriptedNames detector({"소연", "김", "kim"});
    const auto r =
        vault.pseudonymize("소연 씨와 김 kim@example.com", std::nullopt, {}, std::nullopt, &detector);
    EXPECT_EQ(r.text, "[[NAME_1]] 씨와 김 [[EMAIL_1]]");
    EXPECT_EQ(detector.calls, 1);
    // Without name among the kinds the detector is not asked.
    vault.pseudonymize("소연", std::nullopt, {}, PIIKindSet{PIIKind::email}, &detector);
    EXPECT_EQ(detector.calls, 1);
}

TEST(PseudonymVault, ParallelCallsOnOneSessionNeverShareANumber) {
    PseudonymVault vault(86400);
    std::vector<std::thread> threads;
    std::vector<std::string> texts(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::string in;
            for (int i = 0; i < 10; ++i)
                in += "010-" + std::to_string(1000 + t) + "-" + std::to_string(1000 + i) + " ";
            texts[t] = vault.pseudonymize(in, std::string("shared"), {}, std::nullopt, nullptr).text;
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> placeholders;
    for (const auto& t : texts) {
        std::regex p("\\[\\[PHONE_\\d+\\]\\]");
        for (auto it = std::sregex_iterator(t.begin(), t.end(), p); it != std::sregex_iterator(); ++it)
            placeholders.insert(it->str());
    }
    EXPECT_EQ(placeholders.size(), 80u);
    EXPECT_TRUE(placeholders.contains("[[PHONE_80]]"));
}

// A text of n distinct e-mail addresses, numbered from first.
std::string emails(int first, int n) {
    std::string text;
    for (int i = first; i < first + n; ++i) text += "u" + std::to_string(i) + "@example.com ";
    return text;
}

void expectGone(PseudonymVault& vault, const std::string& session) {
    try {
        vault.restore("[[EMAIL_1]]", session);
        ADD_FAILURE() << session << " should have been dropped";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_EQ(e.message(), "가명 세션이 없습니다(만료됐거나 다른 서버): " + session);
    }
}

TEST(PseudonymVault, AFullVaultDropsTheLeastRecentlyUsedSession) {
    PseudonymVault vault(86400);
    const std::size_t max = PseudonymVaultLimits::kSessions;
    for (std::size_t i = 0; i < max; ++i)
        vault.pseudonymize(emails(0, 1), "s" + std::to_string(i), {}, std::nullopt, nullptr);
    EXPECT_EQ(vault.sessionCount(), max);
    // A restore is a use: s0 is now more recent than s1.
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s0").text, "u0@example.com");
    vault.pseudonymize(emails(0, 1), std::string("new"), {}, std::nullopt, nullptr);
    vault.pseudonymize(emails(0, 1), std::nullopt, {}, std::nullopt, nullptr);
    EXPECT_EQ(vault.sessionCount(), max);
    expectGone(vault, "s1");
    expectGone(vault, "s2");
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s0").text, "u0@example.com");
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s3").text, "u0@example.com");
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "new").text, "u0@example.com");
    // A pseudonymize on a held session is a use too, and adds no session.
    vault.pseudonymize(emails(0, 1), std::string("s4"), {}, std::nullopt, nullptr);
    vault.pseudonymize(emails(0, 1), std::string("newer"), {}, std::nullopt, nullptr);
    expectGone(vault, "s5");
    EXPECT_EQ(vault.restore("[[EMAIL_1]]", "s4").text, "u0@example.com");
}

// A short placeholder brings back a long value: a restored text past its cap is refused before
// it is built, and the tool's reply is bounded like pseudonymize's.
TEST(PseudonymVault, RestoredTextsAreCapped) {
    PseudonymVaultLimits limits;
    limits.restoredBytes = 100;
    PseudonymVault vault(86400, {}, limits);
    vault.pseudonymize("kim@example.com", std::string("s"), {}, std::nullopt, nullptr);
    std::string five;
    for (int i = 0; i < 5; ++i) five += "EMAIL_1 ";
    EXPECT_EQ(vault.restore(five, "s").restored, 5);
    const YeltoError e = test::errorOf([&] { vault.restore(five + five, "s"); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(e.message(), "되돌린 글이 100바이트를 넘습니다. 글을 나눠 다시 보내세요.");

    const Tools tools;
    const MCPToolResult p = tools.pseudonymize(args({{"text", "kim@example.com"}}));
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "[[EMAIL_1]]\n";
    const MCPToolResult r = tools.restore(args({{"text", many}, {"session", sessionOf(p)}}));
    EXPECT_LE(r.content.size(), (std::size_t{1} << 20) + 256);
    EXPECT_NE(r.content.find("줄 생략 (최대 1048576바이트)"), std::string::npos);
}

TEST(PseudonymVault, ACallPastOneSessionsCapFailsAndStoresNothing) {
    PseudonymVaultLimits limits;
    limits.sessionValues = 5;
    limits.sessionBytes = 200;
    PseudonymVault vault(86400, {}, limits);
    const std::string tooMany =
        "가명 세션 하나에 담을 수 있는 값은 5개, 200바이트까지입니다. 글을 나눠 새 세션으로 보내세요.";
    EXPECT_EQ(vault.pseudonymize(emails(0, 3), std::string("s"), {}, std::nullopt, nullptr).text,
              "[[EMAIL_1]] [[EMAIL_2]] [[EMAIL_3]] ");
    for (const std::string& text : {emails(3, 3), emails(100, 2) + std::string(300, 'x') + "@example.com"}) {
        try {
            vault.pseudonymize(text, std::string("s"), {}, std::nullopt, nullptr);
            ADD_FAILURE() << "past the cap";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
            EXPECT_EQ(e.message(), tooMany);
            EXPECT_EQ(e.message().find("example"), std::string::npos);
        }
    }
    // Nothing of the refused calls was stored or numbered; known values never count again.
    EXPECT_EQ(
        vault
            .pseudonymize(emails(0, 3) + emails(3, 2) + emails(0, 3), std::string("s"), {}, std::nullopt,
                          nullptr)
            .text,
        "[[EMAIL_1]] [[EMAIL_2]] [[EMAIL_3]] [[EMAIL_4]] [[EMAIL_5]] [[EMAIL_1]] [[EMAIL_2]] [[EMAIL_3]] ");
    EXPECT_EQ(vault.restore("[[EMAIL_5]]", "s").text, "u4@example.com");
    // A new session refused whole is not made.
    EXPECT_THROW(vault.pseudonymize(emails(0, 6), std::string("t"), {}, std::nullopt, nullptr), YeltoError);
    expectGone(vault, "t");
}

TEST(PseudonymVault, TheVaultsOwnCapsDropOtherSessionsLeastRecentFirst) {
    PseudonymVaultLimits limits;
    limits.values = 10;
    PseudonymVault vault(86400, {}, limits);
    vault.pseudonymize(emails(0, 4), std::string("a"), {}, std::nullopt, nullptr);
    vault.pseudonymize(emails(0, 4), std::string("b"), {}, std::nullopt, nullptr);
    vault.restore("[[EMAIL_1]]", "a");
    vault.pseudonymize(emails(0, 4), std::string("c"), {}, std::nullopt, nullptr);  // 12 values: b goes
    expectGone(vault, "b");
    EXPECT_EQ(vault.restore("[[EMAIL_4]]", "a").text, "u3@example.com");
    // Forgetting frees a's share: c's four and two sessions of two fit.
    vault.forget("a");
    vault.pseudonymize(emails(0, 2), std::string("d"), {}, std::nullopt, nullptr);
    vault.pseudonymize(emails(0, 2), std::string("e"), {}, std::nullopt, nullptr);
    EXPECT_EQ(vault.sessionCount(), 3u);
    // The session being written is never the one dropped, even when it alone fills the vault.
    vault.pseudonymize(emails(10, 6), std::string("c"), {}, std::nullopt, nullptr);
    EXPECT_EQ(vault.sessionCount(), 1u);
    EXPECT_EQ(vault.restore("[[EMAIL_10]]", "c").text, "u15@example.com");

    PseudonymVaultLimits bytes;
    bytes.bytes = 110;
    PseudonymVault small(86400, {}, bytes);
    small.pseudonymize(emails(0, 2), std::string("a"), {}, std::nullopt, nullptr);  // 1 + 2 x (14 + 11) bytes
    small.pseudonymize(emails(0, 2), std::string("b"), {}, std::nullopt, nullptr);
    small.pseudonymize(emails(0, 1), std::string("c"), {}, std::nullopt, nullptr);  // 128 bytes: a goes
    expectGone(small, "a");
    EXPECT_EQ(small.sessionCount(), 2u);
    // A caller's identifier is held too: one past a session's bytes is refused.
    EXPECT_THROW(small.pseudonymize("", std::string(PseudonymVaultLimits::kSessionBytes + 1, 's'), {},
                                    std::nullopt, nullptr),
                 YeltoError);
    EXPECT_EQ(small.sessionCount(), 2u);
}

}  // namespace
}  // namespace yelto
