#include "guard/loop_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "guard/loop_tools.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

AgentStep fail(std::string tool, std::string input, std::optional<std::string> output = std::nullopt) {
    return {std::move(tool), std::move(input), false, std::move(output), std::nullopt, std::nullopt};
}
AgentStep ok(std::string tool, std::string input, std::optional<std::string> file = std::nullopt) {
    return {std::move(tool), std::move(input), true, std::nullopt, std::move(file), std::nullopt};
}
AgentStep edit(std::string file, std::string content) {
    return ok("Edit", std::move(content), std::move(file));
}
AgentStep withTokens(AgentStep step, std::int64_t tokens) {
    step.tokens = tokens;
    return step;
}
std::vector<AgentStep> times(int n, const AgentStep& step) {
    return std::vector<AgentStep>(static_cast<std::size_t>(n), step);
}
std::vector<AgentStep> join(std::initializer_list<std::vector<AgentStep>> parts) {
    std::vector<AgentStep> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The same command failing n times, each with another error.
std::vector<AgentStep> stalled(int n) {
    std::vector<AgentStep> out;
    for (int i = 0; i < n; ++i)
        out.push_back(fail("Bash", "go test", std::string("error ") + static_cast<char>('k' + i)));
    return out;
}
// n failures of n different commands, each with its own error.
std::vector<AgentStep> distinctFailures(int n, char tag = 'a') {
    std::vector<AgentStep> out;
    for (int i = 0; i < n; ++i) {
        const std::string word(1, static_cast<char>(tag + i));
        out.push_back(fail("Bash", "run " + word, "err " + word));
    }
    return out;
}
std::vector<AgentStep> edits(const std::string& file, const std::string& hashes) {
    std::vector<AgentStep> out;
    for (const char h : hashes) out.push_back(edit(file, std::string("content ") + h));
    return out;
}

struct WatchCase {
    std::string name;
    std::vector<AgentStep> steps;
    std::string level;
    std::vector<std::pair<std::string, std::int64_t>> signals;
    std::string advice;
};

TEST(LoopWatch, StepSequencesGiveVerdicts) {
    const std::vector<WatchCase> cases = {
        {"nothing recorded", {}, "ok", {}, "계속 진행하세요."},
        {"inputs and errors differing only in numbers and paths",
         {fail("Bash", "pytest --seed 1", "E src/a.py:3 failed in 0.5s"),
          fail("Bash", "pytest --seed 22", "E lib/b.py:40 failed in 1.25s"),
          fail("Bash", "pytest --seed 333", "E /x/c.py:7 failed in 9.75s")},
         "warn",
         {{"repeat_failure", 3}},
         "같은 명령이 3번 실패했습니다. 다시 실행하기 전에 입력과 오류를 확인하세요."},
        {"five repeats stop; later stops keep the first advice",
         times(5, fail("Bash", "pytest -k 12", "E 3 failed")),
         "stop",
         {{"repeat_failure", 5}, {"same_error", 5}, {"no_progress", 5}},
         "같은 명령이 5번 실패했습니다. 멈추고 실패 원인을 사용자에게 보고하세요."},
        {"tool names keep their case for failures",
         {fail("Bash", "make", "x"), fail("bash", "make", "x"), fail("Bash", "make", "x")},
         "ok",
         {},
         "계속 진행하세요."},
        {"different errors: no repeat, but four stalled failures",
         {fail("Bash", "go test", "one"), fail("Bash", "go test", "two"), fail("Bash", "go test", "three"),
          fail("Bash", "go test", "four")},
         "warn",
         {{"no_progress", 4}},
         "수정이 거의 없이 같은 명령이 4번 실패했습니다. 재시도를 멈추고 실패한 부분을 따로 검증하세요."},
        {"two distinct changes between the failures end the stalled walk",
         join({times(2, fail("Bash", "go test", "a")),
               {edit("f", "A"), edit("g", "B")},
               {fail("Bash", "go test", "b"), fail("Bash", "go test", "c")}}),
         "ok",
         {},
         "계속 진행하세요."},
        {"one change between the failures still stalls",
         join({times(2, fail("Bash", "go test", "a")),
               {edit("f", "A"), edit("f", "A")},
               {fail("Bash", "go test", "b"), fail("Bash", "go test", "c")}}),
         "warn",
         {{"no_progress", 4}},
         "수정이 거의 없이 같은 명령이 4번 실패했습니다. 재시도를 멈추고 실패한 부분을 따로 검증하세요."},
        {"same error from different commands",
         {fail("Bash", "a", "boom"), fail("Bash", "b", "boom"), fail("Bash", "c", "boom"),
          fail("Bash", "d", "boom")},
         "warn",
         {{"same_error", 4}},
         "같은 오류가 4번 발생했습니다. 첫 오류의 원인부터 확인하세요."},
        {"same error six times stops",
         join({distinctFailures(0),
               {fail("Bash", "a", "boom"), fail("Bash", "b", "boom"), fail("Bash", "c", "boom"),
                fail("Bash", "d", "boom"), fail("Bash", "e", "boom"), fail("Bash", "f", "boom")}}),
         "stop",
         {{"same_error", 6}, {"no_progress", 6}},
         "같은 오류가 6번 발생했습니다. 멈추고 반복되는 오류를 사용자에게 보고하세요."},
        {"A B A",
         edits("f", "ABA"),
         "warn",
         {{"oscillation", 3}},
         "한 파일에서 두 변경안을 3번 번갈아 적용했습니다. 두 안을 구분할 테스트를 먼저 작성하세요."},
        {"A B A B A",
         edits("f", "ABABA"),
         "stop",
         {{"oscillation", 5}},
         "한 파일에서 두 변경안을 5번 번갈아 적용했습니다. 수정을 멈추고 두 안의 차이를 사용자에게 "
         "보고하세요."},
        {"X A B A",
         edits("f", "XABA"),
         "warn",
         {{"oscillation", 3}},
         "한 파일에서 두 변경안을 3번 번갈아 적용했습니다. 두 안을 구분할 테스트를 먼저 작성하세요."},
        {"A B C", edits("f", "ABC"), "ok", {}, "계속 진행하세요."},
        {"A B B", edits("f", "ABB"), "ok", {}, "계속 진행하세요."},
        {"edits without a file never oscillate",
         {ok("Edit", "A"), ok("Edit", "B"), ok("Edit", "A")},
         "ok",
         {},
         "계속 진행하세요."},
        {"eight edits of one file",
         edits("f", "ABCDEFGH"),
         "warn",
         {{"churn", 8}},
         "한 파일을 8번 수정했습니다. 변경 내역을 검토하고 테스트를 실행하세요."},
        {"a check starts a new churn window",
         join({edits("f", "ABCD"), {ok("Bash", "npm test")}, edits("f", "EFGH")}),
         "ok",
         {},
         "계속 진행하세요."},
        {"three reads of one place",
         {ok("Read", "src/a.py 10"), ok("Grep", "src/a.py 20"), ok("Read", "src/a.py 30")},
         "warn",
         {{"search_loop", 3}},
         "수정 없이 같은 곳을 3번 다시 읽거나 찾았습니다. 이미 찾은 결과를 정리하고 다음 행동을 정하세요."},
        {"five reads stop",
         times(5, ok("cat", "x")),
         "stop",
         {{"search_loop", 5}},
         "수정 없이 같은 곳을 5번 다시 읽거나 찾았습니다. 찾은 내용을 정리해 사용자에게 보고하세요."},
        {"a failed read ends the run",
         join({times(3, ok("Read", "x")), {fail("Read", "x")}}),
         "ok",
         {},
         "계속 진행하세요."},
        {"a later stop replaces an earlier warning",
         join({{fail("Bash", "a", "boom"), fail("Bash", "b", "boom"), fail("Bash", "c", "boom"),
                fail("Bash", "d", "boom")},
               times(5, ok("Grep", "needle"))}),
         "stop",
         {{"same_error", 4}, {"search_loop", 5}},
         "수정 없이 같은 곳을 5번 다시 읽거나 찾았습니다. 찾은 내용을 정리해 사용자에게 보고하세요."},
        {"tokens: 200001 over ten steps with seven failures",
         join({{withTokens(ok("Bash", "ls"), 200001), ok("Bash", "ls"), ok("Bash", "ls")},
               distinctFailures(7)}),
         "warn",
         {{"no_progress", 7}, {"token_burn", 200001}},
         "최근 10단계 중 7번 실패했습니다. 작업을 멈추고 마지막으로 성공한 단계부터 확인하세요."},
        {"tokens: 200000 never burn",
         join({{withTokens(ok("Bash", "ls"), 200000), ok("Bash", "ls"), ok("Bash", "ls")},
               distinctFailures(7)}),
         "warn",
         {{"no_progress", 7}},
         "최근 10단계 중 7번 실패했습니다. 작업을 멈추고 마지막으로 성공한 단계부터 확인하세요."},
        {"tokens: six failures of ten do not burn",
         join({{withTokens(ok("Bash", "ls"), 300000)}, times(3, ok("Bash", "ls")), distinctFailures(6)}),
         "warn",
         {{"no_progress", 6}},
         "최근 10단계 중 6번 실패했습니다. 작업을 멈추고 마지막으로 성공한 단계부터 확인하세요."},
        {"tokens: a short history is the window",
         join({{withTokens(ok("Bash", "ls"), 200001)}, distinctFailures(4)}),
         "warn",
         {{"token_burn", 200001}},
         "최근 5단계에서 200001토큰을 쓰고 4번 실패했습니다. 로그를 요약하고 작업 범위를 줄이세요."},
        {"stalled four with seven failures in the window",
         join({times(3, ok("Bash", "ls")), stalled(4), distinctFailures(3)}),
         "warn",
         {{"no_progress", 4}},
         "수정이 거의 없이 같은 명령이 4번 실패했습니다. 재시도를 멈추고 실패한 부분을 따로 검증하세요."},
        {"stalled four with eight failures in the window",
         join({times(2, ok("Bash", "ls")), stalled(4), distinctFailures(4)}),
         "stop",
         {{"no_progress", 8}},
         "최근 10단계 중 8번 실패했습니다. 작업을 멈추고 마지막으로 성공한 단계부터 확인하세요."},
        {"stalled five whatever the window",
         join({times(5, ok("Bash", "ls")),
               {fail("Bash", "go test", "1a"), fail("Bash", "go test", "2b"), fail("Bash", "go test", "3c"),
                fail("Bash", "go test", "4d"), fail("Bash", "go test", "5e")}}),
         "stop",
         {{"no_progress", 5}},
         "수정이 거의 없이 같은 명령이 5번 실패했습니다. 재시도를 멈추고 실패한 부분을 따로 검증하세요."},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopWatch watch;
        LoopVerdict v = watch.status("s");
        for (const AgentStep& step : c.steps) v = watch.record(step, "s");
        EXPECT_EQ(v, watch.status("s"));
        EXPECT_EQ(v.level, c.level);
        std::vector<std::pair<std::string, std::int64_t>> signals;
        for (const LoopSignal& s : v.signals) signals.emplace_back(s.kind, s.count);
        EXPECT_EQ(signals, c.signals);
        EXPECT_EQ(v.advice, c.advice);
        EXPECT_EQ(v.steps, static_cast<std::int64_t>(c.steps.size()));
    }
}

TEST(LoopWatch, HistoryKeepsTheLast500Steps) {
    LoopWatch watch;
    watch.record(fail("Bash", "x"), "s");
    LoopVerdict v;
    for (int i = 0; i < 499; ++i) v = watch.record(ok("Bash", "ls"), "s");
    EXPECT_EQ(v.steps, 500);
    EXPECT_EQ(v.failures, 1);
    v = watch.record(ok("Bash", "ls"), "s");
    EXPECT_EQ(v.steps, 500);
    EXPECT_EQ(v.failures, 0);
    EXPECT_EQ(watch.status("S").steps, 0);  // sessions differ by case
    watch.reset("s");
    EXPECT_EQ(watch.status("s").steps, 0);
}

TEST(LoopWatch, Normalize) {
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        {"src/main.py:12:5: error: x", true, "<path>:#:#: error: x"},
        {"pytest /tmp/run-12/x.py --seed 42", false, "pytest <path> --seed #"},
        {"cat src/a.py", false, "cat src/a.py"},
        {"at 2024-05-01T10:00:00Z and 10:20:30.5", false, "at <time> and <time>"},
        {"commit abc1234def at 0x1F", false, "commit # at #"},
        {"  a \t\n b\u3000c  ", false, "a b c"},
    };
    for (const auto& [text, error, expected] : cases)
        EXPECT_EQ(LoopWatch::normalize(text, error), expected) << text;
    EXPECT_LE(LoopWatch::normalize(std::string(300000, 'x'), false).size(), LoopWatch::kMaxStoredBytes);
}

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return *JSONValue::object(members).objectValue();
}

TEST(LoopTools, TextAnswers) {
    const ToolList tools = loopWatchTools();
    const auto step = args({{"session", "s"},
                            {"tool", "Bash"},
                            {"input", "pytest -k 12"},
                            {"ok", false},
                            {"output", "E 3 failed"}});
    tools[0]->call(step);
    tools[0]->call(step);
    const MCPToolResult third = tools[0]->call(step);
    EXPECT_FALSE(third.structured);
    EXPECT_EQ(third.content,
              "상태: 주의 · 단계 3 · 실패 3\n- repeat_failure: 같은 명령이 3번 실패했습니다\n"
              "같은 명령이 3번 실패했습니다. 다시 실행하기 전에 입력과 오류를 확인하세요.");
    EXPECT_EQ(tools[1]->call(args({{"session", "other"}})).content,
              "상태: 정상 · 단계 0 · 실패 0\n계속 진행하세요.");

    const MCPToolResult json = tools[1]->call(args({{"session", "s"}, {"format", "json"}}));
    ASSERT_TRUE(json.structured);
    EXPECT_EQ(*json.structured->get("level")->stringValue(), "warn");
    EXPECT_EQ(*json.structured->get("signals")->arrayValue()->at(0).get("kind")->stringValue(),
              "repeat_failure");
    EXPECT_EQ(parseJSON(json.content), json.structured);
}

TEST(LoopTools, ArgumentErrorsRecordNothing) {
    const ToolList tools = loopWatchTools();
    const auto error = [&](JSONValue::Object a) { return test::callError(*tools[0], a).message(); };
    const std::string needed = "tool, input, ok가 필요합니다.";
    const std::string tokens = "tokens는 0 이상의 정수여야 합니다.";
    EXPECT_EQ(error(args({{"tool", "Bash"}})), "session이 필요합니다.");
    EXPECT_EQ(error(args({{"session", ""}})), "session이 필요합니다.");
    EXPECT_EQ(error(args({{"session", 3}})), "session은 문자열이어야 합니다.");
    EXPECT_EQ(error(args({{"session", "s"}, {"tool", ""}, {"input", "x"}, {"ok", true}})), needed);
    EXPECT_EQ(error(args({{"session", "s"}, {"tool", "Bash"}, {"ok", true}})), needed);
    EXPECT_EQ(error(args({{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", nullptr}})), needed);
    EXPECT_EQ(error(args({{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", "true"}})),
              "ok는 true/false여야 합니다.");
    EXPECT_EQ(
        error(args({{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", true}, {"tokens", 2.5}})),
        tokens);
    EXPECT_EQ(error(args({{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", true}, {"tokens", -1}})),
              tokens);
    EXPECT_EQ(
        error(args({{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", true}, {"tokens", 1e19}})),
        tokens);
    EXPECT_EQ(
        error(args({{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", true}, {"tokens", "5"}})),
        "tokens는 숫자여야 합니다.");
    EXPECT_EQ(
        error(args(
            {{"session", "s"}, {"tool", "Bash"}, {"input", "x"}, {"ok", true}, {"tokens", 5}, {"file", 1}})),
        "file은 문자열이어야 합니다.");
    EXPECT_EQ(tools[1]->call(args({{"session", "s"}})).content,
              "상태: 정상 · 단계 0 · 실패 0\n계속 진행하세요.");
    EXPECT_EQ(
        tools[0]
            ->call(args({{"session", "s"}, {"tool", "Bash"}, {"input", ""}, {"ok", true}, {"tokens", 0}}))
            .content,
        "상태: 정상 · 단계 1 · 실패 0\n계속 진행하세요.");
}

}  // namespace
}  // namespace yelto
