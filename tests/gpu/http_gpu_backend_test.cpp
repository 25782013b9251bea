#include "gpu/http_gpu_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/scoped_env.h"
#include "l10n/l10n.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::StandInModelServer;
using test::StandInReply;

constexpr std::string_view kUnreachable = "GPU 엔진에 닿지 못했습니다(";
constexpr std::string_view kStartHint = "). `yelto gpu start`로 켜세요. ";

GenerateOptions bigOptions(std::int64_t n = 1) { return GenerateOptions("big", 64, 0.2, n, false); }

std::vector<ChatMessage> chat(std::string user) {
    return {ChatMessage::system("너는 도우미다."), ChatMessage::user(std::move(user))};
}

template <class Call>
YeltoError yeltoErrorOf(Call&& call) {
    try {
        call();
    } catch (const YeltoError& error) {
        return error;
    }
    ADD_FAILURE() << "no YeltoError was thrown";
    return YeltoError::failed("");
}

std::set<std::string> memberNames(const JSONValue& object) {
    std::set<std::string> names;
    if (const auto* members = object.objectValue())
        for (const auto& [name, value] : *members) names.insert(name);
    return names;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

class HTTPGPUBackendTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setForced(YeltoLanguage::ko); }
    void TearDown() override { L10n::setForced(std::nullopt); }

    StandInModelServer server;
    HTTPGPUBackend backend{server.url(), 30};
};

TEST_F(HTTPGPUBackendTest, GenerateSendsMessagesAndTheFiveOptionMembersAndReturnsTheTexts) {
    server.whenUserSays("요약", "요약한 글");
    EXPECT_EQ(backend.generate(chat("이 글을 요약해 줘"), bigOptions(3)),
              (std::vector<std::string>{"요약한 글", "요약한 글", "요약한 글"}));
    EXPECT_EQ(backend.generate(chat("다른 말"), bigOptions()), std::vector<std::string>{"echo: 다른 말"});

    const auto requests = server.requestsTo("generate");
    ASSERT_EQ(requests.size(), 2u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/generate");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.hasHeader("expect"));
    const JSONValue body = request.json();
    EXPECT_EQ(memberNames(body), (std::set<std::string>{"messages", "options"}));
    EXPECT_EQ(*body.get("messages"),
              JSONValue::array({JSONValue::object({{"role", "system"}, {"content", "너는 도우미다."}}),
                                JSONValue::object({{"role", "user"}, {"content", "이 글을 요약해 줘"}})}));
    EXPECT_EQ(
        *body.get("options"),
        JSONValue::object(
            {{"model", "big"}, {"temperature", 0.2}, {"n", 3}, {"speculative", false}, {"max_tokens", 64}}));
}

TEST_F(HTTPGPUBackendTest, GenerateSendsThePrefixCacheKeyAndAdapterWhenGiven) {
    backend.generate(chat("x"), GenerateOptions("big", 4, 0, 1, true, "cache-judge", "mine"));
    const JSONValue options = *server.requestsTo("generate").at(0).json().get("options");
    EXPECT_EQ(options, JSONValue::object({{"model", "big"},
                                          {"temperature", 0},
                                          {"n", 1},
                                          {"speculative", true},
                                          {"max_tokens", 4},
                                          {"prefix_cache_key", "cache-judge"},
                                          {"adapter", "mine"}}));
}

TEST_F(HTTPGPUBackendTest, GenerateReturnsWhateverNumberOfTextsCameBack) {
    server.whenUserSays("둘", std::vector<std::string>{"하나", "둘"});
    EXPECT_EQ(backend.generate(chat("둘만"), bigOptions(5)), (std::vector<std::string>{"하나", "둘"}));
    server.queue("generate", StandInReply::texts({}));
    EXPECT_TRUE(backend.generate(chat("x"), bigOptions()).empty());
    EXPECT_EQ(backend.complete(chat("둘만"), bigOptions(5)), "하나");
    EXPECT_EQ(server.requestsTo("generate").back().json().get("options")->get("n")->numberValue()[0], 1);
}

TEST_F(HTTPGPUBackendTest, GenerateWithATemperatureThatIsNotFiniteSendsNothing) {
    EXPECT_THROW(backend.generate(chat("x"), GenerateOptions("big", 1, std::nan(""), 1, false)), YeltoError);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPGPUBackendTest, InvalidUTF8InAMessageIsSentAsReplacementCharacters) {
    backend.generate({ChatMessage::user("a\xff"
                                        "b")},
                     bigOptions());
    const auto body = server.requestsTo("generate").at(0).json();
    EXPECT_EQ(*body.get("messages")->arrayValue()->at(0).get("content"), JSONValue("a\xEF\xBF\xBD"
                                                                                   "b"));
}

TEST_F(HTTPGPUBackendTest, SeeSendsImagesPromptAndMaxTokens) {
    EXPECT_EQ(backend.see({"/tmp/a.png", "/tmp/b c.png"}, "무엇이 보이나?", 300), "saw 2: 무엇이 보이나?");
    const auto request = server.requestsTo("see").at(0);
    EXPECT_EQ(request.json(), JSONValue::object({{"images", JSONValue::array({"/tmp/a.png", "/tmp/b c.png"})},
                                                 {"prompt", "무엇이 보이나?"},
                                                 {"max_tokens", 300}}));
}

TEST_F(HTTPGPUBackendTest, EmbedAndRerankSendTheirListsAndReadTheReplies) {
    const auto vectors = backend.embed({"가", "나"});
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0], StandInModelServer::vectorFor("가"));
    EXPECT_EQ(vectors[1], StandInModelServer::vectorFor("나"));
    EXPECT_EQ(server.requestsTo("embed").at(0).json(),
              JSONValue::object({{"texts", JSONValue::array({"가", "나"})}}));

    EXPECT_EQ(backend.rerank("빨간 사과", {"사과는 빨간 과일", "바나나", "사과"}),
              (std::vector<double>{2, 0, 1}));
    EXPECT_EQ(server.requestsTo("rerank").at(0).json(),
              JSONValue::object({{"query", "빨간 사과"},
                                 {"documents", JSONValue::array({"사과는 빨간 과일", "바나나", "사과"})}}));
}

TEST_F(HTTPGPUBackendTest, EmptyEmbedAndRerankInputsMakeNoRequest) {
    EXPECT_TRUE(backend.embed({}).empty());
    EXPECT_TRUE(backend.rerank("질문", {}).empty());
    EXPECT_TRUE(GPUEmbedder(std::make_shared<HTTPGPUBackend>(backend)).embed({}).empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPGPUBackendTest, TrainSendsItsFourMembersAndReturnsTheReplyAsItCame) {
    const JSONValue reply = backend.train("my model", "/data/mymodel/data", "big", 200);
    EXPECT_EQ(reply, JSONValue::object({{"name", "my model"}, {"status", "started"}, {"iters", 200}}));
    EXPECT_EQ(
        server.requestsTo("train").at(0).json(),
        JSONValue::object(
            {{"name", "my model"}, {"data_dir", "/data/mymodel/data"}, {"base", "big"}, {"iters", 200}}));
}

TEST_F(HTTPGPUBackendTest, TrainWithFewerThanOneIterationIsAUsageErrorAndSendsNothing) {
    for (const std::int64_t iters : {0, -1}) {
        const YeltoError error = yeltoErrorOf([&] { backend.train("m", "/d", "big", iters); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), "iters는 1 이상이어야 합니다.");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPGPUBackendTest, TrainStatusEncodesTheNameAndAcceptsAnyStatus) {
    server.queue("train/status", StandInReply::json(JSONValue::object({{"error", "unknown"}}), 404));
    EXPECT_EQ(backend.trainStatus("my model&x=1"), JSONValue::object({{"error", "unknown"}}));
    const auto request = server.requestsTo("train/status").at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(startsWith(request.target, "/train/status?name=my%20model%26x%3")) << request.target;
    EXPECT_EQ(request.queryValue("name"), "my model&x=1");
    EXPECT_FALSE(request.hasHeader("content-type"));
    EXPECT_EQ(request.body, "");
}

TEST_F(HTTPGPUBackendTest, HealthNamesTheBaseURLAndTheLoadedModels) {
    EXPECT_EQ(backend.health(), "켜짐 · " + server.url() + " · 올린 모델 없음");
    server.setLoaded({"big", "embed"});
    EXPECT_EQ(backend.health(), "켜짐 · " + server.url() + " · 올린 모델 big, embed");
    L10n::setForced(YeltoLanguage::en);
    EXPECT_EQ(backend.health(), "On · " + server.url() + " · Models: big, embed");
    const auto request = server.requestsTo("health").at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/health");
}

TEST_F(HTTPGPUBackendTest, HealthAcceptsAnyStatusButNeedsTheLoadedList) {
    server.queue("health",
                 StandInReply::json(JSONValue::object({{"loaded", JSONValue::array({"big"})}}), 503));
    EXPECT_EQ(backend.health(), "켜짐 · " + server.url() + " · 올린 모델 big");
    server.queue("health", StandInReply::json(JSONValue::object({{"device", "cpu"}})));
    EXPECT_THROW(backend.health(), GPUReplyError);
    server.queue("health", StandInReply::raw(200, "<html>up</html>"));
    EXPECT_THROW(backend.health(), GPUReplyError);
}

TEST_F(HTTPGPUBackendTest, AReplyPastItsCapEndsTheExchangeAndSaysTheServerAnsweredTooMuch) {
    // One 64 MiB text: reading stops at the cap instead of taking the whole body.
    const std::string huge(std::size_t{64} << 20, 'x');
    server.queue("generate", StandInReply::texts({huge}));
    try {
        backend.generate(chat("x"), bigOptions());
        ADD_FAILURE() << "a 64 MiB reply was accepted";
    } catch (const GPUReplyError& error) {
        EXPECT_EQ(std::string(error.what()), "GPU 엔진의 generate 답을 읽을 수 없습니다: 최대 8MiB를 넘습니다.");
    }
    server.queue("see", StandInReply::json(JSONValue::object({{"text", huge}})));
    EXPECT_THROW(backend.see({"/a.png"}, "p", 1), GPUReplyError);
    // A reply just below the cap still comes through whole.
    const std::string large((std::size_t{8} << 20) - 64, 'y');
    server.queue("generate", StandInReply::texts({large}));
    EXPECT_EQ(backend.generate(chat("x"), bigOptions()), std::vector<std::string>{large});
}

TEST_F(HTTPGPUBackendTest, OneCallMakesAtMost512GenerationsWhateverToolLoops) {
    const CancellationToken call;
    {
        const CancellationScope scope(&call);
        for (int i = 0; i < 512; ++i) ASSERT_NO_THROW(backend.generate(chat("x"), bigOptions())) << i;
        const YeltoError error = yeltoErrorOf([&] { backend.see({"/a.png"}, "p", 1); });
        EXPECT_EQ(error.message(), "한 번의 호출이 모델 요청 한도(512회)를 넘었습니다.");
        // Embeddings are batches an index makes by the thousand: not counted.
        EXPECT_NO_THROW(backend.embed({"a"}));
    }
    EXPECT_EQ(server.requestsTo("generate").size(), 512u);
    EXPECT_TRUE(server.requestsTo("see").empty());
    // Another call, and work outside any call, start afresh.
    const CancellationToken next;
    const CancellationScope scope(&next);
    EXPECT_NO_THROW(backend.generate(chat("x"), bigOptions()));
}

TEST_F(HTTPGPUBackendTest, AStatusOtherThan200FailsWithTheStatusAndTheFirst500BytesOfTheBody) {
    std::string html = "<html><body>";
    while (html.size() < 2000) html += "<p>model is still loading</p>";
    // 499 ASCII bytes and a three-byte character across the 500-byte boundary.
    const std::string cutCharacter = std::string(499, 'x') + "가나다";

    struct Case {
        StandInReply reply;
        std::string expected;
    };
    const Case cases[] = {
        {StandInReply::raw(503, html), "GPU 엔진 오류 503: " + html.substr(0, 500)},
        {StandInReply::raw(500, cutCharacter, "text/plain"),
         "GPU 엔진 오류 500: " + std::string(499, 'x') + "\xEF\xBF\xBD"},
        {StandInReply::raw(201, R"({"texts":["a"]})", "application/json"),
         R"(GPU 엔진 오류 201: {"texts":["a"]})"},
        {StandInReply::raw(204, ""), "GPU 엔진 오류 204: "},
        {StandInReply::raw(404, "not here", "text/plain"), "GPU 엔진 오류 404: not here"},
    };
    for (const Case& c : cases) {
        server.queue("generate", c.reply);
        const YeltoError error = yeltoErrorOf([&] { backend.generate(chat("x"), bigOptions()); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(error.message(), c.expected);
    }
    // The other POST endpoints share the rule.
    for (const std::string path : {"see", "embed", "rerank", "train"}) {
        server.queue(path, StandInReply::raw(503, "busy", "text/plain"));
        const YeltoError error = yeltoErrorOf([&] {
            if (path == "see") backend.see({"/a.png"}, "p", 1);
            if (path == "embed") backend.embed({"a"});
            if (path == "rerank") backend.rerank("q", {"d"});
            if (path == "train") backend.train("n", "/d", "big", 1);
        });
        EXPECT_EQ(error.message(), "GPU 엔진 오류 503: busy") << path;
    }
}

TEST_F(HTTPGPUBackendTest, ARedirectIsNotFollowed) {
    StandInModelServer elsewhere;
    StandInReply redirect = StandInReply::raw(302, "");
    redirect.headers = {{"Location", elsewhere.url() + "/generate"}};
    server.queue("generate", redirect);
    const YeltoError error = yeltoErrorOf([&] { backend.generate(chat("x"), bigOptions()); });
    EXPECT_TRUE(startsWith(error.message(), "GPU 엔진 오류 302: ")) << error.message();
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(HTTPGPUBackendTest, A200ReplyThatDoesNotDecodeFailsWithTheReplyError) {
    const std::pair<std::string, std::string> cases[] = {
        {"generate", R"({"text": "a"})"},       {"generate", R"({"texts": ["a", 1]})"},
        {"generate", "<html>ok</html>"},        {"generate", R"({"texts": "a"})"},
        {"see", R"({"texts": ["a"]})"},         {"embed", R"({"vectors": [[1, "2"]]})"},
        {"embed", R"({"vectors": [[1e300]]})"}, {"embed", R"({"vectors": [1, 2]})"},
        {"rerank", R"({"scores": [true]})"},    {"train", "not json"},
    };
    for (const auto& [path, body] : cases) {
        server.queue(path, StandInReply::raw(200, body, "application/json"));
        try {
            if (path == "generate") backend.generate(chat("x"), bigOptions());
            if (path == "see") backend.see({"/a.png"}, "p", 1);
            if (path == "embed") backend.embed({"a"});
            if (path == "rerank") backend.rerank("q", {"d"});
            if (path == "train") backend.train("n", "/d", "big", 1);
            ADD_FAILURE() << path << " accepted " << body;
        } catch (const GPUReplyError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

TEST_F(HTTPGPUBackendTest, TransportFailuresNameTheBaseURLAndTheCommandThatStartsTheServer) {
    struct Case {
        const char* what;
        StandInReply reply;
        double timeout;
    };
    const Case cases[] = {
        {"body cut short",
         StandInReply::raw(200, R"({"texts": ["긴 대답입니다"]})", "application/json").cutAt(12), 30},
        {"body cut inside a character",
         StandInReply::raw(200, R"({"texts":["가나)", "application/json").cutAt(13), 30},
        {"connection dropped",
         [] {
             StandInReply r;
             r.hangUp = true;
             return r;
         }(),
         30},
        {"timeout", StandInReply::texts({"late"}).after(5s), 0.2},
    };
    for (const Case& c : cases) {
        server.queue("generate", c.reply);
        const HTTPGPUBackend client(server.url(), c.timeout);
        const YeltoError error = yeltoErrorOf([&] { client.generate(chat("x"), bigOptions()); });
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed) << c.what;
        const std::string prefix = std::string(kUnreachable) + server.url() + std::string(kStartHint);
        EXPECT_TRUE(startsWith(error.message(), prefix)) << c.what << ": " << error.message();
        EXPECT_GT(error.message().size(), prefix.size())
            << c.what << ": the transport's description is missing";
    }
}

TEST_F(HTTPGPUBackendTest, ARefusedConnectionFailsWithTheUnreachableMessage) {
    const ClosedPort closed;
    const HTTPGPUBackend client(closed.url(), 900);
    const YeltoError error = yeltoErrorOf([&] { client.generate(chat("x"), bigOptions()); });
    EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
    const std::string prefix = std::string(kUnreachable) + closed.url() + std::string(kStartHint);
    ASSERT_TRUE(startsWith(error.message(), prefix)) << error.message();
    EXPECT_NE(error.message().find("connect"), std::string::npos) << error.message();
    // The GETs pass the transport's error on as it is.
    EXPECT_THROW(client.health(), GPUTransportError);
    EXPECT_THROW(client.trainStatus("m"), GPUTransportError);
}

TEST_F(HTTPGPUBackendTest, OnlyHTTPAndHTTPSAreSpoken) {
    test::TempDir dir;
    const std::string file = dir.write("generate", R"({"texts": ["read from a file"]})");
    const std::vector<std::string> bases = {"file://" + dir.path(),
                                            "ftp://127.0.0.1:" + std::to_string(server.port()),
                                            "gopher://127.0.0.1/", "dict://127.0.0.1/"};
    for (const std::string& base : bases) {
        const HTTPGPUBackend client(base, 5);
        const YeltoError error = yeltoErrorOf([&] { client.generate(chat("x"), bigOptions()); });
        EXPECT_TRUE(startsWith(error.message(), std::string(kUnreachable) + base + std::string(kStartHint)))
            << error.message();
        EXPECT_THROW(client.health(), GPUTransportError) << base;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPGPUBackendTest, UserInformationNeverAppearsInAMessage) {
    const ClosedPort closed;
    const std::string withCredentials = "http://alice:s3cret@127.0.0.1:" + std::to_string(closed.port());
    const HTTPGPUBackend client(withCredentials, 5);
    const YeltoError error = yeltoErrorOf([&] { client.generate(chat("x"), bigOptions()); });
    EXPECT_TRUE(
        startsWith(error.message(), std::string(kUnreachable) + closed.url() + std::string(kStartHint)))
        << error.message();
    EXPECT_EQ(error.message().find("s3cret"), std::string::npos);
    EXPECT_EQ(error.message().find("alice"), std::string::npos);
    try {
        client.health();
        ADD_FAILURE();
    } catch (const GPUTransportError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }

    const HTTPGPUBackend live("http://alice:s3cret@127.0.0.1:" + std::to_string(server.port()), 5);
    EXPECT_EQ(live.health(), "켜짐 · " + server.url() + " · 올린 모델 없음");
}

TEST(HTTPGPUBackendURL, ShownURLTakesOutUserInformationOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
        {"http://u:p@127.0.0.1:8765/", "http://127.0.0.1:8765/"},
        {"https://token@host.example/v1?x=a@b", "https://host.example/v1?x=a@b"},
        {"http://a@b:c@host:1/path@x", "http://host:1/path@x"},
        {"http://host/p#frag@x", "http://host/p#frag@x"},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(HTTPGPUBackend::shownURL(url), shown) << url;
}

TEST(HTTPGPUBackendURL, DefaultURLIsTheEnvironmentsWhenItIsAURL) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "http://127.0.0.1:8765"},
        {"", "http://127.0.0.1:8765"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
        {"http://[::1]:9000/", "http://[::1]:9000/"},
        {"127.0.0.1:9000", "http://127.0.0.1:8765"},
        {"http://", "http://127.0.0.1:8765"},
        {"file:///tmp/x", "file:///tmp/x"},  // kept, so that every call says why it fails
    };
    for (const auto& [value, expected] : cases) {
        Environment environment;
        if (value) environment["YELTO_GPU_URL"] = *value;
        EXPECT_EQ(HTTPGPUBackend::defaultURL(environment), expected) << value.value_or("(unset)");
    }
    test::ScopedEnv env;
    env.set("YELTO_GPU_URL", "http://127.0.0.1:1234");
    EXPECT_EQ(HTTPGPUBackend::defaultURL(), "http://127.0.0.1:1234");
    env.unset("YELTO_GPU_URL");
    EXPECT_EQ(HTTPGPUBackend::defaultURL(), "http://127.0.0.1:8765");
}

TEST_F(HTTPGPUBackendTest, EndpointPathsAreAppendedWithOneSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "/generate"},
        {"/", "/generate"},
        {"/v2", "/v2/generate"},
        {"/v2/", "/v2/generate"},
    };
    server.reply("v2/generate", StandInReply::texts({"v2"}));
    for (const auto& [suffix, target] : cases) {
        HTTPGPUBackend(server.url() + suffix, 5).generate(chat("x"), bigOptions());
        EXPECT_EQ(server.requests().back().target, target) << suffix;
    }
    HTTPGPUBackend(server.url() + "/", 5).trainStatus("a");
    EXPECT_EQ(server.requests().back().target, "/train/status?name=a");
}

TEST_F(HTTPGPUBackendTest, LoopbackHostsNeverGoThroughAProxy) {
    test::StandInHTTPServer proxy(
        [](const test::StandInRequest&) { return StandInReply::texts({"from the proxy"}); });
    test::ScopedEnv env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        env.set(name, proxy.url());
    EXPECT_EQ(backend.generate(chat("직접"), bigOptions()), std::vector<std::string>{"echo: 직접"});
    const HTTPGPUBackend byName("http://localhost:" + std::to_string(server.port()), 5);
    EXPECT_EQ(byName.generate(chat("이름"), bigOptions()), std::vector<std::string>{"echo: 이름"});
    EXPECT_EQ(proxy.requestCount(), 0u);
}

TEST_F(HTTPGPUBackendTest, CallsOnOneThreadReuseTheirConnection) {
    std::thread([&] {
        for (int i = 0; i < 20; ++i) backend.generate(chat("again"), bigOptions());
        backend.embed({"a"});
        backend.health();
    }).join();
    EXPECT_EQ(server.requestCount(), 22u);
    EXPECT_EQ(server.http().connectionCount(), 1u);
}

TEST_F(HTTPGPUBackendTest, ConcurrentCallsEachGetTheirOwnAnswer) {
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            const HTTPGPUBackend copy = backend;
            for (int i = 0; i < 10; ++i) {
                const std::string message = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (copy.generate(chat(message), bigOptions()) !=
                    std::vector<std::string>{"echo: " + message})
                    ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server.requestCount(), 160u);
}

TEST_F(HTTPGPUBackendTest, CancelEndsACallInFlightAndEveryLaterCall) {
    server.setDelay(60s);
    const HTTPGPUBackend copy = backend;
    std::optional<YeltoError> failure;
    std::thread call([&] { failure = yeltoErrorOf([&] { copy.generate(chat("slow"), bigOptions()); }); });
    while (server.requestCount() == 0) std::this_thread::sleep_for(5ms);
    backend.cancel();
    call.join();
    ASSERT_TRUE(failure);
    // A cancelled call says so; the model server was reachable all along.
    EXPECT_EQ(failure->message(), "취소되었습니다.");
    EXPECT_TRUE(copy.isCancelled());

    EXPECT_THROW(backend.embed({"a"}), YeltoError);
    EXPECT_THROW(backend.health(), GPUTransportError);
    EXPECT_EQ(server.requestCount(), 1u);
    // A backend built anew is not affected.
    server.setDelay(0ms);
    EXPECT_NO_THROW(HTTPGPUBackend(server.url(), 5).health());
}

TEST_F(HTTPGPUBackendTest, ACancelledToolCallEndsOnlyItsOwnExchanges) {
    server.reply("generate", StandInReply::texts({"late"}).after(60s));
    server.reply("embed", StandInReply::json(JSONValue::object({{"vectors", JSONValue::array({})}})).after(300ms));
    CancellationToken cancelled, other;
    std::optional<YeltoError> failure;
    std::thread slow([&] {
        const CancellationScope scope(&cancelled);
        failure = yeltoErrorOf([&] { backend.generate(chat("slow"), bigOptions()); });
    });
    ASSERT_TRUE(server.http().waitForRequests(1, 30s));
    std::vector<std::vector<float>> vectors{{1}};
    std::thread unaffected([&] {
        const CancellationScope scope(&other);
        vectors = backend.embed({"a"});
    });
    ASSERT_TRUE(server.http().waitForRequests(2, 30s));
    cancelled.cancel();
    slow.join();
    unaffected.join();
    ASSERT_TRUE(failure);
    // A cancelled call says so; the model server was reachable all along.
    EXPECT_EQ(failure->message(), "취소되었습니다.");
    EXPECT_TRUE(vectors.empty()) << "the other call got its reply";
    EXPECT_TRUE(server.http().waitForHangUps(1, 30s)) << "the connection of the cancelled call was closed";
    EXPECT_FALSE(backend.isCancelled());

    // Under a token already thrown nothing is sent; without one the backend works as before.
    {
        const CancellationScope scope(&cancelled);
        EXPECT_THROW(backend.health(), GPUTransportError);
        EXPECT_EQ(HTTPGPUBackend::probeHealth(server.url(), 3s, 100), std::nullopt);
    }
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_NO_THROW(backend.health());
}

// Answers embed with fixed vectors, or fails.
class FixedVectors final : public GPUBackend {
public:
    explicit FixedVectors(std::vector<std::vector<float>> vectors, bool fail = false)
        : vectors_(std::move(vectors)), fail_(fail) {}
    std::vector<std::string> generate(const std::vector<ChatMessage>&,
                                      const GenerateOptions&) const override {
        return {};
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view,
                    std::int64_t) const override {
        return "";
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override {
        if (fail_) throw YeltoError::failed("GPU 없음");
        return vectors_;
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override {
        return {};
    }

private:
    std::vector<std::vector<float>> vectors_;
    bool fail_;
};

TEST(GPUEmbedder, ScalesEachVectorToUnitLengthAndLeavesZeroVectorsAlone) {
    const GPUEmbedder embedder(
        std::make_shared<FixedVectors>(std::vector<std::vector<float>>{{3, 4}, {0, 0}, {}, {-2}}));
    EXPECT_EQ(embedder.id(), "gpu-qwen3-embedding");
    const auto vectors = embedder.embed({"a", "b", "c", "d"});
    ASSERT_EQ(vectors.size(), 4u);
    EXPECT_FLOAT_EQ(vectors[0][0], 0.6f);
    EXPECT_FLOAT_EQ(vectors[0][1], 0.8f);
    EXPECT_EQ(vectors[1], (std::vector<float>{0, 0}));
    EXPECT_TRUE(vectors[2].empty());
    EXPECT_EQ(vectors[3], std::vector<float>{-1});
}

TEST(GPUEmbedder, PassesTheBackendsErrorOn) {
    const GPUEmbedder embedder(std::make_shared<FixedVectors>(std::vector<std::vector<float>>{}, true));
    EXPECT_EQ(yeltoErrorOf([&] { embedder.embed({"a"}); }).message(), "GPU 없음");
}

}  // namespace
}  // namespace yelto
