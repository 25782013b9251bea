// yelto_gpu_server.py, the shipped model server, run with Debian's Python in front of a stand-in
// OpenAI-compatible upstream, and reached through the real client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/error.h"
#include "gpu/gpu_command.h"
#include "gpu/http_gpu_backend.h"
#include "l10n/l10n.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

extern char** environ;

namespace yelto {
namespace {

using namespace std::chrono_literals;
using test::StandInReply;
using test::StandInRequest;

const std::string kScript = std::string(YELTO_SOURCE_DIR) + "/scripts/gpu/yelto_gpu_server.py";
const std::string kInstall = std::string(YELTO_SOURCE_DIR) + "/scripts/gpu/install.sh";
constexpr const char* kPython = "/usr/bin/python3";

// The bridge as a child process on an ephemeral port; stopped with SIGTERM by its id.
class Bridge {
public:
    explicit Bridge(const std::map<std::string, std::string>& settings) {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const char* name :
             {"YELTO_UPSTREAM_URL", "YELTO_UPSTREAM_MODEL", "YELTO_UPSTREAM_MODELS",
              "YELTO_UPSTREAM_EMBED_MODEL", "YELTO_UPSTREAM_API_KEY", "http_proxy", "HTTP_PROXY"})
            vars.erase(name);
        for (const auto& [name, value] : settings) vars[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {kPython, kScript, "--port", "0"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start the bridge");
        if (pid_ == 0) {
            // The bridge ends with the test process, even when a test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::execve(kPython, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(devNull);
        ::close(pipeFds[1]);
        err_ = pipeFds[0];

        // "yelto-gpu: listening on http://127.0.0.1:PORT, forwarding to …"
        const std::string marker = "listening on http://127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (output_.find(marker) == std::string::npos ||
               output_.find(',', output_.find(marker)) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || (!readSome(1000) && exited())) {
                stop();
                throw std::runtime_error("the bridge did not start: " + output_);
            }
        }
        port_ = std::stoi(output_.substr(output_.find(marker) + marker.size()));
    }
    ~Bridge() { stop(); }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // SIGTERM, then the exit status.
    int stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int waitStatus = 0;
            ::waitpid(pid_, &waitStatus, 0);
            pid_ = -1;
            status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        }
        if (err_ >= 0) {
            while (readSome(0)) {
            }
            ::close(err_);
            err_ = -1;
        }
        return status_;
    }
    const std::string& output() const { return output_; }

private:
    bool exited() {
        int waitStatus = 0;
        if (::waitpid(pid_, &waitStatus, WNOHANG) != pid_) return false;
        pid_ = -1;
        status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        return true;
    }
    bool readSome(int timeoutMs) {
        pollfd fd{err_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(err_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    int port_ = 0;
    int status_ = -1;
    std::string output_;
};

// A tiny OpenAI-compatible upstream: one model, one choice per chat request (n ignored, as
// Ollama does), embeddings listed in reverse index order.
class Upstream {
public:
    Upstream() : http_([this](const StandInRequest& request) { return answer(request); }) {}

    std::string url() const { return http_.url() + "/v1"; }
    std::vector<StandInRequest> requestsTo(std::string_view path) const {
        std::vector<StandInRequest> out;
        for (auto& request : http_.requests())
            if (request.path == path) out.push_back(std::move(request));
        return out;
    }
    std::atomic<int> chatStatus = 200;

private:
    StandInReply answer(const StandInRequest& request) {
        if (request.path == "v1/models")
            return StandInReply::json(JSONValue::object(
                {{"object", "list"},
                 {"data", JSONValue::array({JSONValue::object({{"id", "listed-model"}})})}}));
        if (request.path == "v1/chat/completions") {
            if (chatStatus != 200)
                return StandInReply::raw(chatStatus, R"({"error":"model not found"})", "application/json");
            const JSONValue body = request.json();
            const JSONValue& content = *body.get("messages")->arrayValue()->back().get("content");
            const std::string said = content.stringValue() ? *content.stringValue() : "image";
            return StandInReply::json(JSONValue::object(
                {{"choices", JSONValue::array({JSONValue::object(
                                 {{"index", 0},
                                  {"message", JSONValue::object({{"role", "assistant"},
                                                                 {"content", "upstream: " + said}})}})})}}));
        }
        if (request.path == "v1/embeddings") {
            const JSONValue body = request.json();
            const auto& input = *body.get("input")->arrayValue();
            JSONValue::Array data;
            for (std::size_t i = input.size(); i-- > 0;) {
                const double length = static_cast<double>(input[i].stringValue()->size());
                data.push_back(JSONValue::object(
                    {{"index", static_cast<long long>(i)}, {"embedding", JSONValue::array({length, 1.0})}}));
            }
            return StandInReply::json(JSONValue::object({{"data", JSONValue(std::move(data))}}));
        }
        return StandInReply::raw(404, "{}", "application/json");
    }

    test::StandInHTTPServer http_;
};

// One HTTP/1.1 request written by hand, for headers the client never sends; the status code.
int rawStatus(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while (reply.find("\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : -1;
}

bool pythonAvailable() { return ::access(kPython, X_OK) == 0; }

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pythonAvailable()) GTEST_SKIP() << kPython << " is missing";
        L10n::setForced(YeltoLanguage::ko);
    }
    void TearDown() override { L10n::setForced(std::nullopt); }

    static GenerateOptions options(std::int64_t n = 1) { return GenerateOptions("big", 32, 0.5, n, false); }
};

TEST_F(BridgeTest, GenerateForwardsTheChatAndAsksAgainUntilItHasNTexts) {
    Upstream upstream;
    Bridge bridge({{"YELTO_UPSTREAM_URL", upstream.url()}, {"YELTO_UPSTREAM_MODEL", "gemma3:27b"}});
    const HTTPGPUBackend client(bridge.url(), 30);
    const std::vector<ChatMessage> chat = {ChatMessage::system("짧게."), ChatMessage::user("안녕")};
    EXPECT_EQ(client.generate(chat, options()), std::vector<std::string>{"upstream: 안녕"});
    EXPECT_EQ(client.generate(chat, options(3)), std::vector<std::string>(3, "upstream: 안녕"));

    const auto requests = upstream.requestsTo("v1/chat/completions");
    ASSERT_EQ(requests.size(), 1u + 3u);  // one with n = 3 that came back with one choice, then two more
    const JSONValue first = requests[0].json();
    EXPECT_EQ(*first.get("model"), JSONValue("gemma3:27b"));
    EXPECT_EQ(*first.get("messages"),
              JSONValue::array({JSONValue::object({{"role", "system"}, {"content", "짧게."}}),
                                JSONValue::object({{"role", "user"}, {"content", "안녕"}})}));
    EXPECT_EQ(*first.get("temperature"), JSONValue(0.5));
    EXPECT_EQ(*first.get("max_tokens"), JSONValue(32));
    EXPECT_EQ(first.get("n"), nullptr);
    EXPECT_EQ(*requests[1].json().get("n"), JSONValue(3));
    EXPECT_EQ(bridge.stop(), 0);
}

TEST_F(BridgeTest, WithoutAConfiguredModelTheFirstListedOneIsUsed) {
    Upstream upstream;
    Bridge bridge({{"YELTO_UPSTREAM_URL", upstream.url()}});
    HTTPGPUBackend(bridge.url(), 30).generate({ChatMessage::user("x")}, options());
    EXPECT_EQ(*upstream.requestsTo("v1/chat/completions").at(0).json().get("model"),
              JSONValue("listed-model"));
}

TEST_F(BridgeTest, EmbedKeepsTheOrderOfTheTextsAndRerankScoresBySimilarity) {
    Upstream upstream;
    Bridge bridge(
        {{"YELTO_UPSTREAM_URL", upstream.url()}, {"YELTO_UPSTREAM_EMBED_MODEL", "nomic-embed-text"}});
    const HTTPGPUBackend client(bridge.url(), 30);
    EXPECT_EQ(client.embed({"a", "abc"}), (std::vector<std::vector<float>>{{1, 1}, {3, 1}}));
    EXPECT_EQ(*upstream.requestsTo("v1/embeddings").at(0).json().get("model"), JSONValue("nomic-embed-text"));

    // Query (1, 1): a document of one byte, (1, 1), matches exactly; a long one less.
    const auto scores = client.rerank("q", {"long document", "d"});
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_NEAR(scores[1], 1.0, 1e-9);
    EXPECT_LT(scores[0], scores[1]);
    EXPECT_TRUE(client.embed({}).empty());
}

TEST_F(BridgeTest, SeeSendsTheImagesAsDataURLs) {
    Upstream upstream;
    Bridge bridge({{"YELTO_UPSTREAM_URL", upstream.url()}});
    test::TempDir dir;
    const std::string png = dir.write("shot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    const HTTPGPUBackend client(bridge.url(), 30);
    EXPECT_EQ(client.see({png}, "무엇?", 100), "upstream: image");
    const JSONValue body = upstream.requestsTo("v1/chat/completions").at(0).json();
    const auto& content = *body.get("messages")->arrayValue()->at(0).get("content")->arrayValue();
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(*content[0].get("text"), JSONValue("무엇?"));
    const std::string url = *content[1].get("image_url")->get("url")->stringValue();
    EXPECT_TRUE(url.starts_with("data:image/png;base64,")) << url;

    const std::string text = dir.write("notes.txt", "not an image");
    for (const std::string& path : {text, dir.path(), dir.file("missing.png")}) {
        try {
            client.see({path}, "무엇?", 100);
            ADD_FAILURE() << path;
        } catch (const YeltoError& error) {
            EXPECT_TRUE(error.message().starts_with("GPU 엔진 오류 400: ")) << error.message();
        }
    }
}

TEST_F(BridgeTest, HealthReportsTheAliasWhenTheUpstreamAnswersAndNoneWhenItDoesNot) {
    Upstream upstream;
    Bridge up({{"YELTO_UPSTREAM_URL", upstream.url()}});
    EXPECT_EQ(HTTPGPUBackend(up.url(), 30).health(), "켜짐 · " + up.url() + " · 올린 모델 big");

    const test::ClosedPort closed;
    Bridge down({{"YELTO_UPSTREAM_URL", closed.url() + "/v1"}});
    EXPECT_EQ(HTTPGPUBackend(down.url(), 30).health(), "켜짐 · " + down.url() + " · 올린 모델 없음");
}

TEST_F(BridgeTest, TrainingAndAdaptersAreRefusedClearly) {
    Upstream upstream;
    Bridge bridge({{"YELTO_UPSTREAM_URL", upstream.url()}});
    const HTTPGPUBackend client(bridge.url(), 30);
    try {
        client.train("mine", "/data/mymodel/data", "big", 100);
        ADD_FAILURE();
    } catch (const YeltoError& error) {
        EXPECT_TRUE(error.message().starts_with("GPU 엔진 오류 501: ")) << error.message();
        EXPECT_NE(error.message().find("cannot train"), std::string::npos) << error.message();
    }
    const JSONValue status = client.trainStatus("mine");
    EXPECT_EQ(*status.get("name"), JSONValue("mine"));
    EXPECT_EQ(*status.get("state"), JSONValue("unavailable"));
    try {
        client.generate({ChatMessage::user("x")},
                        GenerateOptions("big", 8, 0, 1, false, std::nullopt, "mine"));
        ADD_FAILURE();
    } catch (const YeltoError& error) {
        EXPECT_TRUE(error.message().starts_with("GPU 엔진 오류 501: ")) << error.message();
    }
    EXPECT_TRUE(upstream.requestsTo("v1/chat/completions").empty());
}

TEST_F(BridgeTest, UpstreamFailuresComeBackAs502WithoutCredentials) {
    Upstream upstream;
    upstream.chatStatus = 404;
    const std::string withCredentials = "http://bob:hunter2@" + upstream.url().substr(7);
    Bridge bridge({{"YELTO_UPSTREAM_URL", withCredentials}, {"YELTO_UPSTREAM_MODEL", "m"}});
    const HTTPGPUBackend client(bridge.url(), 30);
    try {
        client.generate({ChatMessage::user("x")}, options());
        ADD_FAILURE();
    } catch (const YeltoError& error) {
        EXPECT_TRUE(error.message().starts_with("GPU 엔진 오류 502: ")) << error.message();
        EXPECT_NE(error.message().find(upstream.url()), std::string::npos) << error.message();
        EXPECT_EQ(error.message().find("hunter2"), std::string::npos) << error.message();
    }
    // The credentials went to the upstream as Basic authentication instead.
    EXPECT_EQ(upstream.requestsTo("v1/chat/completions").at(0).header("authorization"),
              "Basic Ym9iOmh1bnRlcjI=");
    EXPECT_EQ(bridge.output().find("hunter2"), std::string::npos);
}

TEST_F(BridgeTest, BadRequestsAreRefusedWithTheMemberNamed) {
    Upstream upstream;
    Bridge bridge({{"YELTO_UPSTREAM_URL", upstream.url()}});
    const auto post = [&](const std::string& path, const std::string& body, const std::string& extra = "") {
        return rawStatus(bridge.port(), "POST /" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                                            "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                            body);
    };
    EXPECT_EQ(post("generate", R"({"messages": []})"), 400);
    EXPECT_EQ(post("generate", R"({"messages": [], "options": {"model": "big", "temperature": 0, "n": 0,
                                     "speculative": false, "max_tokens": 1}})"),
              400);
    EXPECT_EQ(post("embed", R"({"texts": [1]})"), 400);
    EXPECT_EQ(post("embed", "not json"), 400);
    EXPECT_EQ(post("nowhere", "{}"), 404);
    EXPECT_EQ(rawStatus(bridge.port(),
                        "POST /embed HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                        "Content-Length: 13\r\nConnection: close\r\n\r\n{\"texts\": []}"),
              415);
    // A page that reached the loopback under a name of its own is not served.
    EXPECT_EQ(rawStatus(bridge.port(),
                        "GET /health HTTP/1.1\r\nHost: attacker.example:8765\r\nConnection: close\r\n\r\n"),
              403);
    EXPECT_EQ(
        rawStatus(bridge.port(), "GET /health HTTP/1.1\r\nHost: localhost:8765\r\nConnection: close\r\n\r\n"),
        200);
    EXPECT_TRUE(upstream.requestsTo("v1/embeddings").empty());
}

TEST_F(BridgeTest, AnUpstreamThatIsNotHTTPIsRefusedAtStart) {
    const auto result =
        test::runProcess({kPython, kScript, "--port", "0"}, "", {{"YELTO_UPSTREAM_URL", "file:///etc"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("must be an http or https URL"), std::string::npos) << result.err;
}

// The child processes of this process whose command line names the script.
std::vector<pid_t> serverChildren() {
    std::vector<pid_t> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid; children >> pid;) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            const std::string text((std::istreambuf_iterator<char>(cmdline)),
                                   std::istreambuf_iterator<char>());
            if (text.find("yelto_gpu_server.py") != std::string::npos) out.push_back(pid);
        }
    }
    return out;
}

TEST_F(BridgeTest, InstallThenGPUStartServesUntilStopped) {
    test::TempDir data;
    const auto installed = test::runProcess({"/bin/bash", kInstall}, "", {{"YELTO_DATA_DIR", data.path()}});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_TRUE(std::filesystem::exists(data.file("gpu/venv/bin/python")));
    EXPECT_EQ(test::readFile(data.file("gpu/yelto_gpu_server.py")), test::readFile(kScript));
    // Running it again keeps the environment.
    ASSERT_EQ(test::runProcess({"/bin/bash", kInstall}, "", {{"YELTO_DATA_DIR", data.path()}}).status, 0);

    Upstream upstream;
    int port;
    {
        const test::ClosedPort free;  // released again before the server binds it
        port = free.port();
    }
    Environment environment = processEnvironment();
    environment["YELTO_UPSTREAM_URL"] = upstream.url();
    environment["YELTO_GPU_URL"] = "http://127.0.0.1:" + std::to_string(port);
    std::vector<std::string> lines;
    const GPUCommand::Context context{data.path(), environment, 64 * GPUMode::kGiB,
                                      [&lines](std::string_view line) { lines.emplace_back(line); }};
    std::atomic<int> status = -1;
    std::thread server([&] { status = GPUCommand::run("start", port, "", std::nullopt, context); });

    const HTTPGPUBackend client(environment["YELTO_GPU_URL"], 30);
    std::string health;
    for (int i = 0; i < 300 && health.empty(); ++i) {
        try {
            health = client.health();
        } catch (const std::exception&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    std::vector<std::string> texts;
    if (!health.empty()) texts = client.generate({ChatMessage::user("설치 확인")}, options());

    // Stopped by its id whatever happened above, so the thread can end.
    const auto children = serverChildren();
    for (const pid_t child : children) ::kill(child, SIGTERM);
    server.join();
    EXPECT_EQ(children.size(), 1u);
    EXPECT_EQ(health, "켜짐 · " + environment["YELTO_GPU_URL"] + " · 올린 모델 big");
    EXPECT_EQ(texts, std::vector<std::string>{"upstream: 설치 확인"});
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace yelto
