#include "readers/tutorial_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "support/scripted_gpu_backend.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using VideoIndex::Keyframe;

const std::string kSystem =
    "너는 사내 설명서 작가다. 단계 수와 순서를 그대로 지키고, 단계 초안의 버튼·메뉴·칸 이름을 바꾸지 않는다. JSON 하나만 "
    "출력한다: {\"title\":\"설명서 제목\",\"steps\":[{\"action\":\"명령형 한 문장\",\"narration\":\"읽어 줄 한두 문장\"}]}";

TEST(TutorialMaker, NoKeyframes) {
    test::ScriptedGPUBackend backend;
    const YeltoError e = test::errorOf([&] { TutorialMaker::make({}, {}, std::nullopt, backend); });
    EXPECT_EQ(e.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(e.message(), "화면이 바뀐 장면이 없습니다.");
    EXPECT_TRUE(backend.generateLog().empty());
}

TEST(TutorialMaker, OneKeyframeIsOneStep) {
    test::ScriptedGPUBackend backend;
    backend.replyToSee("\n\n  저장을 누른다  \n다음 줄");
    backend.reply({"설명 없음"});
    const auto r = TutorialMaker::make({{3725.5, std::string(700, 'x'), "/x/frame-000001.png"}}, {}, "저장하기", backend);
    ASSERT_EQ(backend.seeLog().size(), 1u);
    EXPECT_EQ(backend.seeLog()[0].prompt, "이 화면에서 사용자가 할 일을 한 문장으로 쓴다.\n화면 글: " + std::string(600, 'x'));
    EXPECT_EQ(backend.seeLog()[0].maxTokens, 120);
    EXPECT_EQ(backend.seeLog()[0].images, (std::vector<std::filesystem::path>{"/x/frame-000001.png"}));
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0], (TutorialMaker::Step{1, "01:02:06", "저장을 누른다", "저장을 누른다", "/x/frame-000001.png"}));
    EXPECT_EQ(r.title, "저장하기");
    // The final call: no speech part.
    const auto final = backend.generateLog().back();
    EXPECT_EQ(final.content("system"), kSystem);
    EXPECT_EQ(final.content("user"), "목표: 저장하기\n단계 초안:\n1. 저장을 누른다");
    EXPECT_EQ(final.options, GenerateOptions("big", 2000, 0, 1, false));
}

TEST(TutorialMaker, PairsDraftsAndTheFinalReply) {
    test::ScriptedGPUBackend backend;
    std::vector<std::vector<std::filesystem::path>> seen;
    backend.onSee([&](const std::vector<std::filesystem::path>& images, std::string_view) {
        seen.push_back(images);
        return seen.size() == 1 ? std::string("\t") : std::string("이름 칸에 입력한다");
    });
    // The text model answers the pair without images, then the final call.
    backend.replyWhenUserSays("화면 글 A: 셋", {"세 번째 초안\n무시"});
    backend.replyWhenUserSays("단계 초안", {"```json\n{\"title\":\"가입\",\"steps\":[{\"action\":\"가입을 누른다\"},{\"action\":\"\",\"narration\":\"말\"},"
                                            "7,{\"action\":\"넘침\"}]}\n```"});
    const std::string longText = std::string(400, 'a');
    const std::vector<Keyframe> keyframes{{2, "둘", "/k/2.png"}, {0.4, longText, "/k/1.png"}, {5, "셋"}, {9, "넷"}, {12, "다섯", "/k/5.png"}};
    const auto r = TutorialMaker::make(keyframes, {{0, 1, "안녕", std::nullopt}, {1, 2, "하세요", std::nullopt}}, std::nullopt, backend);
    ASSERT_EQ(r.steps.size(), 4u);
    // Sorted by time: (0.4, 2), (2, 5), (5, 9), (9, 12).
    EXPECT_EQ(seen[0], (std::vector<std::filesystem::path>{"/k/1.png", "/k/2.png"}));
    EXPECT_EQ(seen[1], (std::vector<std::filesystem::path>{"/k/2.png"}));
    EXPECT_EQ(seen[2], (std::vector<std::filesystem::path>{"/k/5.png"}));
    ASSERT_EQ(backend.seeLog().size(), 3u);
    EXPECT_EQ(backend.seeLog()[0].prompt,
              "첫 그림(화면 글 A)에서 사용자가 무언가를 누르거나 입력했고, 그 결과 둘째 그림(화면 글 B)이 나왔다.\n첫 그림에서 한 "
              "동작 하나를 '~을 누른다', '~에 입력한다'처럼 한 문장으로 쓴다. 버튼·메뉴·칸 이름은 화면 글 A에 있는 그대로 "
              "쓴다.\n화면 글 A: " + longText + "\n화면 글 B: 둘");
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].options, GenerateOptions("big", 120, 0, 1, false));
    EXPECT_EQ(log[0].messages.size(), 1u);
    // A blank reply falls back to 80 characters of "전: …\n후: …".
    const std::string fallback = "전: " + std::string(77, 'a');
    EXPECT_EQ(log[1].content("user"), "목표: 화면 녹화의 작업\n단계 초안:\n1. " + fallback +
                                          "\n2. 이름 칸에 입력한다\n3. 세 번째 초안\n4. 이름 칸에 입력한다\n녹화 중 말: 안녕 하세요");
    EXPECT_EQ(r.title, "가입");
    EXPECT_EQ(r.steps[0].action, "가입을 누른다");
    EXPECT_EQ(r.steps[0].narration, "가입을 누른다");
    EXPECT_EQ(r.steps[1].action, "");
    EXPECT_EQ(r.steps[1].narration, "말");
    EXPECT_EQ(r.steps[2].action, "세 번째 초안");  // a number is no step object
    EXPECT_EQ(r.steps[3].action, "넘침");
    EXPECT_EQ(r.steps[0].time, "00:00:00");
    EXPECT_EQ(r.steps[2].image, std::nullopt);
    EXPECT_EQ(r.markdown, TutorialMaker::markdown(r.title, r.steps));
}

TEST(TutorialMaker, ReplyWithoutJSONKeepsTheDrafts) {
    test::ScriptedGPUBackend backend;
    backend.replyToSee("누른다");
    backend.reply({"모르겠습니다"});
    const auto r = TutorialMaker::make({{0, "a", "/1.png"}, {1, "b"}, {2, "c"}}, {}, std::nullopt, backend);
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.title, "작업 설명서");
    EXPECT_EQ(r.steps[1].narration, r.steps[1].action);
    test::ScriptedGPUBackend failing;
    failing.replyToSee("누른다");
    failing.failWhenUserSays("단계 초안", YeltoError::failed("서버 없음"));
    EXPECT_EQ(test::errorOf([&] { TutorialMaker::make({{0, "a", "/1.png"}}, {}, std::nullopt, failing); }).message(), "서버 없음");
}

TEST(TutorialMaker, SeeTakesTheFirstLineOrTheFallback) {
    test::ScriptedGPUBackend backend;
    struct Case {
        const char* reply;
        const char* draft;
    } cases[] = {{"\r\n\u2028  한 줄 \u3000\r\n둘", "한 줄"}, {"", "가나다"}, {" \t \n 다음", "가나다"}, {"\u0085끝", "끝"}};
    for (const auto& c : cases) {
        backend.replyToSee(c.reply);
        EXPECT_EQ(TutorialMaker::see({"/i.png"}, "p", "가나다", backend), c.draft) << c.reply;
    }
    backend.replyToSee("");
    EXPECT_EQ(TutorialMaker::see({"/i.png"}, "p", std::string(100, 'z') + "한", backend), std::string(80, 'z'));
}

TEST(TutorialMaker, Markdown) {
    EXPECT_EQ(TutorialMaker::markdown("T", {}), "# T\n");
    EXPECT_EQ(TutorialMaker::markdown("T", {{1, "00:00:03", "A", "N", "/x/frame-000001.png"}, {2, "00:00:09", "B", "M"}}),
              "# T\n\n## 1. A\n\n![1단계](frame-000001.png)\n\nN _(녹화 00:00:03)_\n\n## 2. B\n\nM _(녹화 00:00:09)_\n");
}

}  // namespace
}  // namespace yelto
