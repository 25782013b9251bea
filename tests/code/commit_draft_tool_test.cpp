#include "code/commit_draft_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

const std::string kDiff =
    "diff --git a/src/store/cache.py b/src/store/cache.py\n--- a/src/store/cache.py\n+++ b/src/store/cache.py\n"
    "@@ -1,2 +1,4 @@ class Cache:\n+    def load(self):\n+        pass\n";

// A polisher that answers by script and keeps what it was asked.
class ScriptedPolisher final : public TextPolisher {
public:
    explicit ScriptedPolisher(std::string reply, bool fails = false) : reply_(std::move(reply)), fails_(fails) {}
    std::string subject(const std::vector<std::string>& facts, std::string_view draft,
                        std::string_view language) const override {
        facts_ = facts;
        draft_ = draft;
        language_ = language;
        if (fails_) throw YeltoError::failed("model down");
        return reply_;
    }
    mutable std::vector<std::string> facts_;
    mutable std::string draft_;
    mutable std::string language_;

private:
    std::string reply_;
    bool fails_;
};

TEST(CommitDraftTool, TextWithSecretsAndPullRequestBody) {
    const CommitDraftTool tool;
    EXPECT_EQ(tool.call({{"diff", kDiff}}).content, "feat(store): load 추가\n\n- src/store/cache.py (+2 −0), 추가: load");
    const std::string secretDiff = kDiff + "+KEY = \"AKIAABCDEFGHIJKLMNOP\"\n";
    const MCPToolResult result = tool.call({{"diff", secretDiff}, {"pr", true}});
    EXPECT_FALSE(result.structured);
    EXPECT_TRUE(result.content.starts_with(
        "⚠ 비밀값 의심: AWS 키 (src/store/cache.py)\n\nfeat(store): load 추가\n\n- src/store/cache.py (+3 −0), 추가: load"
        "\n\n---\n## 요약\n"))
        << result.content;
    EXPECT_EQ(result.content.find("AKIAABCD"), std::string::npos);
    // "repo" is never read when "diff" is there.
    EXPECT_EQ(tool.call({{"diff", kDiff}, {"repo", "/no/such/repo"}, {"language", "en"}}).content,
              "feat(store): add load\n\n- src/store/cache.py (+2 −0), adds load");
    EXPECT_EQ(tool.call({{"diff", kDiff}, {"language", "fr"}}).content.substr(0, 24), "feat(store): load 추가");
}

TEST(CommitDraftTool, JSONBytesInDeclarationOrder) {
    const CommitDraftTool tool;
    const std::string diff =
        "diff --git a/docs/a.md b/docs/b.md\nrename from docs/a.md\nrename to docs/b.md\n+++ b/docs/b.md\n"
        "+token: \"abcdefgh12\"\n";
    const MCPToolResult result = tool.call({{"diff", diff}, {"format", "json"}, {"pr", "not read"}});
    EXPECT_EQ(result.content,
              R"j({"type":"docs","scope":"docs","subject":"docs(docs): b 문서 갱신","body":["- docs\/b.md: docs\/a.md에서 이름 변경"],)j"
              R"j("prBody":"## 요약\n- docs(docs): b 문서 갱신\n\n## 바뀐 파일\n| 파일 | 상태 | +\/− |\n|-|-|-|\n)j"
              R"j(| `docs\/b.md` | renamed | +1 −0 |\n\n## 테스트\n- 테스트 변경 없음. 확인 필요.\n\n## 주의\n)j"
              R"j(- 비밀값 의심: 비밀번호 대입 (docs\/b.md)","files":[{"path":"docs\/b.md","oldPath":"docs\/a.md",)j"
              R"j("status":"renamed","added":1,"removed":0,"contexts":[],"newSymbols":[],"removedSymbols":[],"binary":false}],)j"
              R"j("secrets":[{"path":"docs\/b.md","kind":"비밀번호 대입"}]})j");
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured, *parseJSON(result.content));
    // No scope, no old path: both keys left out.
    const MCPToolResult plain = tool.call({{"diff", "diff --git a/x.c b/x.c\n+a\n"}, {"format", "json"}});
    EXPECT_EQ(plain.content.find("\"scope\""), std::string::npos);
    EXPECT_EQ(plain.content.find("\"oldPath\""), std::string::npos);
}

TEST(CommitDraftTool, PolisherRewritesOnlyTheSubject) {
    struct Case {
        std::string reply;
        bool fails;
        std::string subject;
    };
    const std::string ninety(90 - std::string("feat(store): ").size(), 'a');
    const std::vector<Case> cases = {
        {"feat(store): 캐시 적재 추가", false, "feat(store): 캐시 적재 추가"},
        {"캐시 적재 추가", false, "feat(store): 캐시 적재 추가"},
        {"feat(store): " + ninety, false, "feat(store): " + ninety},
        {"feat(store): " + ninety + "b", false, "feat(store): load 추가"},
        {std::string(90, 'b'), false, "feat(store): " + std::string(90, 'b')},
        {"", false, "feat(store): load 추가"},
        {"무엇이든", true, "feat(store): load 추가"},
    };
    for (const Case& c : cases) {
        auto polisher = std::make_shared<ScriptedPolisher>(c.reply, c.fails);
        const CommitDraftTool tool(polisher);
        const MCPToolResult result = tool.call({{"diff", kDiff}, {"pr", true}});
        EXPECT_EQ(result.content.substr(0, result.content.find('\n')), c.subject) << c.reply;
        // The body and the pull-request summary keep the rule-based subject.
        EXPECT_NE(result.content.find("\n- src/store/cache.py (+2 −0), 추가: load\n"), std::string::npos);
        EXPECT_NE(result.content.find("## 요약\n- feat(store): load 추가\n"), std::string::npos);
        EXPECT_EQ(polisher->draft_, "feat(store): load 추가");
        EXPECT_EQ(polisher->facts_,
                  (std::vector<std::string>{"- src/store/cache.py (+2 −0), 추가: load", "문맥: class Cache:"}));
    }
}

TEST(CommitDraftTool, FactsTakeAtMostFiveContexts) {
    std::string diff;
    for (int f = 0; f < 2; ++f) {
        diff += "diff --git a/f" + std::to_string(f) + ".c b/f" + std::to_string(f) + ".c\n";
        for (int h = 0; h < 3; ++h) diff += "@@ -1 +1 @@ c" + std::to_string(f) + std::to_string(h) + "\n+x\n";
    }
    auto polisher = std::make_shared<ScriptedPolisher>("");
    CommitDraftTool(polisher).call({{"diff", diff}});
    EXPECT_EQ(polisher->facts_, (std::vector<std::string>{"- f0.c (+3 −0)", "- f1.c (+3 −0)", "문맥: c00", "문맥: c01",
                                                          "문맥: c02", "문맥: c10", "문맥: c11"}));
}

TEST(LocalPolisher, AsksTheOnDeviceModelOnceAndTakesTheFirstLine) {
    test::TempDir dir;
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->reply({"\n\n  로그인 재시도 수정  \n다른 줄"});
    const LocalPolisher polisher(std::make_shared<LocalServerModel>(backend, dir.path(), Environment{{"YELTO_GPU", "1"}}));
    EXPECT_EQ(polisher.subject({"- a.py (+1 −0)", "문맥: def f():"}, "fix: a 수정", "ko"), "로그인 재시도 수정");
    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"), LocalPolisher::instructions());
    EXPECT_EQ(log[0].content("user"),
              "한국어 명사형(…추가, …수정)으로 50자 안의 제목 한 줄만 출력해. 타입 접두어(feat: 등)는 쓰지 마.\n"
              "초안: fix: a 수정\n사실:\n- a.py (+1 −0)\n문맥: def f():");
    EXPECT_TRUE(LocalPolisher::prompt({}, "d", "en").starts_with("영어 명령형으로 50자"));
    EXPECT_TRUE(LocalPolisher::prompt({}, "d", "EN").starts_with("한국어 명사형"));

    // Through the tool: the polished subject; an unavailable model leaves the draft.
    const CommitDraftTool tool(std::make_shared<LocalPolisher>(
        std::make_shared<LocalServerModel>(backend, dir.path(), Environment{{"YELTO_GPU", "1"}})));
    EXPECT_TRUE(tool.call({{"diff", kDiff}}).content.starts_with("feat(store): 로그인 재시도 수정\n"));
    const CommitDraftTool off(std::make_shared<LocalPolisher>(
        std::make_shared<LocalServerModel>(backend, dir.path(), Environment{{"YELTO_GPU", "0"}})));
    EXPECT_TRUE(off.call({{"diff", kDiff}}).content.starts_with("feat(store): load 추가\n"));

    // A failing server: the polisher passes the failure on, the tool keeps its draft.
    auto failing = std::make_shared<test::ScriptedGPUBackend>();
    failing->failWhenUserSays("초안", YeltoError::failed("server down"));
    auto failingModel = std::make_shared<LocalServerModel>(failing, dir.path(), Environment{{"YELTO_GPU", "1"}});
    EXPECT_THROW(LocalPolisher(failingModel).subject({}, "x", "ko"), YeltoError);
    EXPECT_TRUE(CommitDraftTool(std::make_shared<LocalPolisher>(failingModel))
                    .call({{"diff", kDiff}})
                    .content.starts_with("feat(store): load 추가\n"));
}

TEST(CommitDraftTool, Errors) {
    const CommitDraftTool tool;
    EXPECT_EQ(test::callError(tool, {}).message(), "diff 또는 repo가 필요합니다.");
    EXPECT_EQ(test::callError(tool, {{"diff", ""}, {"repo", "/no/such/repo"}}).message(), "바뀐 내용이 없습니다.");
    EXPECT_EQ(test::callError(tool, {{"diff", " \n\t "}}).message(), "바뀐 내용이 없습니다.");
    EXPECT_EQ(test::callError(tool, {{"repo", "/no/such/repo"}}).message(), "git diff 실패: /no/such/repo");
    EXPECT_EQ(test::callError(tool, {{"repo", "~/no/such/repo"}}).message(),
              "git diff 실패: " + homeDirectory().string() + "/no/such/repo");
    EXPECT_EQ(test::callError(tool, {{"diff", kDiff}, {"pr", "yes"}}).message(), "pr은 true/false여야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"diff", 3}}).message(), "diff는 문자열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
