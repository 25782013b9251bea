#include "readers/meeting_dissect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/error.h"
#include "readers/meeting_dissect_text_tool.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using MeetingDissect::ActionItem;
using MeetingDissect::Decision;
using MeetingDissect::Slide;

TEST(MeetingTimeline, LabelsAndOrder) {
    struct Case {
        double seconds;
        const char* label;
    } cases[] = {{0.5, "00:01"}, {75.4, "01:15"}, {3599.4, "59:59"}, {3599.5, "1:00:00"}, {3599.6, "1:00:00"},
                 {3725, "1:02:05"}, {0, "00:00"}, {2.5, "00:03"}, {36000, "10:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(MeetingDissect::timeLabel(c.seconds), c.label) << c.seconds;
    for (double odd : {std::nan(""), -5.0, 1e300}) EXPECT_EQ(MeetingDissect::timeLabel(odd), "00:00");

    EXPECT_EQ(MeetingDissect::timeline({}, {}), "");
    EXPECT_EQ(MeetingDissect::timeline({{60.2, 61, "말", std::nullopt}, {90, 91, "둘\n셋", std::nullopt}},
                                       {{60.0, "S"}, {90, "A\nB"}}),
              "[01:00] (화면) S\n[01:00] 말\n[01:30] 둘\n셋\n[01:30] (화면) A / B");
}

TEST(MeetingTimeline, Thinning) {
    const std::string short_ = "a\nb";
    EXPECT_EQ(MeetingDissect::thin(short_), short_);
    // 1,000 lines, 70,000 characters: keep 857, step 1.
    std::string seventy;
    for (int i = 0; i < 1000; ++i) seventy += std::string(69, 'x') + "\n";
    seventy.pop_back();
    seventy += "x";
    EXPECT_EQ(MeetingDissect::thin(seventy), seventy.substr(0, seventy.size()));
    // 4,000 lines, 200,000 characters: keep 1,200, step 3.
    std::string big;
    for (int i = 0; i < 4000; ++i) {
        std::string line = std::to_string(i);
        line += std::string(49 - line.size(), '.');
        big += line + "\n";
    }
    big.pop_back();
    big += ".";
    const std::string thinned = MeetingDissect::thin(big);
    EXPECT_EQ(thinned.substr(0, 4), "0...");
    EXPECT_EQ(std::count(thinned.begin(), thinned.end(), '\n'), 1333);
    EXPECT_NE(thinned.find("\n3....."), std::string::npos);
    EXPECT_EQ(thinned.find("\n1....."), std::string::npos);
    // One line of 100,000 characters survives whole; characters are graphemes, not bytes.
    std::string one;
    for (int i = 0; i < 100000; ++i) one += "가";
    EXPECT_EQ(MeetingDissect::thin(one), one);
    std::string korean;
    for (int i = 0; i < 59997; ++i) korean += "가";
    korean += "\n\n가";
    EXPECT_EQ(MeetingDissect::thin(korean), korean);
}

TEST(MeetingSnap, Owners) {
    struct Case {
        const char* name;
        std::vector<std::string> attendees;
        const char* expected;
    } cases[] = {
        {"가나다 씨", {"가나다", "라마바"}, "가나다"},
        {"마바님", {"가나다", "라마바"}, "라마바"},
        {"나다", {"가나다", "하나다"}, "나다"},
        {"가나타", {"가나다", "라마바"}, "가나다"},
        {"\t민수 씨 ", {}, "민수"},
        {"님", {}, ""},
        {"민수", {"김민수"}, "김민수"},
        {"xyz", {"김민수"}, "xyz"},
        {"최", {"김민수", "이지영"}, "최"},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingDissect::snap(c.name, c.attendees), c.expected) << c.name;
}

TEST(MeetingFinalAnswer, Marker) {
    EXPECT_EQ(MeetingDissect::finalAnswer("a<channel|>b<channel|>c"), "c");
    EXPECT_EQ(MeetingDissect::finalAnswer("abc"), "abc");
    EXPECT_EQ(MeetingDissect::finalAnswer("abc<channel|>"), "");
}

const std::vector<TranscriptSegment> kSegments = {{0, 5, "민수: 견적서는 다음 주 금요일까지 보낼게요", std::nullopt},
                                                   {5, 10, "지영: 가격 인상은 다음 회의에서 보죠", std::nullopt}};

std::shared_ptr<test::ScriptedGPUBackend> scripted(std::vector<std::string> extraction, std::string verification) {
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    auto replies = std::make_shared<std::vector<std::string>>(std::move(extraction));
    auto next = std::make_shared<std::size_t>(0);
    backend->onGenerate([replies, next, verification](const test::GenerateRequest& r) -> std::optional<std::vector<std::string>> {
        if (r.content("system") == MeetingDissect::verificationPrompt()) return std::vector<std::string>{verification};
        return std::vector<std::string>{(*replies)[std::min((*next)++, replies->size() - 1)]};
    });
    return backend;
}

TEST(MeetingDissectRun, ReportPromptsAndDeferral) {
    auto backend = scripted(
        {R"j(생각 중<channel|>{"summary":" 견적과 가격 ","decisions":["가격 인상",{"decision":"NULL"},{"decision":"  "},{"decision":"발표 확정","time":"null"},3],
            "action_items":[{"owner":"민수 씨","task":"견적서 보내기","due":"다음 주 금요일","time":"00:00"},{"task":"null"},"x",{"owner":"null","task":"확인"}],
            "open_questions":["가격 인상",5,""],"topics":["견적"]})j"},
        R"j(판정: [{"n":" 1 ","verdict":"보류(다음 회의)"},{"n":2,"verdict":"확정"},{"n":2.5,"verdict":"보류"}])j");
    const auto report = MeetingDissect::dissect(kSegments, {}, {" 김민수 ", "", "\t", "이지영"}, *backend);
    EXPECT_EQ(report.summary, "견적과 가격");
    EXPECT_EQ(report.decisions, (std::vector<Decision>{{"발표 확정", std::nullopt}}));
    EXPECT_EQ(report.openQuestions, (std::vector<std::string>{"가격 인상", ""}));
    EXPECT_EQ(report.actionItems, (std::vector<ActionItem>{{"김민수", "견적서 보내기", "다음 주 금요일", "00:00"},
                                                           {std::nullopt, "확인", std::nullopt, std::nullopt}}));
    EXPECT_EQ(report.topics, (std::vector<std::string>{"견적"}));
    EXPECT_EQ(report.transcriptChars, 45);
    EXPECT_EQ(report.slides, 0);

    const auto log = backend->generateLog();
    ASSERT_EQ(log.size(), 2u);
    const std::string source =
        "참석자: 김민수, 이지영\n받아쓰기 속 비슷한 이름은 참석자 이름으로 바로잡는다.\n\n[00:00] 민수: 견적서는 다음 주 금요일까지 보낼게요\n"
        "[00:05] 지영: 가격 인상은 다음 회의에서 보죠";
    EXPECT_EQ(log[0].content("system"), MeetingDissect::extractionPrompt());
    EXPECT_EQ(log[0].content("user"), source);
    EXPECT_EQ(log[0].options, GenerateOptions("big", 3000, 0, 1, false));
    EXPECT_EQ(log[1].content("user"), source + "\n\n결정 후보\n1. 가격 인상\n2. 발표 확정");
    EXPECT_EQ(log[1].options, GenerateOptions("big", 144, 0, 1, false));
    const std::string prompt = MeetingDissect::extractionPrompt();
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 10);
    EXPECT_EQ(MeetingDissect::strictExtractionPrompt().substr(0, MeetingDissect::extractionPrompt().size() + 1),
              MeetingDissect::extractionPrompt() + "\n");

    EXPECT_EQ(MeetingDissect::markdown(report), "## 요약\n견적과 가격\n\n## 결정\n- 발표 확정\n\n## 할 일\n- [ ] 김민수: 견적서 보내기 (기한 다음 주 "
                                                "금요일)\n- [ ] 확인\n\n## 남은 쟁점\n- 가격 인상\n- \n");
    EXPECT_EQ(MeetingDissect::Report::fromJSON(report.json()), report);
}

TEST(MeetingDissectRun, RetryAcceptance) {
    struct Case {
        std::vector<std::string> replies;
        std::size_t calls;  // extraction calls
        bool ok;
    } cases[] = {
        {{R"j({"summary":"s"})j", R"j({"decisions":[]})j"}, 2, true},
        {{R"j([{"action_items":[]}])j"}, 1, true},
        {{R"j([{"decisions":[]},{"decisions":[]}])j", "x"}, 2, false},
        {{R"j({"decisions":[]}<channel|>no json)j", "<channel|>"}, 2, false},
        {{R"j(<channel|>{"decisions":{}}")j", R"j({"action_items":[{"task":"t"}]})j"}, 2, true},
    };
    for (const auto& c : cases) {
        auto backend = scripted(c.replies, "[]");
        if (c.ok) {
            EXPECT_NO_THROW(MeetingDissect::dissect(kSegments, {}, {}, *backend));
        } else {
            EXPECT_THROW(MeetingDissect::dissect(kSegments, {}, {}, *backend), YeltoError);
        }
        const auto log = backend->generateLog();
        ASSERT_EQ(log.size(), c.calls) << c.replies[0];
        if (c.calls == 2) {
            EXPECT_EQ(log[1].content("system"), MeetingDissect::strictExtractionPrompt());
        }
    }
}

TEST(MeetingDissectRun, Failures) {
    test::ScriptedGPUBackend idle;
    try {
        MeetingDissect::dissect({}, {}, {"a"}, idle);
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_STREQ(e.what(), "받아쓰기와 화면 내용이 모두 비었습니다.");
    }
    EXPECT_TRUE(idle.generateLog().empty());

    auto backend = scripted({"처음", "가나다<channel|>{"}, "[]");
    try {
        MeetingDissect::dissect({}, {{0, "슬라이드"}}, {}, *backend);
        FAIL();
    } catch (const YeltoError& e) {
        EXPECT_STREQ(e.what(), "모델 답을 JSON으로 읽지 못했습니다. (답 14자)");
    }
    // Slides alone are a timeline.
    auto slides = scripted({R"j({"decisions":[]})j"}, "[]");
    const auto r = MeetingDissect::dissect({}, {{0, "A"}}, {}, *slides);
    EXPECT_EQ(r.transcriptChars, 0);
    EXPECT_EQ(r.slides, 1);
    EXPECT_EQ(slides->generateLog().at(0).content("user"), "[00:00] (화면) A");
}

TEST(MeetingDissectRun, VerificationReplies) {
    const char* extraction = R"j({"decisions":["a","b","c"],"open_questions":["b"]})j";
    struct Case {
        const char* reply;
        std::vector<std::string> decisions;
    } cases[] = {
        {R"j([{"n":2,"verdict":"보류"}])j", {"a", "c"}},
        {R"j(x [{"n":"+3","verdict":"일단 보류함"}] y)j", {"a", "b"}},
        {R"j([{"n":"3x","verdict":"보류"},{"n":1,"verdict":"확정"}])j", {"a", "b", "c"}},
        {R"j([{"n":1,"verdict":"보류"},])j", {"a", "b", "c"}},
        {"보류", {"a", "b", "c"}},
        {R"j(]{"n":1}[)j", {"a", "b", "c"}},
        {R"j([{"n":9,"verdict":"보류"}])j", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        auto backend = scripted({extraction}, c.reply);
        const auto report = MeetingDissect::dissect(kSegments, {}, {}, *backend);
        std::vector<std::string> texts;
        for (const auto& d : report.decisions) texts.push_back(d.decision);
        EXPECT_EQ(texts, c.decisions) << c.reply;
    }
    auto backend = scripted({extraction}, R"j([{"n":2,"verdict":"보류"}])j");
    EXPECT_EQ(MeetingDissect::dissect(kSegments, {}, {}, *backend).openQuestions, (std::vector<std::string>{"b"}));
    auto none = scripted({R"j({"decisions":[]})j"}, "[]");
    MeetingDissect::dissect(kSegments, {}, {}, *none);
    EXPECT_EQ(none->generateLog().size(), 1u);
}

// The debug copy goes to a private folder only, only with "1", never through a planted link.
TEST(MeetingDissectRun, DebugFile) {
    test::TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::filesystem::path file = std::filesystem::path(runtime.path()) / "yelto-meeting-raw.txt";
    for (const char* value : {"0", "true", " 1"}) {
        ::setenv("YELTO_DEBUG_MEETING", value, 1);
        auto backend = scripted({"a", "b"}, "[]");
        EXPECT_THROW(MeetingDissect::dissect(kSegments, {}, {}, *backend), YeltoError);
        EXPECT_FALSE(std::filesystem::exists(file)) << value;
    }
    ::setenv("YELTO_DEBUG_MEETING", "1", 1);
    // A link planted at the name is replaced, its target left alone.
    test::TempDir elsewhere;
    const std::string target = elsewhere.write("victim", "keep");
    std::filesystem::create_symlink(target, file);
    auto backend = scripted({"first", "second reply"}, "[]");
    EXPECT_THROW(MeetingDissect::dissect(kSegments, {}, {}, *backend), YeltoError);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(test::readFile(file.string()), "second reply");
    EXPECT_EQ(test::readFile(target), "keep");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A runtime folder open to others is not used; the per-user temporary folder is.
    ::chmod(runtime.path().c_str(), 0755);
    const auto folder = MeetingDissect::debugFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename().string(), "yelto-" + std::to_string(::getuid()));
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("YELTO_DEBUG_MEETING");
    if (oldRuntime) {
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(MeetingDissectRun, PlantedTempFolderIsRefused) {
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    test::TempDir tmp;
    test::TempDir elsewhere;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    std::filesystem::create_directory_symlink(elsewhere.path(), std::filesystem::path(tmp.path()) / ("yelto-" + std::to_string(::getuid())));
    EXPECT_FALSE(MeetingDissect::debugFolder());
    if (oldTmp) {
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    if (oldRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

TEST(MeetingMarkdown, Layout) {
    MeetingDissect::Report r;
    EXPECT_EQ(MeetingDissect::markdown(r), "## 요약\n\n");
    r.decisions = {{"d", "01:02"}};
    EXPECT_EQ(MeetingDissect::markdown(r), "## 요약\n\n\n## 결정\n- d (01:02)\n");
}

TEST(MeetingTool, LinesSlidesAndFormat) {
    EXPECT_EQ(transcriptLines("a\r\nb\rc\n\n  \t\n d \xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9g\vh\fi"),
              (std::vector<std::string>{"a", "b", "c", " d ", "e", "f", "g", "h", "i"}));
    auto backend = scripted({R"j({"decisions":[],"summary":"요약"})j"}, "[]");
    MeetingDissectTextTool tool(backend);
    std::string text;
    for (int i = 0; i < 13; ++i) text += "줄" + std::to_string(i) + "\n";
    const auto r = tool.call({{"text", text}, {"slides", JSONValue::array({"S0", "S1"})}, {"format", "JSON"}});
    EXPECT_EQ(r.content, "## 요약\n요약\n");
    ASSERT_TRUE(r.structured);
    const std::string user = backend->generateLog().at(0).content("user");
    EXPECT_NE(user.find("[01:00] 줄12\n[01:00] (화면) S1"), std::string::npos);
    EXPECT_EQ(user.rfind("[00:00] 줄0\n[00:00] (화면) S0\n[00:05] 줄1", 0), 0u);
    const auto json = tool.call({{"text", "a"}, {"format", "json"}});
    EXPECT_EQ(json.content.substr(0, 23), "{\n  \"action_items\": [],");

    EXPECT_STREQ(test::callError(tool, {{"text", ""}}).what(), "받아쓰기와 화면 내용이 모두 비었습니다.");
    EXPECT_STREQ(test::callError(tool, {{"text", "a"}, {"slides", JSONValue::array({1})}}).what(), "slides는 문자열 배열이어야 합니다.");
    EXPECT_STREQ(test::callError(tool, {{"text", "a"}, {"attendees", 3}}).what(), "attendees는 문자열 배열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
