#include <gtest/gtest.h>

#include "core/iso_time.h"
#include "core/json.h"
#include "core/output.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "workday/extra_tools.h"
#include "workday/workday_tools.h"

namespace yelto {
namespace {

std::int64_t at(const std::string& iso) { return ISOTime::parse(iso)->seconds; }

JSONValue commit(const std::string& repo, const std::string& hash, const std::string& date, const std::string& message,
                 JSONValue files = JSONValue::array()) {
    return JSONValue::object({{"repo", repo}, {"hash", hash}, {"date", date}, {"message", message}, {"files", files}});
}

class WorkHarvestTest : public ::testing::Test {
protected:
    JSONValue harvest(JSONValue::Object raw) {
        return *ExtraTools::workHarvest(GuardKit{backend_, {}})->call(raw).structured;
    }
    std::shared_ptr<test::ScriptedGPUBackend> backend_ = std::make_shared<test::ScriptedGPUBackend>();
    test::TempDir dir_;
};

TEST(WorkHarvestSessions, GapAndPad) {
    const std::vector<WorkHarvest::Commit> commits = {
        {"r", "a", at("2025-03-03T09:00:00Z"), "first", {}},
        {"r", "b", at("2025-03-03T09:45:00Z"), "second", {}},
        {"r", "c", at("2025-03-03T10:30:01Z"), "third", {}},
        {"s", "d", at("2025-03-03T09:10:00Z"), "other", {}},
    };
    const auto sessions = WorkHarvest::sessions(commits, 45 * 60, 15 * 60);
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].start, at("2025-03-03T08:45:00Z"));
    EXPECT_EQ(sessions[0].end, at("2025-03-03T09:45:00Z"));
    EXPECT_EQ(sessions[0].commits.size(), 2u);
    EXPECT_EQ(sessions[0].title, "first");
    EXPECT_EQ(sessions[1].commits.at(0).hash, "c");
    EXPECT_EQ(sessions[2].repo, "s");
}

// Outlook names zones the Windows way, and a parameter value may be quoted; both read as the zone
// they name, not as the machine's own (no machine is in both zones).
TEST(WorkHarvestEvents, WindowsAndQuotedZoneNames) {
    const struct {
        std::string tzid;
        std::string start;
    } cases[] = {
        {"Korea Standard Time", "2025-03-03T00:00:00Z"},
        {"\"Korea Standard Time\"", "2025-03-03T00:00:00Z"},
        {"Pacific Standard Time", "2025-03-03T17:00:00Z"},
        {"\"America/New_York\"", "2025-03-03T14:00:00Z"},
    };
    for (const auto& c : cases) {
        const auto events = WorkHarvest::events("BEGIN:VEVENT\r\nDTSTART;TZID=" + c.tzid + ":20250303T090000\r\nDTEND;TZID=" +
                                                c.tzid + ":20250303T100000\r\nSUMMARY:x\r\nEND:VEVENT\r\n");
        ASSERT_EQ(events.size(), 1u) << c.tzid;
        EXPECT_EQ(events[0].start, at(c.start)) << c.tzid;
        EXPECT_EQ(events[0].end - events[0].start, 3600) << c.tzid;
    }
}

TEST(WorkHarvestEvents, FoldingZonesAndAllDayEvents) {
    const std::string ics =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Asia/Seoul:20250303T090000\r\nDTEND;TZID=Asia/Seoul:20250303T"
        "103000\r\nSUMMARY:고객 미팅 with a very long\r\n  folded title\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20250304\r\nDTEND;VALUE=DATE:20250305\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20250305T100000Z\r\nDTEND:20250305T100000Z\r\nSUMMARY:zero\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20250305T100000Z\r\nDURATION:PT1H\r\nSUMMARY:duration\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:2025030T100000Z\r\nDTEND:20250305T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const auto events = WorkHarvest::events(ics);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].start, at("2025-03-03T00:00:00Z"));
    EXPECT_EQ(events[0].end, at("2025-03-03T01:30:00Z"));
    EXPECT_EQ(events[0].title, "고객 미팅 with a very long folded title");
    EXPECT_EQ(events[1].start, at("2025-03-04T00:00:00Z"));
    EXPECT_EQ(events[1].end - events[1].start, 86400);
    EXPECT_EQ(events[1].title, "일정");
    EXPECT_EQ(events[1].repo, "calendar");
}

TEST_F(WorkHarvestTest, BlocksClientsAndTotals) {
    backend_->replyWhenUserSays("로그인", {R"({"summary":"로그인 버그 수정","billable":true})"});
    backend_->replyWhenUserSays("readme", {R"({"summary":"문서 정리","billable":false})"});
    const JSONValue commits = JSONValue::array({
        commit("/work/acme-web", "h1", "2025-03-03T09:00:00Z", "로그인 버그 수정", JSONValue::array({"src/login.ts"})),
        commit("/work/acme-web", "h2", "2025-03-03T09:30:00Z", "fix 로그인 test"),
        commit("/work/tools", "h3", "2025-03-03T13:00:00Z", "readme typo"),
        commit("/work/tools", "h4", "2025-03-05T13:00:00Z", "outside the window"),
    });
    const std::string ics = dir_.write("cal.ics",
                                       "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20250304\nDTEND;VALUE=DATE:20250305\n"
                                       "SUMMARY:offsite\nEND:VEVENT\n");
    const JSONValue r = harvest({{"since", "2025-03-03"},
                                 {"until", "2025-03-04"},
                                 {"commits", commits},
                                 {"calendars", ics},
                                 {"clients", JSONValue::object({{"acme-web", "ACME"}, {"offsite", "Board"}, {"x", 1}})}});
    const JSONValue::Array& blocks = *r.get("blocks")->arrayValue();
    ASSERT_EQ(blocks.size(), 3u) << Output::json(r);
    EXPECT_EQ(blocks[0], JSONValue::object({{"start", "2025-03-03T08:45:00Z"},
                                            {"end", "2025-03-03T09:30:00Z"},
                                            {"repo", "acme-web"},
                                            {"client", "ACME"},
                                            {"hours", 0.75},
                                            {"summary", "로그인 버그 수정"},
                                            {"billable", true},
                                            {"commits", JSONValue::array({"h1", "h2"})}}));
    // "문서 정리" names nothing of the commit: the title takes its place.
    EXPECT_EQ(*blocks[1].get("summary"), "readme typo");
    EXPECT_EQ(*blocks[1].get("billable"), false);
    EXPECT_EQ(*blocks[1].get("client"), "/work/tools");
    EXPECT_EQ(*blocks[2].get("hours"), 24);
    EXPECT_EQ(*blocks[2].get("client"), "Board");
    EXPECT_EQ(*r.get("totals"), JSONValue::object({{"ACME", 0.75}, {"/work/tools", 0.25}, {"Board", 24}}));
    EXPECT_EQ(*r.get("totalHours"), 25);
    EXPECT_EQ(*r.get("fallback"), true);
}

TEST_F(WorkHarvestTest, SummaryRules) {
    const struct {
        std::string reply;
        std::string summary;
        bool fallback;
    } cases[] = {
        {R"({"summary":"결제 모듈 결제 모듈 결제 모듈 결제 모듈 결제 모듈.","billable":true})", "결제 모듈 결제 모듈 결제 모듈 결제 모듈 결제 모듈.", false},
        {R"({"summary":"결제 모듈 결제 모듈 결제 모듈 결제 모듈 결제 모듈..","billable":true})", "결제 모듈", true},
        {R"({"summary":"결제 수정","billable":true})", "결제 수정", false},
        {R"({"summary":"결제 완료 보고","billable":true})", "결제 모듈", true},
        {R"({"summary":"결제","billable":"yes"})", "결제", true},
        {"down", "결제 모듈", true},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->reply({c.reply});
        const JSONValue r = *ExtraTools::workHarvest(GuardKit{backend, {}})
                                 ->call({{"since", "2025-03-03"},
                                         {"until", "2025-03-03"},
                                         {"commits", JSONValue::array({commit("r", "h", "2025-03-03T10:00:00Z", "결제 모듈",
                                                                             JSONValue::array({"src/수정.ts"}))})}})
                                 .structured;
        EXPECT_EQ(*r.get("blocks")->arrayValue()->at(0).get("summary"), c.summary) << c.reply;
        EXPECT_EQ(*r.get("fallback"), c.fallback) << c.reply;
    }
}

TEST_F(WorkHarvestTest, WindowAndErrors) {
    const auto tool = ExtraTools::workHarvest(GuardKit{backend_, {}});
    const JSONValue edge = JSONValue::array({commit("r", "in", "2025-03-03T23:59:59Z", "a"),
                                             commit("r", "out", "2025-03-04T00:00:00Z", "b")});
    const JSONValue r = harvest({{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"commits", edge}, {"gapMinutes", 0}});
    ASSERT_EQ(r.get("blocks")->arrayValue()->size(), 1u);
    EXPECT_EQ(*r.get("blocks")->arrayValue()->at(0).get("commits"), JSONValue::array({"in"}));
    const JSONValue exact = harvest({{"since", "2025-03-03"}, {"until", "2025-03-04T00:00:00Z"}, {"commits", edge}, {"padMinutes", 0}});
    EXPECT_EQ(r.get("blocks")->arrayValue()->size(), 1u);
    EXPECT_EQ(*exact.get("totalHours"), 0);
    const JSONValue none = harvest({{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"commits", JSONValue::array()}, {"repos", "/nonexistent"}});
    EXPECT_EQ(none, JSONValue::object({{"blocks", JSONValue::array()}, {"totals", JSONValue::object()}, {"totalHours", 0}, {"fallback", false}}));

    const struct {
        JSONValue::Object args;
        std::string message;
    } cases[] = {
        {{{"until", "2025-03-03"}}, "since가 필요합니다."},
        {{{"since", "2025-03-03T10:00:00"}, {"until", "2025-03-03"}}, "ISO 날짜 필요"},
        {{{"since", "03/03/2025"}, {"until", "2025-03-03"}}, "ISO 날짜 필요"},
        {{{"since", "2025-03-04T00:00:01Z"}, {"until", "2025-03-03"}}, "기간 오류"},
        {{{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"commits", JSONValue::array({JSONValue::object({{"repo", "r"}})})}},
         "hash가 필요합니다."},
        {{{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"repos", dir_.path()}}, "git log 실패 또는 범위 초과: " + dir_.path()},
        {{{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"commits", JSONValue::array()}, {"gapMinutes", -1}},
         "gapMinutes 범위를 확인하세요."},
        // In seconds these would overflow: the reproducer gave negative hours and a start in the
        // year 14156758156.
        {{{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"commits", JSONValue::array()}, {"gapMinutes", 300000000000000000LL}},
         "gapMinutes 범위를 확인하세요."},
        {{{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"commits", JSONValue::array()}, {"padMinutes", 300000000000000000LL}},
         "padMinutes 범위를 확인하세요."},
    };
    for (const auto& c : cases) EXPECT_EQ(test::callError(*tool, c.args).message(), c.message);
    EXPECT_NO_THROW(harvest({{"since", "2025-03-04T00:00:00Z"}, {"until", "2025-03-03"}, {"commits", JSONValue::array()}}));
}

TEST_F(WorkHarvestTest, ReadsAThrowAwayRepository) {
    const std::string repo = dir_.path() + "/acme";
    auto git = [&](std::vector<std::string> args, const std::string& date, const std::string& author = "Kim") {
        args.insert(args.begin(), {"/usr/bin/git", "-C", repo});
        const auto out = test::runProcess(args, "", {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date},
                                                    {"GIT_AUTHOR_NAME", author}, {"GIT_AUTHOR_EMAIL", "kim@example.com"},
                                                    {"GIT_COMMITTER_NAME", "Kim"}, {"GIT_COMMITTER_EMAIL", "kim@example.com"},
                                                    {"GIT_CONFIG_GLOBAL", "/dev/null"}});
        ASSERT_EQ(out.status, 0) << out.err;
    };
    std::filesystem::create_directories(repo);
    git({"init", "-q"}, "2025-03-03T09:00:00Z");
    dir_.write("acme/a.txt", "1");
    git({"add", "a.txt"}, "2025-03-03T09:00:00Z");
    git({"commit", "-q", "-m", "첫 커밋"}, "2025-03-03T09:00:00Z");
    dir_.write("acme/b.txt", "2");
    git({"add", "b.txt"}, "2025-03-03T09:30:00Z");
    git({"commit", "-q", "-m", "둘째"}, "2025-03-03T09:30:00Z");
    dir_.write("acme/c.txt", "3");
    git({"add", "c.txt"}, "2025-03-03T12:00:00Z", "dependabot[bot]");
    git({"commit", "-q", "-m", "Bump lib"}, "2025-03-03T12:00:00Z", "dependabot[bot]");
    backend_->failWhenUserSays("", YeltoError::failed("down"));
    const JSONValue r = harvest({{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"repos", repo}, {"author", "Kim"}});
    const JSONValue::Array& blocks = *r.get("blocks")->arrayValue();
    ASSERT_EQ(blocks.size(), 1u) << Output::json(r);
    EXPECT_EQ(*blocks[0].get("repo"), "acme");
    EXPECT_EQ(*blocks[0].get("start"), "2025-03-03T08:45:00Z");
    EXPECT_EQ(*blocks[0].get("end"), "2025-03-03T09:30:00Z");
    EXPECT_EQ(*blocks[0].get("summary"), "첫 커밋");
    EXPECT_EQ(blocks[0].get("commits")->arrayValue()->size(), 2u);
    EXPECT_EQ(*blocks[0].get("client"), std::filesystem::path(repo).lexically_normal().string());
    EXPECT_EQ(*r.get("fallback"), true);
    // The author is the name as written, not a pattern: brackets and dots are themselves.
    const struct {
        std::string author;
        std::size_t commits;
    } authors[] = {{"Lee", 0}, {"dependabot[bot]", 1}, {"K.m", 0}, {"bot]", 1}};
    for (const auto& c : authors) {
        const JSONValue other = harvest({{"since", "2025-03-03"}, {"until", "2025-03-03"}, {"repos", repo}, {"author", c.author}});
        std::size_t found = 0;
        for (const JSONValue& block : *other.get("blocks")->arrayValue()) found += block.get("commits")->arrayValue()->size();
        EXPECT_EQ(found, c.commits) << c.author;
    }
}

}  // namespace
}  // namespace yelto
