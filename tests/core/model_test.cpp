#include "core/model.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/error.h"

using namespace yelto;

namespace {

// Answers generate with a fixed list and records the options it was given.
class ScriptedBackend final : public GPUBackend {
public:
    explicit ScriptedBackend(std::vector<std::string> texts, bool fail = false)
        : texts_(std::move(texts)), fail_(fail) {}

    std::vector<std::string> generate(const std::vector<ChatMessage>& messages,
                                      const GenerateOptions& options) const override {
        std::lock_guard lock(mutex_);
        seen_.push_back(options);
        lastMessages_ = messages;
        if (fail_) throw YeltoError::failed("GPU 없음");
        return texts_;
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view,
                    std::int64_t) const override {
        return "";
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override { return {}; }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override {
        return {};
    }

    std::vector<GenerateOptions> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<ChatMessage> lastMessages() const {
        std::lock_guard lock(mutex_);
        return lastMessages_;
    }

private:
    std::vector<std::string> texts_;
    bool fail_;
    mutable std::mutex mutex_;
    mutable std::vector<GenerateOptions> seen_;
    mutable std::vector<ChatMessage> lastMessages_;
};

GenerateOptions bigOptions() { return GenerateOptions("big", 256, 0.2, 5, true, "review-v1"); }

}  // namespace

TEST(GPUBackend, CompleteAsksForOneTextAndTakesTheFirst) {
    ScriptedBackend backend({"first", "second"});
    const GenerateOptions options = bigOptions();
    const std::vector<ChatMessage> chat = {ChatMessage::system("규칙"), ChatMessage::user("질문")};
    EXPECT_EQ(backend.complete(chat, options), "first");
    ASSERT_EQ(backend.seen().size(), 1u);
    GenerateOptions expected = options;
    expected.n = 1;
    EXPECT_EQ(backend.seen()[0], expected);
    EXPECT_EQ(options.n, 5);
    EXPECT_EQ(backend.lastMessages(), chat);
}

TEST(GPUBackend, CompleteOnAnEmptyAnswerOrAFailure) {
    EXPECT_EQ(ScriptedBackend({}).complete({ChatMessage::user("q")}, bigOptions()), "");
    try {
        ScriptedBackend({}, true).complete({ChatMessage::user("q")}, bigOptions());
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e, YeltoError::failed("GPU 없음"));
    }
}

TEST(ChatMessage, MakersEqualityAndJSON) {
    EXPECT_EQ(ChatMessage::system("x"), (ChatMessage{"system", "x"}));
    EXPECT_EQ(ChatMessage::user("x"), (ChatMessage{"user", "x"}));
    EXPECT_NE(ChatMessage::user("x"), ChatMessage::system("x"));
    EXPECT_EQ(ChatMessage::user("안녕").json(), JSONValue::object({{"role", "user"}, {"content", "안녕"}}));
    EXPECT_EQ(ChatMessage::fromJSON(*parseJSON(R"({"role":"system","content":"c","extra":1})")),
              ChatMessage::system("c"));
    EXPECT_FALSE(ChatMessage::fromJSON(*parseJSON(R"({"role":"system"})")));
    EXPECT_FALSE(ChatMessage::fromJSON(*parseJSON(R"({"role":"system","content":3})")));
}

TEST(GenerateOptions, WritesFixedKeysInOrder) {
    GenerateOptions plain("big", 128, 0.5, 2, false);
    EXPECT_EQ(plain.jsonText(),
              R"({"model":"big","temperature":0.5,"n":2,"speculative":false,"max_tokens":128})");
    EXPECT_EQ(plain.json(), *parseJSON(plain.jsonText()));
    GenerateOptions full("big", 128, 0, 1, true, "sys-1", "ko-style");
    EXPECT_EQ(full.jsonText(), R"({"model":"big","temperature":0,"n":1,"speculative":true,"max_tokens":128,)"
                               R"("prefix_cache_key":"sys-1","adapter":"ko-style"})");
    EXPECT_EQ(GenerateOptions::fromJSON(full.json()), full);
    EXPECT_EQ(GenerateOptions::fromJSON(plain.json()), plain);
}

TEST(GenerateOptions, ReadingNeedsTheRequiredKeysWithTheirKinds) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"({"model":"big","temperature":0.1,"n":1,"speculative":false,"max_tokens":8})", true},
        {R"({"model":"big","temperature":0.1,"n":1,"speculative":false,"max_tokens":8,"other":[]})", true},
        {R"({"model":"big","temperature":0.1,"n":1,"speculative":false})", false},
        {R"({"model":"big","temperature":"0.1","n":1,"speculative":false,"max_tokens":8})", false},
        {R"({"model":"big","temperature":0.1,"n":1.5,"speculative":false,"max_tokens":8})", false},
        {R"({"model":"big","temperature":0.1,"n":1,"speculative":0,"max_tokens":8})", false},
        {R"({"model":1,"temperature":0.1,"n":1,"speculative":false,"max_tokens":8})", false},
        {R"({"model":"big","temperature":0.1,"n":1,"speculative":false,"max_tokens":8,"adapter":5})", false},
        {R"([])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GenerateOptions::fromJSON(*parseJSON(c.json)).has_value(), c.ok) << c.json;
    auto read = GenerateOptions::fromJSON(*parseJSON(cases[0].json));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->adapter);
    EXPECT_FALSE(read->prefixCacheKey);
}
