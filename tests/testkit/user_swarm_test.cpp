#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "core/cancellation.h"
#include "core/random.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "testkit/mock_http_server.h"
#include "testkit/mock_routes.h"
#include "testkit/swarm_transport.h"
#include "testkit/user_swarm.h"
#include "testkit/user_swarm_tool.h"

namespace yelto {
namespace {

JSONValue json(std::string_view text) { return *parseJSON(text); }

using Variables = std::map<std::string, std::string>;

// Answers every request at once by script; the script may run on several threads.
class ScriptedTransport final : public SwarmTransport {
public:
    using Script = std::function<SwarmCompletion(std::size_t user, const SwarmRequest&)>;
    explicit ScriptedTransport(Script script) : script_(std::move(script)) {}

    struct Sent {
        std::size_t user;
        SwarmRequest request;
    };
    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::unique_ptr<SwarmSession> open(std::size_t) const override { return std::make_unique<Session>(*this); }

private:
    class Session final : public SwarmSession {
    public:
        explicit Session(const ScriptedTransport& owner) : owner_(owner) {}
        void start(std::size_t user, const SwarmRequest& request) override {
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.sent_.push_back({user, request});
            }
            SwarmCompletion completion = owner_.script_(user, request);
            completion.user = user;
            queued_.push_back(std::move(completion));
        }
        void wait(std::chrono::milliseconds, std::vector<SwarmCompletion>& done) override {
            for (SwarmCompletion& completion : queued_) done.push_back(std::move(completion));
            queued_.clear();
        }

    private:
        const ScriptedTransport& owner_;
        std::vector<SwarmCompletion> queued_;
    };

    Script script_;
    mutable std::mutex mutex_;
    mutable std::vector<Sent> sent_;
};

SwarmCompletion answer(long status, std::string body, double latency = 1) {
    SwarmCompletion out;
    out.answer = SwarmAnswer{status, std::move(body), latency, false};
    return out;
}

std::vector<SwarmEndpoint> endpoints(std::string_view text) {
    std::vector<SwarmEndpoint> out;
    const JSONValue list = json(text);
    for (const JSONValue& item : *list.arrayValue()) out.push_back(*SwarmEndpoint::read(item));
    return out;
}

TEST(SwarmPlanTest, SuppliersAndPersonas) {
    const SwarmPlan plan = SwarmPlan::generate(
        endpoints(R"([{"method": "GET", "path": "/items"}, {"method": "post", "path": "/users", "body": {"a": 1}},
                     {"method": "GET", "path": "/users/{id}"}, {"method": "PUT", "path": "/users/{id}/{id}"},
                     {"method": "GET", "path": "/orders/{orderId}"}, {"method": "GET", "path": "/items/{itemId}", "body": null}])"),
        "http://h/");
    ASSERT_EQ(plan.flows.size(), 1u);
    EXPECT_EQ(plan.flows[0].name, "기본");
    const std::vector<UserStep>& steps = plan.flows[0].steps;
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[1].method, "POST");
    EXPECT_EQ(steps[1].extract, (Variables{{"id", "$.id"}, {"itemId", "$.itemId"}, {"orderId", "$.orderId"}}));
    for (const std::size_t i : {0, 2, 3, 4, 5}) EXPECT_TRUE(steps[i].extract.empty()) << i;
    EXPECT_FALSE(steps[5].body);
    EXPECT_EQ(steps[0].thinkMs, 1);
    EXPECT_EQ(steps[0].expectStatus.low, 200);
    EXPECT_EQ(steps[0].expectStatus.high, 299);
    std::vector<std::string> names;
    for (const Persona& persona : plan.personas) names.push_back(persona.name);
    EXPECT_EQ(names, (std::vector<std::string>{"신규", "숙련", "서두름", "실수 잦음"}));
    EXPECT_EQ(plan.personas[0].thinkMultiplier, 2.0);
    EXPECT_EQ(plan.personas[3].typoRate, 1.0);

    // Without a POST each placeholder comes from the step just before; a first step supplies nothing.
    const SwarmPlan chain = SwarmPlan::generate(
        endpoints(R"([{"method": "GET", "path": "/a/{x}"}, {"method": "GET", "path": "/b/{y}"}, {"method": "POST", "path": "/c/{z}"}])"),
        "http://h");
    EXPECT_TRUE(chain.flows[0].steps[0].extract == (Variables{{"y", "$.y"}}));
    EXPECT_TRUE(chain.flows[0].steps[1].extract == (Variables{{"z", "$.z"}}));
    EXPECT_TRUE(chain.flows[0].steps[2].extract.empty());
}

TEST(SwarmTemplateTest, Fill) {
    struct Case {
        const char* text;
        Variables variables;
        bool escape;
        std::optional<std::string> filled;
    };
    const Case cases[] = {
        {"/users/{id}", {{"id", "a b"}}, true, "/users/a%20b"},
        {"/users/{id}", {{"id", "a b/c"}}, true, "/users/a%20b%2Fc"},
        {"/users/{id}", {{"id", "3f2a-19_x.y~"}}, true, "/users/3f2a%2D19%5Fx%2Ey%7E"},
        {"/users/{id}", {{"id", "홍길동é"}}, true, "/users/홍길동é"},
        {"/users/{id}", {{"id", "🧪"}}, true, "/users/%F0%9F%A7%AA"},
        {"/users/{id}", {{"id", "a b"}}, false, "/users/a b"},
        {"/users/{id}/{other}", {{"other", "x"}}, true, std::nullopt},
        {"/users/{}/{ id }/{a-b}", {}, true, "/users/{}/{ id }/{a-b}"},
        {"{{id}}", {{"id", "7"}}, true, "{7}"},
        {"plain", {}, true, "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(UserSwarm::fill(c.text, c.variables, c.escape), c.filled) << c.text;

    const JSONValue body = json(R"({"name": "{user}", "{user}": ["{t}", 3, null]})");
    EXPECT_FALSE(UserSwarm::render(body, {{"user", "u"}}));
    EXPECT_EQ(UserSwarm::render(body, {{"user", "u b"}, {"t", "x/y"}}),
              json(R"({"name": "u b", "{user}": ["x/y", 3, null]})"));
}

TEST(SwarmTemplateTest, Extract) {
    struct Case {
        const char* answer;  // nullptr: not JSON
        const char* path;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {R"({"data": {"id": 7}})", "$.data.id", "7"},  {R"({"data": {"id": 7}})", "$.data", std::nullopt},
        {R"({"items": [{"id": "a"}]})", "$.items[0].id", "a"}, {R"({"items": [{"id": "a"}]})", "$.items[1].id", std::nullopt},
        {R"({"items": [{"id": "a"}]})", "$.items[+0].id", "a"}, {R"({"items": [{"id": "a"}]})", "$.items[-1].id", std::nullopt},
        {R"({"ok": true})", "$.ok", "true"},            {R"({"v": 2.5})", "$.v", "2.5"},
        {R"({"v": 1e20})", "$.v", "1e+20"},             {R"({"v": -0.0})", "$.v", "0"},
        {R"({"v": 42.0})", "x.v", "42"},               {R"("top")", "$", "top"},
        {R"({"v": null})", "$.v", std::nullopt},        {R"({"v": 1})", "$..v.", "1"},
        {nullptr, "$.id", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<JSONValue> value = c.answer ? parseJSON(c.answer) : std::nullopt;
        EXPECT_EQ(UserSwarm::extract(value, c.path), c.value) << c.path;
    }
}

TEST(SwarmTemplateTest, Mutate) {
    struct Case {
        const char* body;
        int kind;
        const char* mutated;
    };
    const Case cases[] = {
        {R"({"qty": 0.5, "n": 3, "s": "a"})", 2, R"({"qty": -1, "n": -3, "s": "ax"})"},
        {R"({"b": 1, "a": {"z": 1, "y": 2}})", 3, R"({"b": 1})"},
        {R"([{"a": 1, "b": 2}, {"c": 3}, {}])", 3, R"([{"b": 2}, {}, {}])"},
        {R"(["x", true, null])", 0, R"(["", true, null])"},
        {R"({"s": "a", "n": 5})", 4, "{\"s\": \"한글🧪é\", \"n\": 5}"},
        {R"({"Name": "a", "age": "b"})", 3, R"({"age": "b"})"},
        {"{\"\\u00e9\": 1, \"f\": 2}", 3, "{\"\\u00e9\": 1}"},
        {R"(["s", -2])", 7, R"(["sx", -2])"},
    };
    for (const Case& c : cases) EXPECT_EQ(UserSwarm::mutate(json(c.body), c.kind), json(c.mutated)) << c.body;
    for (const int kind : {1, 5})
        EXPECT_EQ(UserSwarm::mutate(json(R"("a")"), kind), JSONValue(std::string(1024, 'x')));
    EXPECT_EQ(std::string("한글🧪é").size(), 12u);
}

UserStep step(const char* method, const char* path, StatusRange range = {200, 299}) {
    return UserStep(method, path, std::nullopt, range, {}, 1);
}

SwarmAnswer reply(long status, double latency, std::string body = "") { return {status, std::move(body), latency, false}; }

TEST(SwarmSamplesTest, Percentiles) {
    struct Case {
        int n;
        double p50;
        double p95;
    };
    for (const Case c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{20, 10, 19}, Case{100, 50, 95}}) {
        SwarmSamples samples;
        for (int i = c.n; i >= 1; --i) samples.record(step("GET", "/a"), "p", "http://h/a", std::nullopt, reply(200, i));
        const SwarmReport report = samples.report();
        EXPECT_EQ(report.endpoints.at("GET /a").p50Ms, c.p50) << c.n;
        EXPECT_EQ(report.endpoints.at("GET /a").p95Ms, c.p95) << c.n;
    }
    const SwarmReport empty = SwarmSamples().report();
    EXPECT_EQ(empty.totalRequests, 0);
    EXPECT_EQ(empty.errorRate, 0);
    EXPECT_EQ(empty.text(), "요청 0건 · 오류율 0.0% · 5xx 0건 · 기대 불일치 0건");
}

TEST(SwarmSamplesTest, ErrorsExpectationsAndExamples) {
    SwarmSamples a;
    a.record(step("GET", "/x", {200, 599}), "신규", "http://h/x", std::nullopt, reply(503, 2, "down"));
    a.record(step("GET", "/y", {200, 499}), "신규", "http://h/y", std::nullopt, reply(404, 3));
    a.record(step("GET", "/z"), "신규", "http://h/z", std::string("{\"k\":1}"), reply(404, 4, "nope"));
    a.record(step("GET", "/z"), "숙련", "http://h/z2", std::nullopt, reply(404, 5, "other"));
    SwarmSamples b;
    b.record(step("POST", "/o"), "서두름", "http://h/o", std::nullopt, reply(0, 0, "Connection refused"));
    b.record(step("GET", "/x", {200, 599}), "서두름", "http://h/x", std::nullopt, reply(503, 9, "later"));
    SwarmSamples merged;
    merged.merge(std::move(a));
    merged.merge(std::move(b));
    const SwarmReport report = merged.report();
    EXPECT_EQ(report.totalRequests, 6);
    EXPECT_EQ(report.serverErrors, 2);
    EXPECT_EQ(report.expectationFailures, 3);
    EXPECT_EQ(report.failureSignatures, (std::vector<std::string>{"GET /x 503", "GET /z 404", "POST /o 0"}));
    ASSERT_EQ(report.examples.size(), 3u);
    EXPECT_EQ(report.examples[0], (SwarmFailure{"GET /x 503", "신규", "GET http://h/x ", "down"}));
    EXPECT_EQ(report.examples[1], (SwarmFailure{"GET /z 404", "신규", "GET http://h/z {\"k\":1}", "nope"}));
    EXPECT_EQ(report.examples[2], (SwarmFailure{"POST /o 0", "서두름", "POST http://h/o ", "Connection refused"}));
    EXPECT_EQ(report.endpoints.at("GET /z").errorRate, 1.0);
    EXPECT_EQ(report.endpoints.at("GET /y").errorRate, 0.0);
    EXPECT_DOUBLE_EQ(report.errorRate, 5.0 / 6.0);
    EXPECT_EQ(report.endpoints.at("GET /x").p50Ms, 2);
    EXPECT_EQ(report.text(),
              "요청 6건 · 오류율 83.3% · 5xx 2건 · 기대 불일치 3건\n"
              "GET /x p50 2.0ms · p95 9.0ms\nGET /y p50 3.0ms · p95 3.0ms\nGET /z p50 4.0ms · p95 5.0ms\n"
              "POST /o p50 0.0ms · p95 0.0ms\n"
              "GET /x 503 [신규] GET http://h/x  → down\nGET /z 404 [신규] GET http://h/z {\"k\":1} → nope\n"
              "POST /o 0 [서두름] POST http://h/o  → Connection refused");
    const JSONValue value = report.json();
    EXPECT_EQ(*value.get("endpoints")->get("GET /x")->get("status_histogram")->get("503"), JSONValue(2));
    EXPECT_EQ(*value.get("total_requests"), JSONValue(6));
    EXPECT_TRUE(value.get("expectation_failures") && value.get("failure_signatures") && value.get("server_errors"));
}

TEST(SwarmSamplesTest, Snippets) {
    EXPECT_EQ(SwarmSamples::snippet(std::string(300, 'a')), std::string(256, 'a'));
    // A three-byte character across byte 256 ends the snippet in one replacement character.
    const std::string cut = std::string(255, 'a') + "한";
    EXPECT_EQ(SwarmSamples::snippet(cut), std::string(255, 'a') + "\uFFFD");
    EXPECT_EQ(SwarmSamples::snippet("a\nb\xFF"), "a\nb\uFFFD");
}

TEST(SwarmRunTest, Refusals) {
    const ScriptedTransport transport([](std::size_t, const SwarmRequest&) { return answer(200, ""); });
    const auto refusal = [&](const SwarmPlan& plan, std::int64_t users, std::int64_t iterations,
                             std::optional<double> duration) {
        return test::errorOf([&] { UserSwarm::run(plan, users, iterations, duration, 1, transport); }).message();
    };
    const std::string plan = "주소, 사용자 수, 실행 기간과 흐름을 확인하세요.";
    const SwarmPlan good = SwarmPlan::generate(endpoints(R"([{"method": "GET", "path": "/a"}])"), "http://h/api/");
    EXPECT_EQ(refusal(good, 0, 1, std::nullopt), plan);
    EXPECT_EQ(refusal(good, 1, 0, std::nullopt), plan);
    for (const double bad : {0.0, -1.0, double(INFINITY), double(NAN)}) EXPECT_EQ(refusal(good, 1, 0, bad), plan) << bad;
    for (const char* base : {"ftp://h", "http://h/?x=1", "http://h/#f", "mailto:a@b"}) {
        SwarmPlan other = good;
        other.baseURL = base;
        EXPECT_EQ(refusal(other, 1, 1, std::nullopt), plan) << base;
    }
    EXPECT_EQ(refusal(SwarmPlan::generate({}, "http://h"), 1, 1, std::nullopt), plan);
    EXPECT_EQ(refusal(SwarmPlan::generate(endpoints(R"([{"method": "GET", "path": "/u/{id}"}])"), "http://h"), 1, 1,
                      std::nullopt),
              plan);
    SwarmPlan weights = good;
    weights.personas[3].flowWeights["기본"] = -1;  // only persona 0 plays, yet all are checked
    EXPECT_EQ(refusal(weights, 1, 1, std::nullopt), "가중치와 실수 확률을 확인하세요.");
    SwarmPlan typo = good;
    typo.personas[1].typoRate = 1.5;
    EXPECT_EQ(refusal(typo, 1, 1, std::nullopt), "가중치와 실수 확률을 확인하세요.");
    EXPECT_TRUE(transport.sent().empty());

    SwarmPlan capitals = good;
    capitals.baseURL = "HTTP://h/api/";
    EXPECT_EQ(UserSwarm::run(capitals, 1, 1, std::nullopt, 1, transport).totalRequests, 1);
    EXPECT_EQ(transport.sent().at(0).request.url, "HTTP://h/api/a");
}

TEST(SwarmRunTest, AnswerStatesDurationRateAndThinkPauses) {
    const ScriptedTransport transport([](std::size_t, const SwarmRequest&) { return answer(200, "{}"); });
    SwarmPlan plan = SwarmPlan::generate(endpoints(R"([{"method": "GET", "path": "/a"}])"), "http://h");
    // Two users play 신규 (twice the step's 1 ms) and 숙련; the answer says the pauses are on.
    const SwarmReport paused = UserSwarm::run(plan, 2, 3, std::nullopt, 1, transport);
    ASSERT_TRUE(paused.elapsedSeconds);
    EXPECT_GT(*paused.elapsedSeconds, 0);
    EXPECT_EQ(paused.longestThinkMs, 2);
    EXPECT_EQ(*paused.requestsPerSecond(), 6 / *paused.elapsedSeconds);
    const std::string text = paused.text();
    const std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_TRUE(last.starts_with("소요 ")) << text;
    EXPECT_NE(last.find("초 · 초당 "), std::string::npos) << text;
    EXPECT_TRUE(last.ends_with("건 · 생각 멈춤 켜짐(단계마다 최대 2ms)")) << text;
    const JSONValue json = paused.json();
    EXPECT_EQ(*json.get("think_pause_ms_max")->numberValue(), 2);
    EXPECT_EQ(*json.get("duration_seconds")->numberValue(), *paused.elapsedSeconds);
    EXPECT_NE(json.get("requests_per_second"), nullptr);

    // Without think time no pause is mentioned.
    for (Persona& persona : plan.personas) persona.thinkMultiplier = 0;
    const std::string quick = UserSwarm::run(plan, 2, 3, std::nullopt, 1, transport).text();
    EXPECT_EQ(quick.find("생각 멈춤"), std::string::npos) << quick;
    EXPECT_TRUE(quick.substr(quick.rfind('\n') + 1).ends_with("건")) << quick;
}

TEST(SwarmRunTest, FlowVariablesMutationsAndDraws) {
    const SwarmPlan plan = SwarmPlan::generate(
        endpoints(R"([{"method": "POST", "path": "/users", "body": {"name": "a"}}, {"method": "GET", "path": "/users/{id}"}])"),
        "http://h");
    // Each user's POSTs alternate 201 and 500, so its answers do not hang on how users interleave.
    std::array<std::atomic<int>, 4> posts{};
    const auto script = [&](std::size_t user, const SwarmRequest& request) {
        if (request.method == "POST") return ++posts.at(user) % 2 ? answer(201, R"({"id": "7 x"})") : answer(500, "boom");
        return answer(200, "{}");
    };
    const ScriptedTransport transport(script);
    const SwarmReport report = UserSwarm::run(plan, 4, 6, std::nullopt, 1, transport);
    const auto sent = transport.sent();
    std::map<std::size_t, std::vector<SwarmRequest>> byUser;
    for (const auto& entry : sent) byUser[entry.user].push_back(entry.request);
    // Users 0 to 2 never mutate; user 3 (error-prone) meets six kinds in six flow runs.
    std::set<std::string> bodies;
    for (const SwarmRequest& request : byUser[3])
        if (request.body) bodies.insert(*request.body);
    EXPECT_EQ(bodies.size(), 5u);  // kinds 1 and 5 give the same body
    for (const SwarmRequest& request : byUser[0]) {
        if (request.body) EXPECT_EQ(*request.body, R"({"name":"a"})");
        else EXPECT_EQ(request.url, "http://h/users/7%20x");
    }
    EXPECT_EQ(report.totalRequests, static_cast<std::int64_t>(sent.size()));
    EXPECT_EQ(report.endpoints.at("POST /users").requests, 24);
    EXPECT_EQ(report.endpoints.at("GET /users/{id}").requests, 12);  // every 500 skips the GET
    EXPECT_EQ(report.skippedSteps, (std::map<std::string, std::int64_t>{{"GET /users/{id}", 12}}));

    // User 0 of seed 1: the generator starts at state 1; its first output is the offset.
    SeededRandom random(1);
    const std::uint64_t first = random.next();
    EXPECT_EQ(first, 0x910A2DEC89025CC1ULL);
    EXPECT_EQ(first % 6, 5u);

    // The same seed and answers give the same requests.
    for (std::atomic<int>& count : posts) count = 0;
    const ScriptedTransport again(script);
    UserSwarm::run(plan, 4, 6, std::nullopt, 1, again);
    std::map<std::size_t, std::vector<std::optional<std::string>>> firstRun, secondRun;
    for (const auto& entry : sent) firstRun[entry.user].push_back(entry.request.body);
    for (const auto& entry : again.sent()) secondRun[entry.user].push_back(entry.request.body);
    EXPECT_EQ(firstRun, secondRun);
}

// A step whose path or body waits for a value no answer gave is never sent; the report says so,
// so an endpoint nobody reached does not read as a healthy one.
TEST(SwarmRunTest, SkippedStepsAreReported) {
    const SwarmPlan plan = SwarmPlan::generate(endpoints(R"([{"method": "POST", "path": "/pets", "body": {"name": "a"}},
        {"method": "GET", "path": "/pets/{id}"}, {"method": "PUT", "path": "/pets", "body": {"id": "{id}"}}])"),
                                               "http://h");
    // The created pet comes back without the id that the later steps need.
    const ScriptedTransport transport([](std::size_t, const SwarmRequest&) { return answer(200, R"({"name":"a"})"); });
    const SwarmReport report = UserSwarm::run(plan, 2, 3, std::nullopt, 1, transport);
    EXPECT_EQ(report.totalRequests, 6);
    EXPECT_EQ(report.errorRate, 0);
    EXPECT_EQ(report.skippedSteps,
              (std::map<std::string, std::int64_t>{{"GET /pets/{id}", 6}, {"PUT /pets", 6}}));
    EXPECT_NE(report.text().find("\n보내지 못한 단계(앞 답에서 경로·본문 값을 못 얻음): GET /pets/{id} 6번 PUT /pets 6번"),
              std::string::npos)
        << report.text();
    EXPECT_EQ(*report.json().get("skipped_steps"), json(R"({"GET /pets/{id}":6,"PUT /pets":6})"));
    // A run that skipped nothing keeps its form.
    EXPECT_FALSE(SwarmSamples().report().json().get("skipped_steps"));
}

TEST(SwarmRunTest, TransportFailuresAndNonJSONRemoveVariables) {
    const SwarmPlan plan = SwarmPlan::generate(
        endpoints(R"([{"method": "POST", "path": "/users"}, {"method": "GET", "path": "/users/{id}"}])"), "http://h");
    std::atomic<int> posts{0};
    const ScriptedTransport transport([&](std::size_t, const SwarmRequest& request) {
        if (request.method == "GET") return answer(200, "{}");
        SwarmCompletion out;
        switch (posts++) {
            case 0: out.failed = true; out.failure = "Failed to connect"; return out;
            case 1: return answer(201, "not json");
            default: return answer(201, R"({"id": 7})");
        }
    });
    const SwarmReport report = UserSwarm::run(plan, 1, 3, std::nullopt, 1, transport);
    EXPECT_EQ(report.endpoints.at("POST /users").requests, 3);
    EXPECT_EQ(report.endpoints.at("GET /users/{id}").requests, 1);
    EXPECT_EQ(report.failureSignatures, (std::vector<std::string>{"POST /users 0"}));
    EXPECT_EQ(report.examples.at(0).response, "Failed to connect");
    EXPECT_EQ(report.endpoints.at("POST /users").p50Ms, 1);
}

TEST(SwarmRunTest, AFailingUserEndsTheRun) {
    // A space in a later step's path: the first user to reach it fails, and with it the run.
    const SwarmPlan plan =
        SwarmPlan::generate(endpoints(R"([{"method": "GET", "path": "/a"}, {"method": "GET", "path": "/b c"}])"),
                            "http://h");
    const ScriptedTransport transport([](std::size_t, const SwarmRequest&) { return answer(200, "{}"); });
    EXPECT_EQ(test::errorOf([&] { UserSwarm::run(plan, 300, 2, std::nullopt, 1, transport); }).message(),
              "경로를 확인하세요.");
    EXPECT_LE(transport.sent().size(), 600u);
}

TEST(UserSwarmToolTest, ArgumentErrors) {
    const UserSwarmTool tool(std::make_shared<ScriptedTransport>(
        [](std::size_t, const SwarmRequest&) { return answer(200, ""); }));
    EXPECT_EQ(tool.definition().name, "user_swarm");
    const test::TempDir dir;
    const std::string file = dir.write("e.json", R"([{"method": "GET", "path": "/a"}])");
    struct Case {
        std::string arguments;
        const char* message;
    };
    const std::string settings = "주소, 사용자 수(1~1000), 반복 횟수와 시드를 확인하세요.";
    const std::string ep = R"(, "endpoints": [{"method": "GET", "path": "/a"}])";
    const Case cases[] = {
        {R"({})", settings.c_str()},
        {R"({"base_url": "not a url"})", settings.c_str()},
        {R"({"base_url": 5})", "base_url은 문자열이어야 합니다."},
        {R"({"base_url": "http://h", "users": 0})", settings.c_str()},
        {R"({"base_url": "http://h", "users": 1001})", settings.c_str()},
        {R"({"base_url": "http://h", "users": 2.5})", settings.c_str()},
        {R"({"base_url": "http://h", "users": "3"})", "users는 숫자여야 합니다."},
        {R"({"base_url": "http://h", "iterations": 0})", settings.c_str()},
        {R"({"base_url": "http://h", "seed": -1})", settings.c_str()},
        {R"({"base_url": "http://h", "seed": 18446744073709551616})", settings.c_str()},
        {R"({"base_url": "http://h"})", "엔드포인트 배열이나 파일을 주세요."},
        {R"({"base_url": "http://h", "endpoints": "[{\"method\": \"GET\", \"path\": \"/a\"}]"})",
         "파일이 없습니다: [{\"method\": \"GET\", \"path\": \"/a\"}]"},
        {R"({"base_url": "http://h", "endpoints": []})", "엔드포인트 배열을 확인하세요."},
        {R"({"base_url": "http://h", "endpoints": [{"method": "GET", "path": ""}]})", "엔드포인트 배열을 확인하세요."},
        {R"({"base_url": "http://h", "endpoints": [{"method": "GET\r\nX: y", "path": "/a"}]})",
         "엔드포인트 배열을 확인하세요."},
        {R"({"base_url": "http://h", "endpoints": [{"method": "GET"}]})", "엔드포인트 배열을 확인하세요."},
        {R"({"base_url": "ftp://127.0.0.1:1")" + ep + "}", "주소, 사용자 수, 실행 기간과 흐름을 확인하세요."},
        {R"({"base_url": "http://h", "endpoints": [{"method": "GET", "path": "/a b"}]})", "경로를 확인하세요."},
        {R"({"base_url": "http://h", "bogus": 1})", "bogus는 알 수 없는 인수입니다."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::servedCallError(tool, *json(c.arguments).objectValue()).message(), c.message) << c.arguments;

    // A string in endpoints is a file, read before path; "JSON" in capitals answers with text.
    const MCPToolResult result = tool.call(*json(R"({"base_url": "http://h", "users": 1, "iterations": 1,
        "endpoints": ")" + file + R"(", "path": "/none", "format": "JSON"})").objectValue());
    EXPECT_TRUE(result.content.starts_with("요청 1건 · 오류율 0.0%")) << result.content;
    EXPECT_FALSE(result.structured);
}

// Requests that may change data reach only loopback, a host of DATA/swarm/allow.json, or a live
// host the call confirms; reading methods go anywhere, as before.
TEST(UserSwarmToolTest, DataChangingRequestsOnlyWhereTheUserMeansIt) {
    const test::TempDir data;
    data.write("swarm/allow.json", R"({"domains": ["staging.example.com", "*.test.example.org"]})");
    const auto transport = std::make_shared<ScriptedTransport>([](std::size_t, const SwarmRequest&) { return answer(200, "{}"); });
    const UserSwarmTool tool(transport, data.path());
    const UserSwarmTool withoutData(transport);
    struct Case {
        const char* why;
        const UserSwarmTool* tool;
        const char* base;
        const char* method;
        const char* extra;
        bool sent;
    };
    const Case cases[] = {
        {"DELETE to a live host", &tool, "https://api.example.com", "DELETE", "", false},
        {"POST, lower case, to a live host", &tool, "https://api.example.com", "post", "", false},
        {"PUT to a live host", &tool, "https://api.example.com", "PUT", "", false},
        {"PATCH to a live host", &tool, "https://api.example.com", "PATCH", "", false},
        {"a method of the API's own", &tool, "https://api.example.com", "PURGE", "", false},
        {"confirm_live false is no confirmation", &tool, "https://api.example.com", "DELETE", R"(, "confirm_live": false)", false},
        {"a host only named like an allowed one", &tool, "https://staging.example.com.evil.net", "POST", "", false},
        {"the wildcard's own domain is not under it", &tool, "https://test.example.org", "POST", "", false},
        {"no data directory, no allow list", &withoutData, "https://staging.example.com", "POST", "", false},
        {"GET goes anywhere", &tool, "https://api.example.com", "GET", "", true},
        {"HEAD goes anywhere", &tool, "https://api.example.com", "HEAD", "", true},
        {"loopback by name", &tool, "http://localhost:8080", "DELETE", "", true},
        {"loopback by address", &tool, "http://127.0.0.1:8080", "POST", "", true},
        {"IPv6 loopback", &tool, "http://[::1]:8080", "PUT", "", true},
        {"an allowed host, any case", &tool, "https://Staging.Example.com/v1", "DELETE", "", true},
        {"under an allowed wildcard", &tool, "https://api.test.example.org", "PATCH", "", true},
        {"a live host the call confirms", &withoutData, "https://api.example.com", "DELETE", R"(, "confirm_live": true)", true},
    };
    for (const Case& c : cases) {
        const std::size_t before = transport->sent().size();
        const std::string arguments = std::string(R"({"base_url": ")") + c.base + R"(", "users": 1, "iterations": 1,)" +
                                      R"( "endpoints": [{"method": ")" + c.method + R"(", "path": "/items/1"}])" + c.extra + "}";
        if (c.sent) {
            EXPECT_NO_THROW(c.tool->call(*json(arguments).objectValue())) << c.why;
            EXPECT_EQ(transport->sent().size(), before + 1) << c.why;
        } else {
            const std::string message = test::servedCallError(*c.tool, *json(arguments).objectValue()).message();
            EXPECT_TRUE(message.find("confirm_live: true") != std::string::npos) << c.why << ": " << message;
            EXPECT_EQ(transport->sent().size(), before) << c.why;
        }
    }
    // A wrong kind is the argument's own error.
    EXPECT_EQ(test::servedCallError(tool, *json(R"({"base_url": "http://h", "confirm_live": "yes",
        "endpoints": [{"method": "GET", "path": "/a"}]})").objectValue()).message(),
              "confirm_live는 true/false여야 합니다.");
}

TEST(UserSwarmToolTest, UsersTimesIterationsIsCapped) {
    const auto transport = std::make_shared<ScriptedTransport>([](std::size_t, const SwarmRequest&) { return answer(200, "{}"); });
    const UserSwarmTool tool(transport);
    for (const char* counts : {R"("users": 1000, "iterations": 101)", R"("users": 1, "iterations": 100001)",
                               R"("users": 2, "iterations": 1e300)"}) {
        const std::string arguments = std::string(R"({"base_url": "http://127.0.0.1:1", )") + counts +
                                      R"(, "endpoints": [{"method": "GET", "path": "/a"}]})";
        EXPECT_EQ(test::servedCallError(tool, *json(arguments).objectValue()).message(),
                  "사용자 수 × 반복 횟수는 100000 이하여야 합니다.")
            << counts;
    }
    EXPECT_TRUE(transport->sent().empty());
    EXPECT_NO_THROW(tool.call(*json(R"({"base_url": "http://127.0.0.1:1", "users": 100, "iterations": 10,
        "endpoints": [{"method": "GET", "path": "/a"}]})").objectValue()));
    EXPECT_EQ(transport->sent().size(), 1000u);
}

// The loopback API of the walkthrough: POST /users 201 {"id":7}, GET /users/7 200 or 500.
struct UsersAPI {
    std::atomic<bool> failGets{false};
    test::StandInHTTPServer server{[this](const test::StandInRequest& request) {
        if (request.method == "POST" && request.path == "users") return test::StandInReply::raw(201, R"({"id":7})", "application/json");
        if (request.method == "GET" && request.path == "users/7")
            return failGets ? test::StandInReply::raw(500, "boom", "text/plain") : test::StandInReply::raw(200, "{}");
        return test::StandInReply::raw(404, "missing");
    }};
    std::string arguments(std::string_view extra = "") const {
        return R"({"base_url":")" + server.url() +
               R"(","endpoints":[{"method":"POST","path":"/users","body":{"name":"a"}},{"method":"GET","path":"/users/{id}"}],"users":5,"iterations":3)" +
               std::string(extra) + "}";
    }
};

TEST(UserSwarmLoopbackTest, Walkthrough) {
    UsersAPI api;
    const UserSwarmTool tool(std::make_shared<SwarmURLTransport>());
    const std::string text = tool.call(*json(api.arguments()).objectValue()).content;
    EXPECT_TRUE(text.starts_with("요청 30건 · 오류율 0.0% · 5xx 0건 · 기대 불일치 0건\nGET /users/{id} p50 ")) << text;
    EXPECT_NE(text.find("\nPOST /users p50 "), std::string::npos);
    std::size_t gets = 0;
    std::size_t plainBodies = 0;
    for (const test::StandInRequest& request : api.server.requests()) {
        if (request.method == "GET") {
            ++gets;
            EXPECT_EQ(request.target, "/users/7");
            EXPECT_FALSE(request.hasHeader("content-type"));
            EXPECT_FALSE(request.hasHeader("user-agent"));
        } else {
            EXPECT_EQ(request.header("content-type"), "application/json");
            plainBodies += request.body == R"({"name":"a"})" ? 1 : 0;
        }
    }
    EXPECT_EQ(gets, 15u);
    EXPECT_EQ(plainBodies, 12u);  // the error-prone user of five corrupts its three
    EXPECT_LE(api.server.connectionCount(), 5u);  // each user keeps its connection

    api.failGets = true;
    const std::string failing = tool.call(*json(api.arguments()).objectValue()).content;
    EXPECT_TRUE(failing.starts_with("요청 30건 · 오류율 50.0% · 5xx 15건 · 기대 불일치 15건")) << failing;
    EXPECT_NE(failing.find("\nGET /users/{id} 500 [신규] GET " + api.server.url() + "/users/7  → boom"),
              std::string::npos)
        << failing;
    const MCPToolResult asJSON = tool.call(*json(api.arguments(R"(,"format":"json")")).objectValue());
    EXPECT_FALSE(asJSON.structured);
    EXPECT_EQ(*json(asJSON.content).get("total_requests"), JSONValue(30));
}

// A mock of a real document (OAI/OpenAPI-Specification examples/v3.0/petstore-expanded.json,
// trimmed): the created Pet carries the id the later steps need, so every endpoint is reached.
TEST(UserSwarmLoopbackTest, AgainstAMockOfARealDocument) {
    const JSONValue document = json(R"({"openapi":"3.0.0","paths":{
      "/pets":{"post":{"responses":{"200":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Pet"}}}}}}},
      "/pets/{id}":{"get":{"responses":{"200":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Pet"}}}}}},
                    "delete":{"responses":{"204":{"description":"pet deleted"}}}}},
      "components":{"schemas":{
        "Pet":{"allOf":[{"$ref":"#/components/schemas/NewPet"},
                        {"type":"object","required":["id"],"properties":{"id":{"type":"integer","format":"int64"}}}]},
        "NewPet":{"type":"object","required":["name"],"properties":{"name":{"type":"string"},"tag":{"type":"string"}}}}}})");
    const auto server = std::make_shared<MockHTTPServer>(std::make_shared<const MockRouter>(MockRoutes::routes(document)));
    server->start(0);
    const UserSwarmTool tool(std::make_shared<SwarmURLTransport>());
    const std::string arguments = R"({"base_url":")" + server->url() + R"(","users":4,"iterations":2,"endpoints":[
        {"method":"POST","path":"/pets","body":{"name":"rex"}},{"method":"GET","path":"/pets/{id}"},
        {"method":"DELETE","path":"/pets/{id}"}]})";
    const std::string text = tool.call(*json(arguments).objectValue()).content;
    server->stop();
    EXPECT_TRUE(text.starts_with("요청 24건 · 오류율 0.0% · 5xx 0건 · 기대 불일치 0건\nDELETE /pets/{id} p50 ")) << text;
    EXPECT_EQ(text.find("보내지 못한 단계"), std::string::npos) << text;
    EXPECT_EQ(server->router().hits(), (std::map<std::size_t, std::size_t>{{0, 8}, {1, 8}, {2, 8}}));
}

SwarmReport runOne(const std::string& base, const char* method, const char* path, const char* body = nullptr,
                   std::int64_t users = 1) {
    std::string list = std::string(R"([{"method":")") + method + R"(","path":")" + path + "\"";
    if (body) list += std::string(R"(,"body":)") + body;
    list += "}]";
    const SwarmURLTransport transport;
    return UserSwarm::run(SwarmPlan::generate(endpoints(list), base), users, 1, std::nullopt, 1, transport);
}

TEST(UserSwarmLoopbackTest, TransportSettings) {
    const std::string big(5 << 20, 'z');
    test::StandInHTTPServer server([&](const test::StandInRequest& request) {
        if (request.path == "moved") {
            test::StandInReply reply = test::StandInReply::raw(302, "");
            reply.headers.push_back({"Location", "/elsewhere"});
            return reply;
        }
        if (request.path == "big") return test::StandInReply::raw(200, big);
        return test::StandInReply::raw(200, "{\"ok\":true}");
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runOne(server.url(), "HEAD", "/h").statusHistogram, (std::map<long, std::int64_t>{{200, 1}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(runOne(server.url(), "GET", "/moved").failureSignatures, (std::vector<std::string>{"GET /moved 302"}));
    // A 2 MiB body goes without an Expect round trip.
    const std::string large = "\"" + std::string(2 << 20, 'q') + "\"";
    EXPECT_EQ(runOne(server.url(), "PUT", "/p", large.c_str()).totalRequests, 1);
    const SwarmReport bigReport = runOne(server.url(), "GET", "/big");
    EXPECT_EQ(bigReport.statusHistogram, (std::map<long, std::int64_t>{{200, 1}}));
    // A password in the base address never reaches the report.
    const SwarmReport hidden = [&] {
        test::StandInHTTPServer failing([](const test::StandInRequest&) { return test::StandInReply::raw(500, "x"); });
        return runOne("http://me:secret@127.0.0.1:" + std::to_string(failing.port()), "GET", "/s");
    }();
    ASSERT_EQ(hidden.examples.size(), 1u);
    EXPECT_EQ(hidden.examples[0].request.find("secret"), std::string::npos) << hidden.examples[0].request;
    EXPECT_NE(hidden.examples[0].request.find("me:***@127.0.0.1"), std::string::npos) << hidden.examples[0].request;

    std::vector<test::StandInRequest> requests = server.requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].target, "/moved");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_FALSE(requests[2].hasHeader("expect"));
    EXPECT_EQ(requests[2].body.size(), large.size());
    for (const test::StandInRequest& request : requests) EXPECT_NE(request.target, "/elsewhere");
}

TEST(UserSwarmLoopbackTest, HeadSendsNoBody) {
    test::StandInHTTPServer server([](const test::StandInRequest&) { return test::StandInReply::raw(200, "{}"); });
    const auto started = std::chrono::steady_clock::now();
    const SwarmReport report = runOne(server.url(), "HEAD", "/h", R"({"a":1})");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(report.statusHistogram, (std::map<long, std::int64_t>{{200, 1}}));
    const std::vector<test::StandInRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_FALSE(requests[0].hasHeader("content-length"));
    EXPECT_FALSE(requests[0].hasHeader("content-type"));

    // Nor does its example claim a body.
    test::StandInHTTPServer failing([](const test::StandInRequest&) { return test::StandInReply::raw(500, ""); });
    const SwarmReport failed = runOne(failing.url(), "HEAD", "/h", R"({"a":1})");
    ASSERT_EQ(failed.examples.size(), 1u);
    EXPECT_EQ(failed.examples[0].request, "HEAD " + failing.url() + "/h ");
}

TEST(UserSwarmLoopbackTest, TransportFailureIsStatusZero) {
    const test::ClosedPort closed;
    const SwarmReport report = runOne(closed.url(), "GET", "/a");
    EXPECT_EQ(report.failureSignatures, (std::vector<std::string>{"GET /a 0"}));
    EXPECT_FALSE(report.examples.at(0).response.empty());
}

TEST(UserSwarmLoopbackTest, AThousandUsersUnderALowDescriptorLimit) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 4096) GTEST_SKIP() << "hard descriptor limit too low";
    const rlimit low{256, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    test::StandInHTTPServer server([](const test::StandInRequest&) { return test::StandInReply::raw(200, "{}"); });
    server.keepLog(false);
    const SwarmReport report = runOne(server.url(), "GET", "/a", nullptr, 1000);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(report.statusHistogram, (std::map<long, std::int64_t>{{200, 1000}}));
}

TEST(UserSwarmLoopbackTest, CancellingEndsACallToASilentServer) {
    test::StandInHTTPServer server([](const test::StandInRequest&) {
        return test::StandInReply::raw(200, "{}").after(std::chrono::seconds(30));
    });
    const UserSwarmTool tool(std::make_shared<SwarmURLTransport>());
    CancellationToken token;
    std::thread canceller([&] {
        server.waitForRequests(3, std::chrono::seconds(10));
        token.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const YeltoError error = test::errorOf([&] {
        const CancellationScope scope(&token);
        tool.call(*json(R"({"base_url":")" + server.url() +
                        R"(","endpoints":[{"method":"GET","path":"/a"}],"users":3,"iterations":1})")
                       .objectValue());
    });
    const auto cancelledAt = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(error.message(), "취소되었습니다.");
    EXPECT_TRUE(server.waitForHangUps(3, std::chrono::seconds(5)));
    EXPECT_LT(cancelledAt - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace yelto
