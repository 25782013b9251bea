#include <gtest/gtest.h>

#include "core/store.h"
#include "scheduler/scheduler_tools.h"
#include "scheduler_test_support.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

struct ToolFixture {
    test::TempDir dir;
    std::shared_ptr<RecurringStore> store = std::make_shared<RecurringStore>(dir.path());
    ScheduleJobTool tool{store, JobCatalog::standard()};
    std::string call(const JSONValue::Object& arguments) const {
        const MCPToolResult result = tool.call(arguments);
        EXPECT_FALSE(result.isError);
        EXPECT_FALSE(result.structured.has_value());
        return result.content;
    }
};

TEST(ScheduleJobTool, AddListRemove) {
    ToolFixture f;
    EXPECT_EQ(f.call({}), "등록된 작업이 없습니다.");
    const std::string added = f.call({{"action", JSONValue("add")}, {"kind", JSONValue("garden")},
                                      {"arguments", JSONValue::object({{"root", JSONValue("~/notes")}})}});
    ASSERT_EQ(added.rfind("등록: r-", 0), 0u) << added;
    const std::string id = added.substr(std::string("등록: ").size(), 8);
    EXPECT_EQ(added, "등록: " + id + " garden night 24.0시간마다");
    EXPECT_EQ(f.call({}), id + " garden night 24.0시간마다 · 마지막 없음");
    EXPECT_EQ(f.store->all().at(0).arguments.at("root"), JSONValue("~/notes"));

    f.store->markRun(id, std::chrono::sys_days{std::chrono::year{2026} / 1 / 31} + std::chrono::hours(17),
                     std::string(200, 'z'));
    EXPECT_EQ(f.call({{"action", JSONValue("list")}}),
              id + " garden night 24.0시간마다 · 마지막 2026-01-31T17:00:00Z · " + std::string(80, 'z'));
    EXPECT_EQ(f.call({{"action", JSONValue("remove")}, {"id", JSONValue("r-zzzzzz")}}), "없습니다: r-zzzzzz");
    EXPECT_EQ(f.call({{"action", JSONValue("remove")}, {"id", JSONValue(id)}}), "지웠습니다: " + id);
    EXPECT_EQ(f.call({}), "등록된 작업이 없습니다.");
}

TEST(ScheduleJobTool, ArgumentEdges) {
    struct Case {
        JSONValue::Object arguments;
        std::string suffix;  // of the answer
    };
    const Case cases[] = {
        {{{"action", JSONValue("add")}, {"kind", JSONValue("judge")}, {"every_hours", JSONValue(0)}},
         " judge night 0.25시간마다"},
        {{{"action", JSONValue("add")}, {"kind", JSONValue("code_index")}, {"window", JSONValue("now")},
          {"every_hours", JSONValue(1e16)}},
         " code_index now 1e+16시간마다"},
        {{{"action", JSONValue("add")}, {"kind", JSONValue("garden")}, {"arguments", JSONValue("root")},
          {"every_hours", JSONValue(1.5)}},
         " garden night 1.5시간마다"},
    };
    for (const Case& c : cases) {
        ToolFixture f;
        const std::string answer = f.call(c.arguments);
        EXPECT_TRUE(answer.ends_with(c.suffix)) << answer;
        EXPECT_TRUE(f.store->all().at(0).arguments.empty());
    }
    ToolFixture f;
    EXPECT_EQ(f.call({{"action", JSONValue("ADD")}, {"kind", JSONValue("garden")}}), "등록된 작업이 없습니다.");
}

TEST(ScheduleJobTool, UsageErrorsStoreNothing) {
    struct Case {
        JSONValue::Object arguments;
        std::string message;
    };
    const Case cases[] = {
        {{{"action", JSONValue("add")}}, "kind는 code_index, garden, judge 중 하나입니다."},
        {{{"action", JSONValue("add")}, {"kind", JSONValue("backup")}}, "kind는 code_index, garden, judge 중 하나입니다."},
        {{{"action", JSONValue("add")}, {"kind", JSONValue("garden")}, {"window", JSONValue("Night")}},
         "window는 now, idle, night입니다."},
        {{{"action", JSONValue("add")}, {"kind", JSONValue("garden")}, {"every_hours", JSONValue("24")}},
         "every_hours는 숫자여야 합니다."},
        {{{"action", JSONValue("remove")}}, "id가 필요합니다."},
        {{{"action", JSONValue(3)}}, "action은 문자열이어야 합니다."},
    };
    for (const Case& c : cases) {
        ToolFixture f;
        const YeltoError error = test::callError(f.tool, c.arguments);
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_TRUE(f.store->all().empty());
    }
}

TEST(MachineStateTool, TextAndJSON) {
    const SchedulerPolicy policy;
    EXPECT_EQ(MachineStateTool::answer({true, 30, "nominal", 600.4, 14}, policy, false).content,
              "배터리 30% · 발열 nominal · 유휴 600초 · 14시\nnow: 가능\nidle: 대기 (배터리가 30%입니다)\n"
              "night: 대기 (전원이 꽂혀 있지 않습니다)");
    EXPECT_EQ(MachineStateTool::answer({false, std::nullopt, "nominal", 12, 2}, policy, false).content,
              "전원 연결 · 발열 nominal · 유휴 12초 · 2시\nnow: 가능\nidle: 대기 (사용자가 컴퓨터를 쓰는 중입니다)\n"
              "night: 가능");
    EXPECT_EQ(MachineStateTool::answer({true, std::nullopt, "critical", 0, 2}, policy, false).content,
              "배터리  · 발열 critical · 유휴 0초 · 2시\nnow: 대기 (컴퓨터가 너무 뜨겁습니다)\n"
              "idle: 대기 (컴퓨터가 너무 뜨겁습니다)\nnight: 대기 (컴퓨터가 너무 뜨겁습니다)");

    const MachineStateTool tool(std::make_shared<FixedProbe>(MachineState{false, std::nullopt, "fair", 3, 9}));
    const MCPToolResult json = tool.call({{"format", JSONValue("json")}});
    EXPECT_EQ(json.content, "{\n  \"hour\": 9,\n  \"idle_seconds\": 3,\n  \"on_battery\": false,\n  \"thermal\": \"fair\"\n}");
    ASSERT_TRUE(json.structured.has_value());
    EXPECT_EQ(json.structured->get("battery_percent"), nullptr);
    EXPECT_FALSE(tool.call({}).structured.has_value());
}

}  // namespace
}  // namespace yelto
