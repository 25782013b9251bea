#include "gpu/http_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "support/stand_in_model_server.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::StandInHTTPServer;
using test::StandInReply;
using test::StandInRequest;

TEST(HTTPExchangeURL, HostIsWhatTheParserReads) {
    const struct {
        std::string url;
        std::optional<std::string> host;
    } cases[] = {
        {"http://127.0.0.1:11434", "127.0.0.1"},
        {"http://localhost:1234/v1", "localhost"},
        {"http://[::1]:8080/", "::1"},
        {"http://10.0.0.5:80", "10.0.0.5"},
        // User information is not the host: the parser reads the host after "@".
        {"http://127.0.0.1@10.0.0.5/", "10.0.0.5"},
        {"http://user:pw@localhost:9/", "localhost"},
        {"file:///etc/passwd", std::nullopt},
        {"not a url at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPExchange::host(c.url), c.host) << c.url;
}

TEST(HTTPExchangeURL, ShownURLDropsUserInformation) {
    const struct {
        std::string url, shown;
    } cases[] = {
        {"http://127.0.0.1:1/x", "http://127.0.0.1:1/x"},
        {"http://u:secret@127.0.0.1:1/x", "http://127.0.0.1:1/x"},
        {"http://127.0.0.1@10.0.0.5/", "http://10.0.0.5/"},
        {"http://h/p@q", "http://h/p@q"},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPExchange::shownURL(c.url), c.shown) << c.url;
    EXPECT_EQ(HTTPExchange::scrubbed("failed for http://u:secret@h/ (u:secret@)", "http://u:secret@h/"),
              "failed for http://h/ ()");
}

TEST(HTTPExchangeURL, EndpointKeepsTheBasePath) {
    EXPECT_EQ(HTTPExchange::endpointURL("http://127.0.0.1:1", "api/generate"),
              "http://127.0.0.1:1/api/generate");
    EXPECT_EQ(HTTPExchange::endpointURL("http://127.0.0.1:1/v1/", "v1/completions"),
              "http://127.0.0.1:1/v1/v1/completions");
    EXPECT_EQ(HTTPExchange::endpointURL("http://127.0.0.1:1/", "train/status", std::string("name=a")),
              "http://127.0.0.1:1/train/status?name=a");
}

class HTTPExchangeServer : public ::testing::Test {
protected:
    StandInReply next;
    StandInHTTPServer server{[this](const StandInRequest&) { return next; }};
};

TEST_F(HTTPExchangeServer, PostsJSONAndReturnsAnyStatus) {
    next = StandInReply::raw(500, "boom", "text/plain");
    const std::string body = R"({"a":1})";
    const HTTPExchange::Reply reply = HTTPExchange::send({.url = server.url() + "/x", .jsonBody = &body});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "boom");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(HTTPExchangeServer, RedirectIsNotFollowed) {
    next = StandInReply::raw(302, "");
    next.headers = {{"Location", server.url() + "/elsewhere"}};
    const HTTPExchange::Reply reply = HTTPExchange::send({.url = server.url() + "/x"});
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HTTPExchangeServer, TransportFailures) {
    struct Case {
        const char* name;
        StandInReply reply;
        HTTPExchange::Request request;
    };
    StandInReply cut = StandInReply::raw(200, std::string(1000, 'x'));
    cut.cutAt(10);
    StandInReply slow = StandInReply::raw(200, "late");
    slow.after(3s);
    StandInReply large = StandInReply::raw(200, std::string(5000, 'x'));
    const Case cases[] = {
        {"cut short", cut, {.url = server.url() + "/x"}},
        {"slower than the limit", slow, {.url = server.url() + "/x", .limit = 200ms}},
        {"larger than the cap", large, {.url = server.url() + "/x", .maxReplyBytes = 1000}},
    };
    for (const Case& c : cases) {
        next = c.reply;
        EXPECT_THROW(HTTPExchange::send(c.request), HTTPExchange::TransportFailure) << c.name;
    }
}

TEST_F(HTTPExchangeServer, CancelSwitchEndsTheExchange) {
    next = StandInReply::raw(200, "late");
    next.after(10s);
    const std::atomic<bool> cancelled{true};
    EXPECT_THROW(HTTPExchange::send({.url = server.url() + "/x", .cancelled = &cancelled}),
                 HTTPExchange::TransportFailure);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HTTPExchange, RefusedConnectionAndOtherSchemes) {
    const ClosedPort closed;
    EXPECT_THROW(HTTPExchange::send({.url = closed.url()}), HTTPExchange::TransportFailure);
    EXPECT_THROW(HTTPExchange::send({.url = "file:///etc/hostname"}), HTTPExchange::TransportFailure);
}

}  // namespace
}  // namespace yelto
