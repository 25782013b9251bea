#include "server/mcp_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/args.h"
#include "core/cancellation.h"
#include "core/error.h"
#include "core/reply_bound.h"
#include "fake_tools.h"

using namespace yelto;
using yelto::test::FakeTool;
using yelto::test::Gate;

namespace {

constexpr const char* kOffText =
    "Yelto가 꺼져 있습니다. 데이터 폴더의 settings.json에서 \\\"enabled\\\"를 true로 바꿔 켜세요.";

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The tools of the wire table: each shows one way a call can end.
struct Tools {
    std::shared_ptr<FakeTool> echo = test::echoTool();
    ToolList list() const {
        return {
            echo,
            std::make_shared<FakeTool>(
                "plain", [](const JSONValue::Object&) { return MCPToolResult::text("plain text"); }),
            std::make_shared<FakeTool>("usage",
                                       [](const JSONValue::Object&) -> MCPToolResult {
                                           throw YeltoError::usage("text 값이 필요합니다.");
                                       }),
            std::make_shared<FakeTool>(
                "std",
                [](const JSONValue::Object&) -> MCPToolResult { throw std::runtime_error("disk on fire"); }),
            std::make_shared<FakeTool>("odd", [](const JSONValue::Object&) -> MCPToolResult { throw 42; }),
            std::make_shared<FakeTool>(
                "nan",
                [](const JSONValue::Object&) {
                    return MCPToolResult::json("x", JSONValue::object({{"v", std::nan("")}}));
                }),
            std::make_shared<FakeTool>("bytes",
                                       [](const JSONValue::Object&) {
                                           return MCPToolResult::error(
                                               "a\xff"
                                               "b");
                                       }),
            std::make_shared<FakeTool>("dup",
                                       [](const JSONValue::Object&) { return MCPToolResult::text("first"); }),
            std::make_shared<FakeTool>(
                "dup", [](const JSONValue::Object&) { return MCPToolResult::text("second"); }),
        };
    }
};

// Compares a reply with the expected one: the id by its raw text (digit for digit), the rest as JSON.
void expectReply(const std::optional<std::string>& actual, const std::optional<std::string>& expected,
                 const std::string& label) {
    if (!expected) {
        EXPECT_FALSE(actual) << label << " got " << *actual;
        return;
    }
    ASSERT_TRUE(actual) << label << ": no reply";
    EXPECT_EQ(actual->find('\n'), std::string::npos) << label;
    auto a = parseJSON(*actual);
    auto e = parseJSON(*expected);
    ASSERT_TRUE(a) << label << ": reply is not JSON: " << *actual;
    ASSERT_TRUE(e) << label << ": bad expectation";
    EXPECT_EQ(*a, *e) << label << "\n  got      " << *actual << "\n  expected " << *expected;
    EXPECT_EQ(rawTopLevelMember(*actual, "id"), rawTopLevelMember(*expected, "id"))
        << label << ": " << *actual;
}

std::string ok(const std::string& id, const std::string& result) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
}
std::string fail(const std::string& id, int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) +
           R"(,"message":")" + message + R"("}})";
}
std::string request(const std::string& id, const std::string& method, const std::string& params = "") {
    std::string s = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + "\"";
    if (!params.empty()) s += R"(,"params":)" + params;
    return s + "}";
}
std::string call(const std::string& id, const std::string& params) {
    return request(id, "tools/call", params);
}
std::string textResult(const std::string& text, bool isError, const std::string& structured = "") {
    std::string s =
        R"({"content":[{"type":"text","text":")" + text + R"("}],"isError":)" + (isError ? "true" : "false");
    if (!structured.empty()) s += R"(,"structuredContent":)" + structured;
    return s + "}";
}

const std::string kInvalid = fail("null", -32600, "Invalid Request");
const std::string kParse = fail("null", -32700, "Parse error");
const std::string kDefaultInit =
    R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"yelto-test","version":"9.9"}})";

std::string init(const std::string& version) {
    return R"({"protocolVersion":")" + version +
           R"(","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"yelto-test","version":"9.9"}})";
}

struct WireCase {
    std::string name;
    std::string line;
    std::optional<std::string> reply;
};

}  // namespace

TEST(MCPServerWire, EveryLineGetsItsReply) {
    Tools tools;
    MCPServer server("yelto-test", "9.9", std::nullopt, tools.list());
    const std::string definition =
        R"({"name":"%","description":"fake tool","inputSchema":{"type":"object"}})";
    std::string list = R"({"tools":[)";
    bool first = true;
    for (const char* name : {"echo", "plain", "usage", "std", "odd", "nan", "bytes", "dup", "dup"}) {
        std::string d = definition;
        d.replace(d.find('%'), 1, name);
        list += (first ? "" : ",") + d;
        first = false;
    }
    list += "]}";

    const std::vector<WireCase> cases = {
        // ids of every kind
        {"integer id", request("7", "ping"), ok("7", "{}")},
        {"twenty-digit id", request("12345678901234567890", "ping"), ok("12345678901234567890", "{}")},
        {"38 digits", request("-12345678901234567890123456789012345678", "ping"),
         ok("-12345678901234567890123456789012345678", "{}")},
        {"39 digits", request("123456789012345678901234567890123456789", "ping"), kInvalid},
        {"trailing zeros beyond 38 digits", request("1234567890123456789012345678901234567000", "ping"),
         ok("1234567890123456789012345678901234567000", "{}")},
        {"fractional id", request("2.5", "ping"), ok("2.5", "{}")},
        {"fraction with zeros", request("2.50", "ping"), ok("2.5", "{}")},
        {"exponent id", request("12e2", "ping"), ok("1200", "{}")},
        {"small exponent id", request("-1.5E-3", "ping"), ok("-0.0015", "{}")},
        {"negative zero", request("-0", "ping"), ok("0", "{}")},
        {"exponent too large for the decimal", request("1e200", "ping"), kInvalid},
        {"exponent too small for the decimal", request("1e-200", "ping"), kInvalid},
        {"string id", request(R"("abc")", "ping"), ok(R"("abc")", "{}")},
        {"string id with escapes", request(R"("a\"b\u00e9")", "ping"), ok(R"("a\"bé")", "{}")},
        {"null id", request("null", "ping"), ok("null", "{}")},
        {"boolean id", request("true", "ping"), kInvalid},
        {"array id", request("[1]", "ping"), kInvalid},
        {"object id", request("{}", "ping"), kInvalid},
        {"id under an escaped key", R"({"jsonrpc":"2.0","\u0069d":99,"method":"ping"})", ok("99", "{}")},
        {"invalid UTF-8 in a string id", "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}",
         ok("\"\xef\xbf\xbd\"", "{}")},

        // lines that are not requests
        {"only spaces", "   ", kParse},
        {"not JSON", "{\"jsonrpc\":", kParse},
        {"nesting 600 deep", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + nested(600) + "}",
         kParse},
        {"nesting 500 deep is fine",
         R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + nested(500) + "}", ok("1", "{}")},
        {"empty batch", "[]", kInvalid},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kInvalid},
        {"number", "42", kInvalid},
        {"string", R"("ping")", kInvalid},
        {"null", "null", kInvalid},
        {"no jsonrpc", R"({"id":1,"method":"ping"})", kInvalid},
        {"jsonrpc as a number", R"({"jsonrpc":2.0,"id":1,"method":"ping"})", kInvalid},
        {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", kInvalid},
        {"method not a string", R"({"jsonrpc":"2.0","id":1,"method":5})", kInvalid},
        {"id without method", R"({"jsonrpc":"2.0","id":3})", kInvalid},
        {"client reply with result", R"({"jsonrpc":"2.0","id":3,"result":{}})", std::nullopt},
        {"client reply with error", R"({"jsonrpc":"2.0","id":null,"error":{"code":1}})", std::nullopt},
        {"client reply needs jsonrpc", R"({"id":3,"result":{}})", kInvalid},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"cancellation with nothing in flight",
         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"x"}})",
         std::nullopt},
        {"cancellation without params", R"({"jsonrpc":"2.0","method":"notifications/cancelled"})", std::nullopt},
        {"cancellation of an id of no kind an id has",
         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":[1]}})", std::nullopt},
        {"notification of ping", R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
        {"notification of a tool call", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo"}})",
         std::nullopt},
        {"unknown method", request("4", "resources/list"),
         fail("4", -32601, "Method not found: resources/list")},
        {"method names are case-sensitive", request("4", "Ping"),
         fail("4", -32601, "Method not found: Ping")},

        // initialize
        {"initialize, known version", request("1", "initialize", R"({"protocolVersion":"2025-03-26"})"),
         ok("1", init("2025-03-26"))},
        {"initialize, oldest version", request("1", "initialize", R"({"protocolVersion":"2024-11-05"})"),
         ok("1", init("2024-11-05"))},
        {"initialize, 2025-06-18", request("1", "initialize", R"({"protocolVersion":"2025-06-18"})"),
         ok("1", init("2025-06-18"))},
        {"initialize, unknown version", request("1", "initialize", R"({"protocolVersion":"2099-01-01"})"),
         ok("1", kDefaultInit)},
        {"initialize, version a number", request("1", "initialize", R"({"protocolVersion":20250326})"),
         ok("1", kDefaultInit)},
        {"initialize, no params", request("1", "initialize"), ok("1", kDefaultInit)},
        {"initialize, params an array", request("1", "initialize", "[1]"), ok("1", kDefaultInit)},

        // tools/list
        {"tools/list", request("2", "tools/list", R"({"cursor":"x"})"), ok("2", list)},

        // tools/call
        {"call without params", call("5", ""), fail("5", -32602, "Missing tool name")},
        {"call, params an array", call("5", "[]"), fail("5", -32602, "Missing tool name")},
        {"call without name", call("5", R"({"arguments":{}})"), fail("5", -32602, "Missing tool name")},
        {"call, name a number", call("5", R"({"name":1})"), fail("5", -32602, "Missing tool name")},
        {"call, unknown tool", call("5", R"({"name":"nope"})"), fail("5", -32602, "Unknown tool: nope")},
        {"call, arguments null", call("5", R"({"name":"echo","arguments":null})"),
         fail("5", -32602, "Tool arguments must be an object")},
        {"call, arguments a list", call("5", R"({"name":"echo","arguments":[1]})"),
         fail("5", -32602, "Tool arguments must be an object")},
        {"call without arguments", call("5", R"({"name":"echo"})"), ok("5", textResult("{}", false, "{}"))},
        {"call with arguments", call(R"("s")", R"({"name":"echo","arguments":{"a":[1,"x/y"]}})"),
         ok(R"("s")", textResult(R"({\"a\":[1,\"x/y\"]})", false, R"({"a":[1,"x/y"]})"))},
        {"result without structured content", call("6", R"({"name":"plain"})"),
         ok("6", textResult("plain text", false))},
        {"usage error", call("6", R"({"name":"usage"})"), ok("6", textResult("text 값이 필요합니다.", true))},
        {"other exception", call("6", R"({"name":"std"})"), ok("6", textResult("disk on fire", true))},
        {"unknown exception", call("6", R"({"name":"odd"})"),
         ok("6", textResult("알 수 없는 오류가 발생했습니다.", true))},
        {"NaN in the result", call("12345678901234567891", R"({"name":"nan"})"),
         fail("12345678901234567891", -32603, "Internal error")},
        {"tool text that is not UTF-8", call("6", R"({"name":"bytes"})"),
         ok("6", textResult("a\xef\xbf\xbd"
                            "b",
                            true))},
        {"duplicate names reach the first", call("6", R"({"name":"dup"})"),
         ok("6", textResult("first", false))},
    };

    for (const auto& c : cases) expectReply(server.handle(c.line), c.reply, c.name);
    EXPECT_EQ(tools.echo->calls, 2) << "notifications are not carried out";
}

TEST(MCPServerWire, StructuredContentIsAlwaysAnObject) {
    struct Case {
        const char* name;
        JSONValue structured;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"list", JSONValue::array({1, "a"}), R"({"result":[1,"a"]})"},
        {"number", JSONValue(3.0), R"({"result":3})"},
        {"null", JSONValue(), R"({"result":null})"},
        {"object", JSONValue::object({{"k", 1}}), R"({"k":1})"},
    };
    for (const Case& c : cases) {
        auto tool = std::make_shared<FakeTool>(
            "t", [&](const JSONValue::Object&) { return MCPToolResult::json("x", c.structured); });
        MCPServer server("s", "1", std::nullopt, {tool});
        expectReply(server.handle(call("1", R"({"name":"t"})")), ok("1", textResult("x", false, c.written)), c.name);
    }
}

TEST(MCPServerWire, InstructionsOnlyWhenPresent) {
    MCPServer with("s", "1", std::string("도구를 이렇게 쓰세요."), {});
    auto reply = with.handle(request("1", "initialize"));
    ASSERT_TRUE(reply);
    auto value = parseJSON(*reply);
    ASSERT_TRUE(value);
    const JSONValue* instructions = (*value)["result"].get("instructions");
    ASSERT_TRUE(instructions && instructions->stringValue());
    EXPECT_EQ(*instructions->stringValue(), "도구를 이렇게 쓰세요.");

    MCPServer without("s", "1", std::nullopt, {});
    reply = without.handle(request("1", "initialize"));
    ASSERT_TRUE(reply);
    value = parseJSON(*reply);
    ASSERT_TRUE(value);
    EXPECT_FALSE((*value)["result"].get("instructions"));
}

TEST(MCPServerWire, SwitchIsAskedForEveryListAndCall) {
    Tools tools;
    std::atomic<bool> on{false};
    std::atomic<int> asked{0};
    MCPServer server("yelto-test", "9.9", std::nullopt, tools.list(), [&] {
        ++asked;
        return on.load();
    });
    const std::string off = textResult(kOffText, true);

    expectReply(server.handle(request("1", "tools/list")), ok("1", R"({"tools":[]})"), "list while off");
    expectReply(server.handle(call("2", R"({"name":"echo","arguments":{"a":1}})")), ok("2", off),
                "call while off");
    expectReply(server.handle(call("3", R"({"name":"nope","arguments":null})")), ok("3", off),
                "unknown tool while off");
    expectReply(server.handle(call("4", R"({"arguments":{}})")), fail("4", -32602, "Missing tool name"),
                "no name while off");
    expectReply(server.handle(request("5", "ping")), ok("5", "{}"), "ping while off");
    expectReply(server.handle(request("6", "initialize")), ok("6", kDefaultInit), "initialize while off");
    EXPECT_EQ(tools.echo->calls, 0);
    EXPECT_EQ(asked, 3);

    on = true;
    expectReply(server.handle(call("7", R"({"name":"echo"})")), ok("7", textResult("{}", false, "{}")),
                "call when on");
    auto list = server.handle(request("8", "tools/list"));
    ASSERT_TRUE(list);
    EXPECT_NE(list->find(R"("name":"echo")"), std::string::npos);
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(tools.echo->calls, 1);
}

// Runs a server over two pipes on its own thread, as the process does over stdin and stdout,
// with a third pipe that stands for the stop signal.
class Harness {
public:
    explicit Harness(const MCPServer& server, MCPRunOptions options = {}) {
        EXPECT_EQ(::pipe(in_), 0);
        EXPECT_EQ(::pipe(out_), 0);
        EXPECT_EQ(::pipe(stop_), 0);
        options.stopFd = stop_[0];
        thread_ = std::thread([this, &server, options] {
            end_ = server.run(in_[0], out_[1], options);
            returned_ = true;
            ::close(out_[1]);
        });
    }
    // Ends the input and, for calls that would run on, stops the server.
    ~Harness() {
        closeInput();
        stop();
        if (thread_.joinable()) thread_.join();
        ::close(in_[0]);
        ::close(out_[0]);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    // What a SIGTERM does to the process.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        ASSERT_EQ(::write(stop_[1], "x", 1), 1);
    }
    MCPServer::RunEnd end() const { return end_; }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(in_[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    void closeInput() {
        if (in_[1] >= 0) ::close(in_[1]);
        in_[1] = -1;
    }
    // The next reply line; nothing once the server has stopped writing.
    std::optional<std::string> readLine() {
        for (;;) {
            auto nl = buffered_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            char buf[65536];
            ssize_t n = ::read(out_[0], buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffered_.append(buf, static_cast<std::size_t>(n));
        }
    }
    void join() { thread_.join(); }
    bool returned() const { return returned_; }

private:
    int in_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    bool stopped_ = false;
    std::thread thread_;
    std::atomic<bool> returned_{false};
    MCPServer::RunEnd end_ = MCPServer::RunEnd::InputEnded;
    std::string buffered_;
};

TEST(MCPServerRun, LineEndsBlankLinesAndLastLine) {
    MCPServer server("s", "1", std::nullopt, {});
    Harness h(server);
    // Only LF ends a message: the lone CR leaves requests 2 and 3 one line, which is not JSON.
    h.send("\n" + request("1", "ping") + "\r\n\r\n" + request("2", "ping") + "\r" + request("3", "ping") +
           "\n\n   \n" + request("4", "ping") + "\r\n" + request("5", "ping") + "\r");
    h.closeInput();
    const std::vector<std::string> expected = {ok("1", "{}"), kParse, kParse, ok("4", "{}"), ok("5", "{}")};
    for (const auto& e : expected) expectReply(h.readLine(), e, e);
    EXPECT_FALSE(h.readLine());
}

TEST(MCPServerRun, OverLongLineIsAParseErrorAndReadingGoesOn) {
    MCPServer server("s", "1", std::nullopt, {});
    MCPRunOptions options;
    options.maxLineBytes = 64;
    Harness h(server, options);
    h.send(request("1", "ping", R"({"pad":")" + std::string(200, 'x') + R"("})") + "\n" +
           request("2", "ping") + "\n");
    h.closeInput();
    expectReply(h.readLine(), kParse, "over-long line");
    expectReply(h.readLine(), ok("2", "{}"), "next line");
    EXPECT_FALSE(h.readLine());
}

TEST(MCPServerRun, SlowCallDoesNotHoldUpLaterRequests) {
    Gate gate;
    MCPServer server("s", "1", std::nullopt, {test::slowTool(gate), test::echoTool()});
    Harness h(server);
    h.send(call("1", R"({"name":"slow"})") + "\n" + request("2", "ping") + "\n" +
           call("3", R"({"name":"echo"})") + "\n");
    // The slow call cannot finish before the gate opens, so the others come first.
    std::set<std::string> firstTwo;
    for (int i = 0; i < 2; ++i) {
        auto line = h.readLine();
        ASSERT_TRUE(line);
        firstTwo.insert(std::string(*rawTopLevelMember(*line, "id")));
    }
    EXPECT_EQ(firstTwo, (std::set<std::string>{"2", "3"}));
    gate.open();
    expectReply(h.readLine(), ok("1", textResult("done", false)), "slow call");
    h.closeInput();
    EXPECT_FALSE(h.readLine());
}

TEST(MCPServerRun, ACallThatFinishesSoonAfterEndOfInputIsStillAnswered) {
    Gate gate;
    MCPServer server("s", "1", std::nullopt, {test::slowTool(gate)});
    Harness h(server);
    h.send(call("1", R"({"name":"slow"})") + "\n");
    ASSERT_TRUE(gate.awaitArrivals(1));
    h.closeInput();
    EXPECT_FALSE(h.returned()) << "run returned with a call still running";
    gate.open();
    expectReply(h.readLine(), ok("1", textResult("done", false)), "call answered after end of input");
    EXPECT_FALSE(h.readLine());
    h.join();
    EXPECT_TRUE(h.returned());
}

TEST(MCPServerRun, EndOfInputCancelsNothing) {
    // Each call waits at the gate and then says whether its call was cancelled meanwhile.
    Gate gate;
    auto probe = std::make_shared<FakeTool>("probe", [&](const JSONValue::Object&) {
        gate.pass();
        return MCPToolResult::text(CancellationToken::currentIsCancelled() ? "cancelled" : "done");
    });
    MCPServer server("s", "1", std::nullopt, {probe});
    Harness h(server);
    h.send(call("1", R"({"name":"probe"})") + "\n" + call("2", R"({"name":"probe"})") + "\n");
    ASSERT_TRUE(gate.awaitArrivals(2));
    h.closeInput();
    // Time for the reader to see the end; a slow machine only makes the check weaker.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(h.returned()) << "run returned with calls still running";
    gate.open();
    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        auto line = h.readLine();
        ASSERT_TRUE(line);
        EXPECT_NE(line->find(R"("text":"done")"), std::string::npos) << *line;
        ids.insert(std::string(*rawTopLevelMember(*line, "id")));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2"}));
    EXPECT_FALSE(h.readLine());
    h.join();
    EXPECT_EQ(h.end(), MCPServer::RunEnd::InputEnded);
}

TEST(MCPServerRun, AStopCancelsEveryCallInFlightAndAnswersThoseThatEnd) {
    Gate arrivals;
    int stops = 0;
    MCPRunOptions options;
    options.onStop = [&] { ++stops; };
    MCPServer server("s", "1", std::nullopt, {test::untilCancelledTool(arrivals)});
    Harness h(server, options);
    h.send(call("1", R"({"name":"wait"})") + "\n" + call("2", R"({"name":"wait"})") + "\n");
    ASSERT_TRUE(arrivals.awaitArrivals(2));
    h.stop();
    // The calls stopped on their own, so their replies still go out, saying they were cancelled.
    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        auto line = h.readLine();
        ASSERT_TRUE(line);
        EXPECT_NE(line->find(R"("text":"취소되었습니다.")"), std::string::npos) << *line;
        ids.insert(std::string(*rawTopLevelMember(*line, "id")));
    }
    EXPECT_EQ(ids, (std::set<std::string>{"1", "2"}));
    EXPECT_FALSE(h.readLine());
    h.join();
    EXPECT_EQ(h.end(), MCPServer::RunEnd::Stopped);
    EXPECT_EQ(stops, 1);
}

TEST(MCPServerRun, AStopAfterTheEndOfInputStillCancels) {
    Gate arrivals;
    MCPServer server("s", "1", std::nullopt, {test::untilCancelledTool(arrivals)});
    Harness h(server);
    h.send(call("1", R"({"name":"wait"})") + "\n");
    ASSERT_TRUE(arrivals.awaitArrivals(1));
    h.closeInput();
    h.stop();
    expectReply(h.readLine(), ok("1", textResult("취소되었습니다.", true)), "the stopped call");
    EXPECT_FALSE(h.readLine());
    h.join();
    EXPECT_EQ(h.end(), MCPServer::RunEnd::Stopped);
}

TEST(MCPServerRun, AStopGivesUpOnACallThatCannotStop) {
    Gate gate;
    std::atomic<bool> ended = false;
    auto stubborn = std::make_shared<FakeTool>("stubborn", [&](const JSONValue::Object&) {
        gate.pass();
        ended = true;
        return MCPToolResult::text("late");
    });
    MCPServer server("s", "1", std::nullopt, {stubborn}, {});
    MCPRunOptions options;
    options.stopGrace = std::chrono::milliseconds(50);
    Harness h(server, options);
    h.send(call("1", R"({"name":"stubborn"})") + "\n" + request("2", "ping") + "\n");
    ASSERT_TRUE(gate.awaitArrivals(1));
    expectReply(h.readLine(), ok("2", "{}"), "ping");
    h.stop();
    h.join();  // returns although the call still runs
    EXPECT_FALSE(h.readLine()) << "nothing is written once run has returned";
    gate.open();
    while (!ended) std::this_thread::yield();
}

TEST(MCPServerRun, ACancelledCallStopsAndIsNotAnswered) {
    Gate arrivals;
    Gate stops;
    MCPServer server("s", "1", std::nullopt, {test::untilCancelledTool(arrivals, &stops)});
    Harness h(server);
    h.send(call("1", R"({"name":"wait"})") + "\n" + call("2", R"({"name":"wait"})") + "\n");
    ASSERT_TRUE(arrivals.awaitArrivals(2));
    h.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"no"}})"
           "\n");
    ASSERT_TRUE(stops.awaitArrivals(1)) << "the cancelled call did not stop";
    // Call 2 is not touched: it answers only once a stop cancels it.
    h.send(request("3", "ping") + "\n");
    expectReply(h.readLine(), ok("3", "{}"), "ping after the cancellation");
    h.stop();
    expectReply(h.readLine(), ok("2", textResult("취소되었습니다.", true)), "the other call");
    EXPECT_FALSE(h.readLine()) << "the cancelled call has no reply";
}

TEST(MCPServerRun, ACancellationFindsItsCallByTheIdsValue) {
    struct Case {
        const char* name;
        std::string requestID;
        std::string cancelID;
        bool cancels;
    };
    const std::vector<Case> cases = {
        {"string", R"("abc")", R"("abc")", true},
        {"escaped string", R"("a\u0062c")", R"("abc")", true},
        {"twenty digits", "12345678901234567890", "12345678901234567890", true},
        {"same number written otherwise", "2.5", "2.50", true},
        {"exponent", "100", "1e2", true},
        {"null", "null", "null", true},
        {"other number", "7", "8", false},
        {"number against string", "7", R"("7")", false},
        {"string against number", R"("7")", "7", false},
        {"boolean", "1", "true", false},
    };
    for (const Case& c : cases) {
        Gate arrivals;
        Gate stops;
        MCPServer server("s", "1", std::nullopt, {test::untilCancelledTool(arrivals, &stops)});
        Harness h(server);
        h.send(call(c.requestID, R"({"name":"wait"})") + "\n");
        ASSERT_TRUE(arrivals.awaitArrivals(1)) << c.name;
        h.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + c.cancelID +
               "}}\n" + request("\"after\"", "ping") + "\n");
        expectReply(h.readLine(), ok("\"after\"", "{}"), c.name);
        if (c.cancels) {
            ASSERT_TRUE(stops.awaitArrivals(1)) << c.name;
        }
        h.stop();
        // A call that was not cancelled by the client is stopped by the stop and answered.
        auto last = h.readLine();
        if (c.cancels) {
            EXPECT_FALSE(last) << c.name << ": " << *last;
        } else {
            ASSERT_TRUE(last) << c.name;
            EXPECT_EQ(rawTopLevelMember(*last, "id"), c.requestID) << c.name;
        }
    }
}

TEST(MCPServerRun, ACancellationOfAFinishedCallIsIgnored) {
    MCPServer server("s", "1", std::nullopt, {test::echoTool()});
    Harness h(server);
    h.send(call("1", R"({"name":"echo","arguments":{"a":1}})") + "\n");
    ASSERT_TRUE(h.readLine());
    h.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
           "\n" +
           call("1", R"({"name":"echo","arguments":{"a":2}})") + "\n");
    expectReply(h.readLine(), ok("1", textResult(R"({\"a\":2})", false, R"({"a":2})")), "same id again");
    h.closeInput();
    EXPECT_FALSE(h.readLine());
}

TEST(MCPServerRun, EachCallRunsWithItsOwnTokenAndOnlyForItsDuration) {
    std::set<const CancellationToken*> seen;
    std::mutex mutex;
    auto probe = std::make_shared<FakeTool>("probe", [&](const JSONValue::Object&) {
        std::lock_guard lock(mutex);
        seen.insert(CancellationToken::current());
        return MCPToolResult::text("ok");
    });
    Gate arrivals;
    MCPServer server("s", "1", std::nullopt, {probe, test::untilCancelledTool(arrivals)});
    {
        Harness h(server);
        // The waiting calls keep their tokens alive, so no two probes can share an address.
        h.send(call("\"w1\"", R"({"name":"wait"})") + "\n" + call("\"p1\"", R"({"name":"probe"})") + "\n");
        expectReply(h.readLine(), ok("\"p1\"", textResult("ok", false)), "first probe");
        h.send(call("\"w2\"", R"({"name":"wait"})") + "\n" + call("\"p2\"", R"({"name":"probe"})") + "\n");
        expectReply(h.readLine(), ok("\"p2\"", textResult("ok", false)), "second probe");
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen.contains(nullptr));
}

TEST(MCPServerRun, ManyCallsRunAtOnce) {
    // Every call waits until all have started: this only ends when none waits for another.
    constexpr int kCalls = 200;
    Gate gate;
    MCPServer server("s", "1", std::nullopt, {test::slowTool(gate)});
    Harness h(server);
    std::string lines;
    for (int i = 0; i < kCalls; ++i) lines += call(std::to_string(i), R"({"name":"slow"})") + "\n";
    h.send(lines);
    h.closeInput();
    ASSERT_TRUE(gate.awaitArrivals(kCalls));
    gate.open();
    std::set<std::string> ids;
    while (auto line = h.readLine()) {
        auto value = parseJSON(*line);
        ASSERT_TRUE(value) << "each reply is one whole line: " << *line;
        ids.insert(std::string(*rawTopLevelMember(*line, "id")));
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCalls));
}

TEST(MCPServerRun, ClosedOutputIsIgnored) {
    MCPServer server("s", "1", std::nullopt, {test::echoTool()});
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);  // nobody reads the replies
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += request(std::to_string(i), "ping") + "\n" + call("1", R"({"name":"echo"})") + "\n";
    ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(in[1]);
    server.run(in[0], out[1]);  // returns instead of dying of SIGPIPE
    ::close(in[0]);
    ::close(out[1]);
}

namespace {

// A file read through Args::textOrFile in a legacy encoding: the answer keeps its own text whole
// and says the reading once, as a content item of its own and in an object structured value.
TEST(MCPServerWire, ReadingNotesFollowTheAnswerOnce) {
    char folder[] = "/tmp/yelto-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string cp949 = std::string(folder) + "/ko.srt";
    const std::string plain = std::string(folder) + "/plain.txt";
    {
        // "안녕" in CP949, twice, so one call reads two files that say the same.
        FILE* f = std::fopen(cp949.c_str(), "wb");
        std::fputs("\xBE\xC8\xB3\xE7\n", f);
        std::fclose(f);
        f = std::fopen(plain.c_str(), "wb");
        std::fputs("plain", f);
        std::fclose(f);
    }
    const auto reader = [](bool structured) {
        return [structured](const JSONValue::Object& arguments) {
            std::string text;
            for (const char* key : {"a", "b"})
                if (const auto it = arguments.find(key); it != arguments.end())
                    text += Args(JSONValue::Object{{"path", it->second}}).textOrFile();
            if (!structured) return MCPToolResult::text(text);
            return MCPToolResult::json("{\"text\":\"" + text + "\"}", JSONValue::object({{"text", text}}));
        };
    };
    const MCPServer server("yelto", "0.1.0", std::nullopt,
                           {std::make_shared<FakeTool>("read", reader(false)),
                            std::make_shared<FakeTool>("readjson", reader(true))});
    const auto call = [&](const std::string& tool, const std::string& a, const std::string& b) {
        return *server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                              R"(","arguments":{"a":")" + a + R"(","b":")" + b + R"("}}})");
    };
    EXPECT_EQ(call("read", cp949, cp949),
              R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"안녕\n안녕\n"},)"
              R"({"type":"text","text":"CP949로 읽음"}],"isError":false}})");
    EXPECT_EQ(call("readjson", plain, cp949),
              R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"text\":\"plain안녕\n\"}"},)"
              R"({"type":"text","text":"CP949로 읽음"}],"isError":false,)"
              R"("structuredContent":{"reading":"CP949로 읽음","text":"plain안녕\n"}}})");
    // UTF-8 files leave the answer as it was.
    EXPECT_EQ(call("read", plain, plain),
              R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"plainplain"}],"isError":false}})");
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The parsed result of one tools/call reply, and the reply's size.
struct Answer {
    std::size_t bytes = 0;
    std::string text;
    std::optional<JSONValue> structured;
    bool isError = false;
};

Answer answerOf(const std::optional<std::string>& reply) {
    Answer out;
    if (!reply) return out;
    out.bytes = reply->size();
    const std::optional<JSONValue> parsed = parseJSON(*reply);
    const JSONValue* result = parsed ? parsed->get("result") : nullptr;
    if (!result) return out;
    if (const JSONValue* content = result->get("content"); content && content->arrayValue()) {
        for (const JSONValue& item : *content->arrayValue()) {
            if (const JSONValue* t = item.get("text"); t && t->stringValue()) out.text += *t->stringValue();
        }
    }
    if (const JSONValue* s = result->get("structuredContent")) out.structured = *s;
    if (const JSONValue* e = result->get("isError"); e && e->boolValue()) out.isError = *e->boolValue();
    return out;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(MCPServerBound, TheWholeResultTextAndStructureTogetherStaysNearTheBound) {
    const std::string seven(std::size_t{7} << 20, 'a');
    std::string lines;
    for (int i = 0; lines.size() < (std::size_t{3} << 20); ++i) lines += "줄 " + std::to_string(i) + "\n";
    JSONValue many = JSONValue::array();
    for (int i = 0; i < 40000; ++i) many.push(JSONValue::object({{"n", i}, {"word", "후보 하나의 설명"}}));
    struct Case {
        const char* name;
        std::function<MCPToolResult()> make;
        bool structureCut;
        bool textCut;
    };
    const std::vector<Case> cases = {
        // A model's answer in the text and again, with every candidate, in the structure.
        {"answer twice", [&] {
             return MCPToolResult::json(seven, JSONValue::object({{"best", seven},
                                                                   {"candidates", JSONValue::array({seven, seven})}}));
         }, true, true},
        {"long list", [&] { return MCPToolResult::json("짧은 답", JSONValue::object({{"items", many}})); }, true, false},
        {"text only", [&] { return MCPToolResult::text(lines); }, false, true},
        {"control characters escape six times", [&] { return MCPToolResult::text(std::string(std::size_t{2} << 20, '\x01')); },
         false, true},
        {"error with structure", [&] { return MCPToolResult::error(lines, JSONValue::object({{"log", seven}})); }, true,
         true},
    };
    for (const Case& c : cases) {
        auto tool = std::make_shared<FakeTool>("t", [&](const JSONValue::Object&) { return c.make(); });
        MCPServer server("s", "1", std::nullopt, {tool});
        const Answer answer = answerOf(server.handle(call("1", R"({"name":"t"})")));
        EXPECT_GT(answer.bytes, 0u) << c.name;
        EXPECT_LE(answer.bytes, kMaxWholeReplyBytes + 512) << c.name;
        ASSERT_EQ(answer.structured.has_value(), c.structureCut) << c.name;
        if (c.structureCut) {
            const JSONValue* note = answer.structured->get(kOmittedMember);
            ASSERT_TRUE(note && note->stringValue()) << c.name;
            EXPECT_EQ(*note->stringValue(), omittedStructureNote(kMaxWholeReplyBytes)) << c.name;
        }
        EXPECT_EQ(answer.text.find("응답이 길어 나머지") != std::string::npos, c.textCut) << c.name;
    }
    // One long line, a model's answer, keeps its start; lines keep whole lines when a break is near.
    for (const auto& [text, kept] : std::vector<std::pair<std::string, std::string>>{
             {"판정 · 이유\n후보 2개\n" + seven, "판정 · 이유\n후보 2개\n" + std::string(std::size_t{256} << 10, 'a')},
             {lines, "줄 0\n줄 1\n"}}) {
        auto tool = std::make_shared<FakeTool>("t", [&](const JSONValue::Object&) { return MCPToolResult::text(text); });
        MCPServer server("s", "1", std::nullopt, {tool});
        const Answer answer = answerOf(server.handle(call("1", R"({"name":"t"})")));
        EXPECT_TRUE(answer.text.starts_with(kept));
        // What is kept is the text's own start, cut at a line break for the many lines.
        const std::string body = answer.text.substr(0, answer.text.rfind('\n'));
        EXPECT_TRUE(text.starts_with(text == lines ? body + "\n" : body));
    }
    // The structure keeps what fits: the first candidates and the start of each long string.
    auto tool = std::make_shared<FakeTool>("t", [&](const JSONValue::Object&) {
        return MCPToolResult::json("짧은 답", JSONValue::object({{"items", many}, {"total", 40000}}));
    });
    MCPServer server("s", "1", std::nullopt, {tool});
    const Answer answer = answerOf(server.handle(call("1", R"({"name":"t"})")));
    ASSERT_TRUE(answer.structured);
    EXPECT_EQ(answer.text, "짧은 답");
    const JSONValue* items = answer.structured->get("items");
    ASSERT_TRUE(items && items->arrayValue() && !items->arrayValue()->empty());
    EXPECT_EQ(items->arrayValue()->front(), (JSONValue::object({{"n", 0}, {"word", "후보 하나의 설명"}})));
    EXPECT_EQ(*answer.structured->get("total"), JSONValue(40000));
}

TEST(MCPServerBound, AnAnswerWithinTheBoundIsUntouched) {
    const std::string text(std::size_t{400} << 10, 'b');
    const JSONValue structured = JSONValue::object({{"text", std::string(std::size_t{400} << 10, 'c')}});
    auto tool = std::make_shared<FakeTool>("t", [&](const JSONValue::Object&) { return MCPToolResult::json(text, structured); });
    MCPServer server("s", "1", std::nullopt, {tool});
    const Answer answer = answerOf(server.handle(call("1", R"({"name":"t"})")));
    EXPECT_EQ(answer.text, text);
    ASSERT_TRUE(answer.structured);
    EXPECT_EQ(*answer.structured, structured);
}

TEST(MCPServerBound, AnErrorQuotesAtMostTheStartOfALongArgument) {
    const std::string folder = repeated("가", 700000);
    const std::string noted = "/home/u/" + folder + "/사진";
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> message;
    };
    const std::vector<Case> cases = {
        {"whole", [](const std::string& v) { return "폴더가 없습니다: " + v; }},
        {"inside a path", [&](const std::string&) { return "폴더가 없습니다: " + noted; }},
        {"trimmed", [](const std::string& v) { return "폴더가 없습니다: '" + v.substr(3, v.size() - 9) + "'"; }},
        {"twice", [](const std::string& v) { return "폴더가 없습니다: " + v + "\n다시 찾기: " + v; }},
    };
    for (const Case& c : cases) {
        auto tool = std::make_shared<FakeTool>("t", [&](const JSONValue::Object& arguments) -> MCPToolResult {
            throw YeltoError::notFound(c.message(*arguments.at("folder").stringValue()));
        });
        MCPServer server("s", "1", std::nullopt, {tool});
        JSONValue params = JSONValue::object({{"name", "t"}, {"arguments", JSONValue::object({{"folder", folder}})}});
        const Answer answer = answerOf(server.handle(call("1", *writeJSON(params))));
        EXPECT_TRUE(answer.isError) << c.name;
        EXPECT_TRUE(answer.text.starts_with("폴더가 없습니다: ")) << c.name;
        EXPECT_EQ(answer.text.find(repeated("가", 201)), std::string::npos) << c.name;
        EXPECT_NE(answer.text.find(repeated("가", 150) + "…"), std::string::npos) << c.name;
        EXPECT_LT(answer.text.size(), 4096u) << c.name;
    }
    // A short argument is quoted whole, and so is a long text that is not an argument.
    const std::string log = repeated("로그 줄\n", 2000);
    auto tool = std::make_shared<FakeTool>("t", [&](const JSONValue::Object& arguments) -> MCPToolResult {
        throw YeltoError::failed("실패: " + *arguments.at("folder").stringValue() + "\n" + log);
    });
    MCPServer server("s", "1", std::nullopt, {tool});
    const Answer answer = answerOf(server.handle(call("1", R"({"name":"t","arguments":{"folder":"사진"}})")));
    EXPECT_EQ(answer.text, "실패: 사진\n" + log);
}

TEST(MCPServerBound, ProtocolErrorsQuoteAtMostTheStartOfANameOrMethod) {
    MCPServer server("s", "1", std::nullopt, {});
    const std::string name(std::size_t{10} << 20, 'n');
    for (const std::string& line :
         {*writeJSON(JSONValue::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                        {"params", JSONValue::object({{"name", name}})}})),
          *writeJSON(JSONValue::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", name}}))}) {
        const std::optional<std::string> reply = server.handle(line);
        ASSERT_TRUE(reply);
        EXPECT_LT(reply->size(), 1024u);
        EXPECT_NE(reply->find(std::string(200, 'n') + "…"), std::string::npos);
    }
}
