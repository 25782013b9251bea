#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <thread>

#include "core/error.h"
#include "testkit/mock_api_tool.h"
#include "testkit/mock_http_server.h"
#include "testkit/raw_http.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;
using test::connectTo;
using test::exchange;

std::shared_ptr<MockHTTPServer> serve(std::string_view routes, std::uint16_t port = 0) {
    auto server = std::make_shared<MockHTTPServer>(
        std::make_shared<const MockRouter>(MockRoutes::routes(parseJSON(routes).value())));
    server->start(port);
    return server;
}

std::set<std::string> threadNames() {
    std::set<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    ::closedir(tasks);
    return names;
}

// With every connection slot taken a new client waits its turn instead of being dropped, so a
// load test with more users than slots sees answers, not transport failures.
TEST(MockServerTest, AClientBeyondTheConnectionSlotsWaitsForOne) {
    auto server = std::make_shared<MockHTTPServer>(
        std::make_shared<const MockRouter>(MockRoutes::routes(parseJSON(R"([{"path":"/a","text":"ok"}])").value())), 2);
    server->start(0);
    const int first = connectTo(server->port());
    const int second = connectTo(server->port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Both slots are held by kept-alive connections, each answered once.
    for (const int fd : {first, second}) {
        test::sendAll(fd, "GET /a HTTP/1.1\r\n\r\n");
        char buffer[256];
        ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
    }
    const int third = connectTo(server->port());
    ASSERT_GE(third, 0);
    test::sendAll(third, "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n");
    // Not taken yet: nothing comes back, and the connection is not closed on it either.
    const timeval wait{0, 200000};
    ::setsockopt(third, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    EXPECT_EQ(::recv(third, &byte, 1, MSG_PEEK), -1);
    ::close(first);
    const timeval longWait{30, 0};
    ::setsockopt(third, SOL_SOCKET, SO_RCVTIMEO, &longWait, sizeof longWait);
    EXPECT_TRUE(test::readAll(third).ends_with("Connection: close\r\n\r\nok"));
    ::close(second);
    server->stop();
}

// A client that asks before sending its body (curl does above 1 MiB, some clients always) is told
// to go on at once, rather than waiting a second of its own before it sends anyway.
TEST(MockServerTest, ExpectContinueIsAnswered) {
    const auto server = serve(R"([{"method":"POST","path":"/echo","text":"{{body.v}}"}])");
    struct Case {
        const char* head;
        bool continues;
    };
    const Case cases[] = {
        {"POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\nConnection: close\r\n\r\n", true},
        {"POST /echo HTTP/1.1\r\nexpect:  100-Continue \r\nContent-Length: 10\r\nConnection: close\r\n\r\n", true},
        {"POST /echo HTTP/1.1\r\nContent-Length: 10\r\nConnection: close\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        const int fd = connectTo(server->port());
        const timeval wait{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        test::sendAll(fd, c.head);
        if (c.continues) {
            std::string interim(25, '\0');
            EXPECT_EQ(::recv(fd, interim.data(), interim.size(), MSG_WAITALL), 25) << c.head;
            EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        test::sendAll(fd, R"({"v":"ok"})");
        const std::string answer = test::readAll(fd);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << c.head << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\nok")) << answer;
    }
    // A body that came with the head needs no go-ahead.
    EXPECT_TRUE(exchange(server->port(), {"POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n"
                                          "Connection: close\r\n\r\n{\"v\":\"ok\"}"})
                    .starts_with("HTTP/1.1 200 OK\r\n"));
    server->stop();
}

// A load test's users connect all at once: the listen queue holds them while the server is busy,
// instead of dropping their handshakes (which clients retry only after a second).
TEST(MockServerTest, TheListenQueueHoldsABurstOfConnections) {
    auto server = std::make_shared<MockHTTPServer>(
        std::make_shared<const MockRouter>(MockRoutes::routes(parseJSON(R"([{"path":"/a","text":"ok"}])").value())), 1);
    server->start(0);
    const int held = connectTo(server->port());
    test::sendAll(held, "GET /a HTTP/1.1\r\n\r\n");
    char buffer[256];
    ASSERT_GT(::recv(held, buffer, sizeof buffer, 0), 0);
    // Every later connection waits in the queue; none is turned away. The kernel holds no more
    // than net.core.somaxconn, whatever the server asks.
    int queue = 300;
    int kernel = 0;
    if (std::ifstream limit("/proc/sys/net/core/somaxconn"); limit >> kernel && kernel > 1) queue = std::min(queue, kernel);
    std::vector<int> burst;
    for (int i = 0; i < queue - 1; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
        burst.push_back(fd);
        if (::testing::Test::HasFailure()) break;
    }
    for (const int fd : burst) ::close(fd);
    ::close(held);
    server->stop();
}

TEST(MockServerTest, WireBytes) {
    MockResponse response;
    response.status = 418;
    response.headers = {{"X-B", "2"}, {"Content-Length", "999"}, {"A", "1"}};
    response.body = "héllo";
    EXPECT_EQ(MockHTTPServer::wire(response, false),
              "HTTP/1.1 418 Status\r\nA: 1\r\nX-B: 2\r\nContent-Length: 6\r\nConnection: close\r\n\r\nhéllo");
    EXPECT_EQ(MockHTTPServer::wire(response, true),
              "HTTP/1.1 418 Status\r\nA: 1\r\nX-B: 2\r\nContent-Length: 6\r\nConnection: close\r\n\r\n");
    const std::pair<int, const char*> reasons[] = {{200, "OK"}, {201, "Created"}, {204, "No Content"},
                                                   {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
                                                   {404, "Not Found"}, {405, "Method Not Allowed"},
                                                   {409, "Conflict"}, {422, "Unprocessable Entity"},
                                                   {429, "Too Many Requests"}, {500, "Internal Server Error"},
                                                   {502, "Bad Gateway"}, {503, "Service Unavailable"},
                                                   {501, "Status"}};
    for (const auto& [status, phrase] : reasons) EXPECT_EQ(MockHTTPServer::reason(status), phrase);
}

TEST(MockServerTest, Parse) {
    const std::string bytes = "get  /a?x=1&x=2&p=a+b&e  HTTP/1.1\r\nHost: h\r\nX-A :  v \r\nbad\r\n: x\r\nY:\r\n\r\nbody";
    const auto request = MockHTTPServer::parse(bytes, bytes.find("\r\n\r\n") + 4);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/a");
    EXPECT_EQ(request->query, (MockStringMap{{"e", ""}, {"p", "a+b"}, {"x", "2"}}));
    EXPECT_EQ(request->headers, (MockStringMap{{"host", "h"}, {"x-a ", "v"}}));
    EXPECT_EQ(request->body, "body");

    const std::string spaced = "GET /a%20b HTTP/1.1\r\n\r\n";
    EXPECT_EQ(MockHTTPServer::parse(spaced, spaced.size())->path, "/a b");
    const std::string broken = "GET /a%zz?q=1 HTTP/1.1\r\n\r\n";
    const auto raw = MockHTTPServer::parse(broken, broken.size());
    EXPECT_EQ(raw->path, "/a%zz?q=1");
    EXPECT_TRUE(raw->query.empty());
    const std::string one = "GET\r\n\r\n";
    EXPECT_FALSE(MockHTTPServer::parse(one, one.size()));
}

TEST(MockServerTest, AnswersOverSockets) {
    const auto server = serve(R"([{"path":"/users/{id}","body":{"id":"{{params.id}}"}},
        {"method":"POST","path":"/echo","text":"{{body.v}}"},
        {"path":"/five","text":"12345","headers":{"Content-Length":"1"}},
        {"path":"/tea","status":418,"text":"t"}])");
    ASSERT_NE(server->port(), 0);
    EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()));
    const std::uint16_t port = server->port();
    const std::string name = "ymock-" + std::to_string(port);
    for (int i = 0; i < 200 && !threadNames().contains(name); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(threadNames().contains(name));

    // In small pieces.
    EXPECT_EQ(exchange(port, {"GET /us", "ers/7 HT", "TP/1.1\r\nConnection: close\r\nHost: x\r", "\n\r\n"}, 20ms),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
              "{\"id\":\"7\"}");
    // A body that arrives after the header block is waited for.
    EXPECT_EQ(exchange(port, {"POST /echo HTTP/1.1\r\nConnection: close\r\nContent-Length: 2\r\nContent-Length: 10\r\n\r\n", R"({"v":"ok"})"},
                       100ms),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\nConnection: "
              "close\r\n\r\nok");
    // A chunked body is not waited for, and a bad Content-Length counts 0.
    EXPECT_EQ(exchange(port, {"POST /echo HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\nContent-Length:\r\n\r\n"}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\nConnection: "
              "close\r\n\r\n");
    EXPECT_EQ(exchange(port, {"HEAD /five HTTP/1.1\r\nConnection: close\r\n\r\n"}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\nConnection: "
              "close\r\n\r\n");
    EXPECT_EQ(exchange(port, {"GET /tea HTTP/1.1\r\nConnection: close\r\n\r\n"}).substr(0, 21), "HTTP/1.1 418 Status\r\n");
    const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(exchange(port, {"garbage without a blank line"}, 0ms, true), bad);
    EXPECT_EQ(exchange(port, {"GET\r\n\r\n"}), bad);
    EXPECT_EQ(exchange(port, {"DELETE /users/1 HTTP/1.1\r\nConnection: close\r\n\r\n"}).substr(0, 33), "HTTP/1.1 405 Method Not Allowed\r\n");

    const auto log = server->entries();
    ASSERT_EQ(log.size(), 6u);  // the two 400 answers are not logged
    EXPECT_EQ(log[0], (MockLogEntry{"GET", "/users/7", 200, 0}));
    EXPECT_EQ(log[5], (MockLogEntry{"DELETE", "/users/1", 405, std::nullopt}));

    server->stop();
    server->stop();
    for (int i = 0; i < 200 && threadNames().contains(name); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(threadNames().contains(name));
    EXPECT_EQ(connectTo(port), -1);
}

// One answer read from a connection that stays open: its header block and Content-Length body.
std::string readAnswer(int fd) {
    std::string out;
    char c;
    while (out.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) out += c;
    const std::size_t at = out.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
    while (length > 0 && ::recv(fd, &c, 1, 0) == 1) {
        out += c;
        --length;
    }
    return out;
}

bool closedByServer(int fd) {
    const timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

TEST(MockServerTest, HTTP11ConnectionsStayOpen) {
    const auto server = serve(R"([{"method":"*","path":"/n/{n}","text":"{{params.n}}"}])");
    const int fd = connectTo(server->port());
    ASSERT_GE(fd, 0);
    const std::string kept = "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 1\r\nConnection: keep-alive\r\n\r\n";
    test::sendAll(fd, "GET /n/1 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(readAnswer(fd), "HTTP/1.1 200 OK\r\n" + kept + "1");
    // Two requests in one write are answered in order.
    test::sendAll(fd, "GET /n/2 HTTP/1.1\r\n\r\nPOST /n/3 HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_EQ(readAnswer(fd), "HTTP/1.1 200 OK\r\n" + kept + "2");
    EXPECT_EQ(readAnswer(fd), "HTTP/1.1 200 OK\r\n" + kept + "3");
    test::sendAll(fd, "GET /n/4 HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(readAnswer(fd).ends_with("Connection: close\r\n\r\n4"));
    EXPECT_TRUE(closedByServer(fd));
    ::close(fd);
    ASSERT_EQ(server->entries().size(), 4u);
    EXPECT_EQ(server->entries()[2], (MockLogEntry{"POST", "/n/3", 200, 0}));

    // HTTP/1.0 closes unless it asks to keep the connection; a chunked body always closes.
    EXPECT_TRUE(exchange(server->port(), {"GET /n/5 HTTP/1.0\r\n\r\n"}).ends_with("Connection: close\r\n\r\n5"));
    const int old = connectTo(server->port());
    test::sendAll(old, "GET /n/6 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_TRUE(readAnswer(old).ends_with("Connection: keep-alive\r\n\r\n6"));
    test::sendAll(old, "POST /n/7 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_TRUE(readAnswer(old).ends_with("Connection: close\r\n\r\n7"));
    EXPECT_TRUE(closedByServer(old));
    ::close(old);
    server->stop();
}

TEST(MockServerTest, AKeptConnectionIsBounded) {
    const auto server = serve(R"([{"path":"/","text":"x"}])");
    // After its last allowed request the connection closes.
    const int fd = connectTo(server->port());
    ASSERT_GE(fd, 0);
    for (std::size_t i = 1; i <= MockHTTPServer::kMaxRequestsPerConnection; ++i) {
        test::sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
        const std::string answer = readAnswer(fd);
        const bool last = i == MockHTTPServer::kMaxRequestsPerConnection;
        ASSERT_TRUE(answer.ends_with(last ? "Connection: close\r\n\r\nx" : "Connection: keep-alive\r\n\r\nx")) << i;
    }
    EXPECT_TRUE(closedByServer(fd));
    ::close(fd);
    // A client that goes quiet is let go after the idle bound, unanswered.
    const int quiet = connectTo(server->port());
    test::sendAll(quiet, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(readAnswer(quiet).ends_with("\r\n\r\nx"));
    EXPECT_TRUE(closedByServer(quiet));
    ::close(quiet);
    server->stop();
}

TEST(MockServerTest, LogKeepsTheNewest500) {
    const auto server = serve(R"([{"path":"/{n}"}])");
    for (int i = 0; i < 501; ++i) exchange(server->port(), {"GET /" + std::to_string(i) + " HTTP/1.1\r\nConnection: close\r\n\r\n"});
    const auto log = server->entries();
    ASSERT_EQ(log.size(), 500u);
    EXPECT_EQ(log.front().path, "/1");
    EXPECT_EQ(log.back().path, "/500");
    server->stop();
}

TEST(MockServerTest, BindFailureNamesThePort) {
    const auto first = serve(R"([{"path":"/"}])");
    try {
        serve(R"([{"path":"/"}])", first->port());
        FAIL() << "a second bind must fail";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(error.message(), "포트 " + std::to_string(first->port()) + "에 묶지 못했습니다.");
    }
    first->stop();
}

TEST(MockServerTest, ADelayedRouteHoldsUpNoOtherRequest) {
    const auto server = serve(R"([{"path":"/slow","delay_ms":3000,"text":"s"},{"path":"/fast","text":"f"}])");
    std::atomic<bool> slowDone{false};
    std::string slow;
    std::thread client([&] {
        slow = exchange(server->port(), {"GET /slow HTTP/1.1\r\nConnection: close\r\n\r\n"});
        slowDone = true;
    });
    while (server->entries().empty()) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(exchange(server->port(), {"GET /fast HTTP/1.1\r\nConnection: close\r\n\r\n"}).ends_with("\r\n\r\nf"));
    EXPECT_FALSE(slowDone);
    client.join();
    EXPECT_TRUE(slow.ends_with("\r\n\r\ns"));
    server->stop();
}

TEST(MockServerTest, DeepJSONFitsAConnectionThread) {
    // The deepest nesting the JSON reader allows, in the route and in the request body.
    const std::size_t depth = 500;
    const std::string open(depth, '['), close(depth, ']');
    const auto server = serve(R"([{"method":"POST","path":"/deep","when":{"method":"POST"},"body":)" + open +
                              R"("{{body}}")" + close + "}]");
    const std::string body = open + close;
    const std::string answer =
        exchange(server->port(), {"POST /deep HTTP/1.1\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + body});
    const std::string filled = open + "\"" + body + "\"" + close;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 40);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + filled));
    server->stop();
}

}  // namespace
}  // namespace yelto
