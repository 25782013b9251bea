#include "code/completion_backends.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/error.h"
#include "model/on_device_model.h"
#include "support/scripted_gpu_backend.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;
using Kind = HTTPCompletionBackend::Kind;
using test::ClosedPort;
using test::StandInHTTPServer;
using test::StandInReply;
using test::StandInRequest;

template <class Call>
YeltoError errorOf(Call&& call) {
    try {
        call();
    } catch (const YeltoError& error) {
        return error;
    }
    ADD_FAILURE() << "no YeltoError";
    return YeltoError::failed("");
}

JSONValue parsed(std::string_view text) { return parseJSON(text).value(); }

TEST(HTTPCompletionBackend, FromEnvironment) {
    const struct {
        Environment environment;
        Kind kind;
        std::string url, model;
    } cases[] = {
        {{}, Kind::ollama, "http://127.0.0.1:11434", "qwen2.5-coder:1.5b"},
        {{{"YELTO_FIM_URL", "http://127.0.0.1:1234"}},
         Kind::openai,
         "http://127.0.0.1:1234",
         "qwen2.5-coder:1.5b"},
        {{{"YELTO_FIM_URL", "http://localhost:11434"}},
         Kind::ollama,
         "http://localhost:11434",
         "qwen2.5-coder:1.5b"},
        {{{"YELTO_FIM_URL", ""}}, Kind::openai, "", "qwen2.5-coder:1.5b"},
        {{{"YELTO_FIM_KIND", "Openai"}}, Kind::ollama, "http://127.0.0.1:11434", "qwen2.5-coder:1.5b"},
        {{{"YELTO_FIM_KIND", "openai"}, {"YELTO_FIM_MODEL", "m"}},
         Kind::openai,
         "http://127.0.0.1:11434",
         "m"},
        {{{"YELTO_FIM_KIND", "ollama"}, {"YELTO_FIM_URL", "http://[::1]:8080"}},
         Kind::ollama,
         "http://[::1]:8080",
         "qwen2.5-coder:1.5b"},
    };
    for (const auto& c : cases) {
        const HTTPCompletionBackend backend = HTTPCompletionBackend::fromEnvironment(c.environment);
        EXPECT_EQ(backend.kind(), c.kind) << c.url;
        EXPECT_EQ(backend.baseURL(), c.url);
        EXPECT_EQ(backend.model(), c.model);
    }
    EXPECT_EQ(HTTPCompletionBackend::fromEnvironment({}).id(), "ollama:qwen2.5-coder:1.5b");
}

TEST(HTTPCompletionBackend, RequestBodies) {
    const HTTPCompletionBackend openai(Kind::openai, "http://127.0.0.1:1", "m");
    const auto o = openai.requestBody("pre", "suf", 64, {"\n"});
    EXPECT_EQ(o.path, "/v1/completions");
    EXPECT_EQ(o.body, parsed(R"({"model":"m","prompt":"pre","suffix":"suf","max_tokens":64,"temperature":0.2,
                                  "stop":["\n"]})"));
    const HTTPCompletionBackend ollama(Kind::ollama, "http://127.0.0.1:1", "m");
    const auto l = ollama.requestBody("pre", "suf", 5, {});
    EXPECT_EQ(l.path, "/api/generate");
    EXPECT_EQ(l.body, parsed(R"({"model":"m","prompt":"pre","suffix":"suf","stream":false,
                                  "options":{"num_predict":5,"temperature":0.2,"stop":[]}})"));
}

TEST(HTTPCompletionBackend, Parse) {
    const struct {
        const char* body;
        Kind kind;
        const char* result;  // null: fails with message
        const char* message;
    } cases[] = {
        {R"({"choices":[{"text":"x"},{"text":"y"}]})", Kind::openai, "x", nullptr},
        {R"({"choices":[{"text":""}]})", Kind::openai, "", nullptr},
        {R"({"response":"r"})", Kind::ollama, "r", nullptr},
        {R"({"response":""})", Kind::ollama, "", nullptr},
        {R"({"choices":[]})", Kind::openai, nullptr, "자동완성 서버 오류: 알 수 없는 응답"},
        {R"({"choices":[{"text":"x"}]})", Kind::ollama, nullptr, "자동완성 서버 오류: 알 수 없는 응답"},
        {R"({"response":"r"})", Kind::openai, nullptr, "자동완성 서버 오류: 알 수 없는 응답"},
        {"[1]", Kind::openai, nullptr, "자동완성 서버 오류: 알 수 없는 응답"},
        {R"({"choices":[],"error":5})", Kind::openai, nullptr, "자동완성 서버 오류: number(5.0)"},
        {R"({"error":"x"})", Kind::ollama, nullptr, "자동완성 서버 오류: string(\"x\")"},
        {R"({"error":null})", Kind::ollama, nullptr, "자동완성 서버 오류: null"},
        {R"({"error":true})", Kind::ollama, nullptr, "자동완성 서버 오류: bool(true)"},
        {R"({"error":0.5})", Kind::ollama, nullptr, "자동완성 서버 오류: number(0.5)"},
        {R"({"error":{"code":1}})", Kind::ollama, nullptr, "자동완성 서버 오류: object({\"code\":1})"},
    };
    for (const auto& c : cases) {
        if (c.result) {
            EXPECT_EQ(HTTPCompletionBackend::parse(c.body, c.kind), c.result) << c.body;
        } else {
            const YeltoError error = errorOf([&] { HTTPCompletionBackend::parse(c.body, c.kind); });
            EXPECT_EQ(error.kind(), YeltoError::Kind::Failed) << c.body;
            EXPECT_EQ(error.message(), c.message) << c.body;
        }
    }
    const YeltoError notJSON = errorOf([] { HTTPCompletionBackend::parse("<html>", Kind::ollama); });
    EXPECT_EQ(notJSON.kind(), YeltoError::Kind::Failed);
    EXPECT_TRUE(notJSON.message().starts_with("자동완성 서버의 답을 읽을 수 없습니다: JSON이 아닙니다("))
        << notJSON.message();
}

TEST(HTTPCompletionBackend, OnlyLoopbackHostsAreSpokenTo) {
    const struct {
        std::string url;
        std::string shown;  // empty: allowed (refused connection, not a usage error)
    } cases[] = {
        {"http://10.0.0.5:1234", "http://10.0.0.5:1234"},
        {"http://127.0.0.1@10.0.0.5/", "http://10.0.0.5/"},
        {"http://user:secret@example.com/", "http://example.com/"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"", ""},
        {"not a url", "not a url"},
        {"http://127.0.0.1.evil.example/", "http://127.0.0.1.evil.example/"},
    };
    for (const auto& c : cases) {
        const HTTPCompletionBackend backend(Kind::openai, c.url, "m");
        const YeltoError error = errorOf([&] { backend.complete("a", "b", 1, {}); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage) << c.url;
        EXPECT_EQ(error.message(), "자동완성 서버는 이 컴퓨터(127.0.0.1)만 씁니다: " + c.shown) << c.url;
    }
    // The three loopback names get as far as the connection.
    const ClosedPort closed;
    for (const std::string host : {"127.0.0.1", "localhost", "[::1]"}) {
        const HTTPCompletionBackend backend(Kind::openai,
                                            "http://" + host + ":" + std::to_string(closed.port()), "m");
        const YeltoError error = errorOf([&] { backend.complete("a", "b", 1, {}); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed) << host;
        EXPECT_TRUE(error.message().starts_with("자동완성 서버에 닿지 못했습니다(")) << error.message();
    }
}

class CompletionServer : public ::testing::Test {
protected:
    StandInReply next = StandInReply::json(JSONValue::object({{"response", "ok"}}));
    StandInHTTPServer server{[this](const StandInRequest&) { return next; }};
};

TEST_F(CompletionServer, SendsTheDialectsRequestAndReadsTheReply) {
    next = StandInReply::json(parsed(R"({"choices":[{"text":"done"}]})"));
    const HTTPCompletionBackend openai(Kind::openai, server.url() + "/v1", "m");
    EXPECT_EQ(openai.complete("p", "s", 7, {"\n\n\n"}), "done");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/v1/completions");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].json(), openai.requestBody("p", "s", 7, {"\n\n\n"}).body);

    next = StandInReply::json(parsed(R"({"response":"r"})"));
    EXPECT_EQ(HTTPCompletionBackend(Kind::ollama, server.url(), "m").complete("p", "s", 7, {}), "r");
    EXPECT_EQ(server.requests().back().target, "/api/generate");
}

TEST_F(CompletionServer, FailuresOfTheServer) {
    const HTTPCompletionBackend backend(Kind::ollama, server.url(), "m");
    // 199 ASCII bytes and a three-byte character cut after its first byte.
    next = StandInReply::raw(500, std::string(199, 'e') + "한국어 tail");
    EXPECT_EQ(errorOf([&] { backend.complete("p", "", 1, {}); }).message(),
              "자동완성 서버 500: " + std::string(199, 'e') + "\xEF\xBF\xBD");
    next = StandInReply::raw(404, "");
    EXPECT_EQ(errorOf([&] { backend.complete("p", "", 1, {}); }).message(), "자동완성 서버 404: ");

    // A redirect is not followed: its status is what the backend reads.
    next = StandInReply::raw(302, "");
    next.headers = {{"Location", server.url() + "/elsewhere"}};
    const std::size_t before = server.requestCount();
    EXPECT_TRUE(errorOf([&] { backend.complete("p", "", 1, {}); })
                    .message()
                    .starts_with("자동완성 서버의 답을 읽을 수 없습니다: JSON이 아닙니다("));
    EXPECT_EQ(server.requestCount(), before + 1);

    // A slow answer within the limit is still an answer.
    next = StandInReply::json(parsed(R"({"response":"late"})"));
    next.after(300ms);
    EXPECT_EQ(backend.complete("p", "", 1, {}), "late");

    next = StandInReply::json(parsed(R"({"response":"long answer"})"));
    next.cutAt(5);
    EXPECT_TRUE(errorOf([&] { backend.complete("p", "", 1, {}); })
                    .message()
                    .starts_with("자동완성 서버에 닿지 못했습니다("));
}

// Answers or fails by script.
class Scripted final : public CompletionBackend {
public:
    Scripted(std::string id, std::optional<std::string> answer)
        : id_(std::move(id)), answer_(std::move(answer)) {}
    std::string id() const override { return id_; }
    std::string complete(std::string_view prefix, std::string_view suffix, std::int64_t maxTokens,
                         const std::vector<std::string>& stop) const override {
        ++calls;
        seen = {std::string(prefix), std::string(suffix), std::to_string(maxTokens),
                stop.empty() ? "" : stop[0]};
        if (!answer_) throw YeltoError::failed(id_ + " failed");
        return *answer_;
    }
    mutable int calls = 0;
    mutable std::vector<std::string> seen;

private:
    std::string id_;
    std::optional<std::string> answer_;
};

TEST(FallbackBackend, FirstAnswerWinsAndTheLastErrorComesOut) {
    const struct {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        std::optional<std::string> result;
        std::string error;
        std::vector<int> calls;
    } cases[] = {
        {"first answers", {"a", "b"}, "a", "", {1, 0}},
        {"an empty answer is an answer", {"", "b"}, "", "", {1, 0}},
        {"second answers", {std::nullopt, "b"}, "b", "", {1, 1}},
        {"both fail", {std::nullopt, std::nullopt}, std::nullopt, "s1 failed", {1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<const CompletionBackend>> list;
        std::vector<std::shared_ptr<Scripted>> scripted;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            scripted.push_back(std::make_shared<Scripted>("s" + std::to_string(i), c.answers[i]));
            list.push_back(scripted.back());
        }
        const FallbackBackend chain(list);
        EXPECT_EQ(chain.id(), "s0>s1");
        if (c.result) {
            EXPECT_EQ(chain.complete("p", "s", 9, {"\n"}), *c.result) << c.name;
        } else {
            EXPECT_EQ(errorOf([&] { chain.complete("p", "s", 9, {"\n"}); }).message(), c.error) << c.name;
        }
        for (std::size_t i = 0; i < scripted.size(); ++i) EXPECT_EQ(scripted[i]->calls, c.calls[i]) << c.name;
        EXPECT_EQ(scripted[0]->seen, (std::vector<std::string>{"p", "s", "9", "\n"})) << c.name;
    }
    const FallbackBackend empty({});
    EXPECT_EQ(empty.id(), "");
    EXPECT_EQ(errorOf([&] { empty.complete("p", "s", 1, {}); }).message(), "자동완성 백엔드가 없습니다.");
}

TEST(LocalFIMBackend, AsksTheLocalModelWithTheLayoutAndOptions) {
    test::TempDir dir;
    auto gpu = std::make_shared<test::ScriptedGPUBackend>();
    gpu->reply({"  raw answer\n"});
    const auto model = std::make_shared<LocalServerModel>(gpu, dir.path(), Environment{{"YELTO_GPU", "1"}});
    const LocalFIMBackend backend(model);
    EXPECT_EQ(backend.id(), "local-on-device");

    const std::string prefix = std::string(7000, 'p') + "END";
    const std::string suffix = "BEGIN" + std::string(5000, 's');
    EXPECT_EQ(backend.complete(prefix, suffix, 77, {"\n"}), "  raw answer\n");
    const auto log = gpu->generateLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].content("system"), LocalFIMBackend::instructions());
    EXPECT_EQ(log[0].content("user"), "<앞>\n" + std::string(2997, 'p') + "END\n</앞>\n<뒤>\nBEGIN" +
                                          std::string(995, 's') + "\n</뒤>");
    EXPECT_EQ(log[0].options.temperature, 0.2);
    EXPECT_EQ(log[0].options.maxTokens, 77);
    // Everything else is what the local model always sends.
    GenerateOptions expected = LocalServerModel::options(LocalFIMBackend::instructions());
    expected.temperature = 0.2;
    expected.maxTokens = 77;
    EXPECT_EQ(log[0].options, expected);
    // The chain the platform tool builds from the default environment.
    const FallbackBackend chain(
        {std::make_shared<HTTPCompletionBackend>(HTTPCompletionBackend::fromEnvironment({})),
         std::make_shared<LocalFIMBackend>(model)});
    EXPECT_EQ(chain.id(), "ollama:qwen2.5-coder:1.5b>local-on-device");
    EXPECT_EQ(LocalFIMBackend::prompt("", ""), "<앞>\n\n</앞>\n<뒤>\n\n</뒤>");
    // Characters, not bytes.
    EXPECT_EQ(LocalFIMBackend::prompt(std::string(3000, 'x') + "가", "").substr(0, 12),
              "<앞>\n" + std::string(6, 'x'));
}

TEST(LocalFIMBackend, UnavailableModelSendsNothing) {
    test::TempDir dir;
    auto gpu = std::make_shared<test::ScriptedGPUBackend>();
    const LocalFIMBackend backend(std::make_shared<LocalServerModel>(gpu, dir.path(), Environment{}));
    const YeltoError error = errorOf([&] { backend.complete("a", "b", 5, {}); });
    EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
    EXPECT_EQ(error.message(), modelUnavailableMessage(LocalServerModel::offReason()));
    EXPECT_TRUE(gpu->generateLog().empty());
}

}  // namespace
}  // namespace yelto
