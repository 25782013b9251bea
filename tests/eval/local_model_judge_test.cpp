#include "eval/local_model_judge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "model/on_device_model.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

struct Model {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();
    std::shared_ptr<const OnDeviceModel> on(bool gpu = true) const {
        return std::make_shared<LocalServerModel>(backend, dir.path(),
                                                  Environment{{"YELTO_GPU", gpu ? "1" : "0"}});
    }
};

TEST(LocalModelJudge, ParsesReplies) {
    struct Row {
        std::string reply;
        JudgeVerdict verdict;
    };
    const std::vector<Row> rows = {
        {"", {false, 0.3, ""}},
        {"\n \n", {false, 0.3, ""}},
        {"통과\n기간을 밝혔다.", {true, 0.75, "기간을 밝혔다."}},
        {"\n\n실패\r\n근거가 없다.", {false, 0.75, "근거가 없다."}},
        {"PASS", {true, 0.75, "PASS"}},
        {"판정: 통과", {true, 0.75, "판정: 통과"}},
        {"it is a pass", {false, 0.3, "it is a pass"}},
        {"Failed\u2028\u3000no\u3000", {false, 0.75, "no"}},
        {"통과 실패", {false, 0.75, "통과 실패"}},
        {"통과\n" + std::string(250, 'x'), {true, 0.75, std::string(200, 'x')}},
    };
    for (const Row& row : rows) EXPECT_EQ(LocalModelJudge::parse(row.reply), row.verdict) << row.reply;
}

TEST(LocalModelJudge, SendsTheCutRequestUnderItsInstructions) {
    const Model model;
    model.backend->reply({"통과\n좋다."});
    const LocalModelJudge judge(model.on());
    std::string prompt, output;
    for (int i = 0; i < 2000; ++i) prompt += "질";
    for (int i = 0; i < 5000; ++i) output += "답";
    EXPECT_EQ(judge.judge(prompt, output, "기준"), (JudgeVerdict{true, 0.75, "좋다."}));
    const auto log = model.backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].messages.size(), 2u);
    EXPECT_EQ(log[0].messages[0], ChatMessage::system(LocalModelJudge::instructions()));
    EXPECT_EQ(log[0].messages[1].content, "[질문]\n" + prompt.substr(0, 1500 * 3) + "\n[출력]\n" +
                                              output.substr(0, 4000 * 3) + "\n[채점 기준]\n기준");
    EXPECT_EQ(judge.id(), "local-on-device");
}

TEST(LocalModelJudge, AFailureIsAnsweredAsTheKeywordJudgeAnswers) {
    const Model model;
    model.backend->failWhenUserSays("", YeltoError::failed("down"));
    const LocalModelJudge judge(model.on());
    EXPECT_EQ(judge.judge("p", "환불은 7일", "'영수증'"),
              KeywordJudge().judge("p", "환불은 7일", "'영수증'"));
    // Unavailable too.
    const LocalModelJudge off(model.on(false));
    EXPECT_EQ(off.judge("p", "o", "세 문장 이내로"), KeywordJudge().judge("p", "o", "세 문장 이내로"));
}

TEST(LocalModelJudge, PreferredFollowsAvailability) {
    const Model model;
    EXPECT_EQ(LocalModelJudge::preferred(model.on(true))->id(), "local-on-device");
    EXPECT_EQ(LocalModelJudge::preferred(model.on(false))->id(), "rules+keywords");
}

TEST(LocalModelRunner, RunsAndRewritesInOneConversation) {
    const Model model;
    // Answers by the last request, since a conversation resends the earlier ones.
    model.backend->onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        const std::string& last = r.messages.back().content;
        if (last.find("핵심만") != std::string::npos) return std::vector<std::string>{"셋째"};
        if (last.find("50%") != std::string::npos) throw YeltoError::failed("down");
        if (last.find("30%") != std::string::npos) return std::vector<std::string>{"  \n첫째\n"};
        return std::vector<std::string>{"\n그대로\n"};
    });
    const LocalModelRunner runner(model.on());
    EXPECT_EQ(runner.run("지시", "입력"), "\n그대로\n");
    const auto runLog = model.backend->generateLog();
    EXPECT_EQ(runLog.back().messages,
              (std::vector<ChatMessage>{ChatMessage::system("지시"), ChatMessage::user("입력")}));

    EXPECT_EQ(runner.rewrites("원문", {"a"}, 4), (std::vector<std::string>{"첫째", "셋째", "셋째"}));
    const auto log = model.backend->generateLog();
    ASSERT_EQ(log.size(), 5u);
    const auto request = [](std::string degree) {
        return "다음 지시문을 " + degree + " 줄여 다시 써라. 고쳐 쓴 지시문만 출력한다.\n---\n원문";
    };
    // The failed second request leaves the conversation as it was; later ones see the earlier turns.
    EXPECT_EQ(log[1].messages,
              (std::vector<ChatMessage>{ChatMessage::system(LocalModelRunner::rewriteInstructions()),
                                        ChatMessage::user(request("30%"))}));
    EXPECT_EQ(log[3].messages, (std::vector<ChatMessage>{
                                   ChatMessage::system(LocalModelRunner::rewriteInstructions()),
                                   ChatMessage::user(request("30%")), ChatMessage::assistant("  \n첫째\n"),
                                   ChatMessage::user(request("핵심만 남겨"))}));
    EXPECT_EQ(log[4].messages.size(), 6u);

    // Zero and negative counts ask once; the failures list changes nothing.
    for (int count : {0, 1, -3}) {
        const Model other;
        const LocalModelRunner quiet(other.on());
        quiet.rewrites("원문", {}, count);
        ASSERT_EQ(other.backend->generateLog().size(), 1u);
        EXPECT_EQ(other.backend->generateLog()[0].messages.back(), ChatMessage::user(request("30%")));
    }
}

TEST(OnDeviceSession, AFailedRequestLeavesTheConversation) {
    const Model model;
    model.backend->onGenerate([](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        if (r.messages.back().content == "둘") throw YeltoError::failed("down");
        return std::vector<std::string>{"네"};
    });
    OnDeviceSession session(model.on(), "지시");
    EXPECT_EQ(session.respond("하나"), "네");
    EXPECT_THROW(session.respond("둘"), YeltoError);
    EXPECT_EQ(session.turns(),
              (std::vector<ChatMessage>{ChatMessage::user("하나"), ChatMessage::assistant("네")}));
}

}  // namespace
}  // namespace yelto
