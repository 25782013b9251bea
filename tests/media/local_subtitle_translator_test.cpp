#include "media/local_subtitle_translator.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"

namespace yelto {
namespace {

// A model that answers one scripted reply and keeps what it was asked.
class ScriptedModel final : public OnDeviceModel {
public:
    explicit ScriptedModel(std::string reply, bool fails = false) : reply_(std::move(reply)), fails_(fails) {}
    std::string id() const override { return "local-scripted"; }
    ModelAvailability availability() const override { return {true, ""}; }
    void prewarm(std::string_view) const override {}
    std::string respond(std::string_view instructions, std::string_view prompt) const override {
        const std::lock_guard lock(mutex_);
        asked.emplace_back(instructions, prompt);
        if (fails_) throw YeltoError::failed("server down");
        return reply_;
    }
    mutable std::vector<std::pair<std::string, std::string>> asked;

private:
    std::string reply_;
    bool fails_;
    mutable std::mutex mutex_;
};

TEST(LocalSubtitleTranslator, SendsTheInstructionsAndNumberedLines) {
    const auto model = std::make_shared<ScriptedModel>("1. Hello\n2. Bye");
    const LocalSubtitleTranslator translator(model);
    EXPECT_EQ(translator.translate({"안녕하세요", " 잘 가 "}, "en"), (std::vector<std::string>{"Hello", "Bye"}));
    ASSERT_EQ(model->asked.size(), 1u);
    EXPECT_EQ(model->asked[0].first,
              "너는 자막 번역기다. 번호 붙은 줄을 en로 번역한다. 줄 수와 번호를 그대로 지킨다.\n"
              "각 줄은 \"번호. 번역\" 꼴로만 쓴다. 설명을 덧붙이지 않는다.");
    EXPECT_EQ(model->asked[0].second, "1. 안녕하세요\n2.  잘 가 ");
    EXPECT_EQ(LocalSubtitleTranslator::instructions("日本語").substr(0, 58), "너는 자막 번역기다. 번호 붙은 줄을 日本語");
}

TEST(LocalSubtitleTranslator, ReadsTheReplyByNumber) {
    const std::vector<std::string> three{"a", "b", "c"};
    const struct Case {
        const char* reply;
        std::vector<std::string> expected;
    } cases[] = {
        {"1. one\n2. two\n3. three", {"one", "two", "three"}},
        {"3. three\n1. one\n2. two", {"one", "two", "three"}},   // out of order
        {"1. one\n3. three", {"one", "three"}},                    // line 2 missing
        {"1. first\n2. two\n1. again", {"again", "two"}},          // the later 1 wins
        {"1. one\n4. four", {"one"}},                              // beyond the input
        {"2.", {""}},                                              // empty but present
        {"3) three", {"three"}},
        {"3)", {""}},
        {"  \t3.\tthree  ", {"three"}},
        {" 3 . three", {}},                                        // space before the separator
        {"-1. minus\n0. zero", {}},                                // outside the range
        {"three", {}},
        {"three. 3", {}},
        {"+2. plus", {"plus"}},
        {"99999999999999999999. big", {}},                         // beyond 64 bits
        {"1. a.b) c\n\n\n2) d. e", {"a.b) c", "d. e"}},            // the first separator counts
        {"1. one\r\n", {"one\r"}},                                  // only spaces and tabs are trimmed
        {"", {}},
    };
    for (const Case& c : cases) {
        const LocalSubtitleTranslator translator(std::make_shared<ScriptedModel>(c.reply));
        EXPECT_EQ(translator.translate(three, "English"), c.expected) << c.reply;
    }
}

TEST(LocalSubtitleTranslator, ModelErrorsPassThrough) {
    const LocalSubtitleTranslator translator(std::make_shared<ScriptedModel>("", true));
    try {
        translator.translate({"a"}, "en");
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.message(), "server down");
    }
    EXPECT_EQ(LocalSubtitleTranslator::kUnavailable,
              "번역에 쓸 로컬 모델을 쓸 수 없습니다. `yelto gpu on`으로 GPU ON 모드를 켜고 `yelto gpu start`로 "
              "로컬 모델 서버를 띄우세요.");
}

}  // namespace
}  // namespace yelto
