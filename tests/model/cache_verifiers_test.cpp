#include "model/cache_verifiers.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "model_fixtures.h"

namespace yelto {
namespace {

TEST(GPUCacheVerifier, ReadsSameOnlyFromAReplyStartingWithGat) {
    struct Case {
        std::vector<std::string> replies;
        bool same;
    };
    const Case cases[] = {
        {{"같음"}, true},
        {{"  같음\n"}, true},
        {{"\n\t같아요, 같은 질문입니다"}, true},
        {{"같"}, true},
        {{"\u1100\u1161\u11c0음"}, true},  // the syllable decomposed
        {{"다름"}, false},
        {{"답: 같음"}, false},
        {{""}, false},
        {{"   "}, false},
        {{}, false},
        {{"다름", "같음"}, false},  // only the first text counts
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<test::ScriptedGPUBackend>();
        backend->reply(c.replies);
        const GPUCacheVerifier verifier(backend);
        EXPECT_EQ(verifier.same("a", "b"), c.same) << (c.replies.empty() ? "(none)" : c.replies[0]);
    }
}

TEST(GPUCacheVerifier, SendsTheJudgePromptWithItsFixedOptions) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"같음"});
    const GPUCacheVerifier verifier(backend);
    EXPECT_EQ(verifier.id(), "gpu-judge");
    verifier.same("재택 규정 알려줘", "WFH 규정은?");

    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].messages, (std::vector<ChatMessage>{
                                   ChatMessage::system(GPUCacheVerifier::system()),
                                   ChatMessage::user("저장된 질문: 재택 규정 알려줘\n새 질문: WFH 규정은?"),
                               }));
    EXPECT_EQ(log[0].options, GenerateOptions("big", 4, 0, 1, false, "cache-judge", std::nullopt));
    const std::string& system = GPUCacheVerifier::system();
    EXPECT_EQ(std::count(system.begin(), system.end(), '\n'), 3);
    EXPECT_TRUE(system.starts_with("너는 캐시 관리자다."));
    EXPECT_TRUE(system.ends_with("한 단어로만 답한다: 같음 또는 다름"));
}

TEST(GPUCacheVerifier, BackendFailuresPassThroughUnchanged) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    const YeltoError down = YeltoError::failed("GPU 엔진에 닿지 못했습니다(http://127.0.0.1:8765).");
    backend->failWhenUserSays("저장된 질문", down);
    const GPUCacheVerifier verifier(backend);
    try {
        verifier.same("a", "b");
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error, down);
    }
}

TEST(OnDeviceCacheVerifier, JudgesOnTheOnDeviceModelWithTheSameInstructions) {
    test::ScriptedModel s;
    s.backend->reply({" 같음 "});
    const OnDeviceCacheVerifier verifier(s.model);
    EXPECT_EQ(verifier.id(), "local-judge");
    EXPECT_TRUE(verifier.same("x", "y"));
    const auto log = s.backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"), GPUCacheVerifier::system());
    EXPECT_EQ(log[0].content("user"), "저장된 질문: x\n새 질문: y");

    test::ScriptedModel other;
    other.backend->reply({"다름"});
    EXPECT_FALSE(OnDeviceCacheVerifier(other.model).same("x", "y"));
}

}  // namespace
}  // namespace yelto
