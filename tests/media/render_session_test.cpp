#include "media/render_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "media/html_renderer.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;
using Clock = RenderSession::Clock;

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

std::vector<JSONValue> frames(std::string& sent) {
    std::vector<JSONValue> out;
    std::size_t start = 0;
    for (std::size_t end; (end = sent.find('\0', start)) != std::string::npos; start = end + 1) {
        auto parsed = parseJSON(std::string_view(sent).substr(start, end - start));
        EXPECT_TRUE(parsed) << sent.substr(start, end - start);
        if (parsed) out.push_back(*parsed);
    }
    sent.erase(0, start);
    return out;
}

std::string method(const JSONValue& m) { return m.get("method") ? *m.get("method")->stringValue() : ""; }
double id(const JSONValue& m) { return *m.get("id")->numberValue(); }

std::string frame(const JSONValue& message) {
    std::string out;
    appendJSON(out, message);
    out.push_back('\0');
    return out;
}

std::string reply(const JSONValue& to, JSONValue result) {
    return frame(JSONValue::object({{"id", id(to)}, {"result", std::move(result)}}));
}

// A browser that answers every command at once, the page loading until loadAt.
struct ScriptedBrowser {
    RenderSession session;
    Clock::time_point now = Clock::now();
    std::vector<std::string> methods;  // every command, in order
    std::vector<JSONValue> commands;
    std::string checkValue = "[\"overflow 넘침: a\"]";
    bool chunked = false;  // deliver replies a byte at a time

    explicit ScriptedBrowser(RenderSession::Page page) : session(std::move(page)) {}

    // Answers what was sent; returns whether the session goes on.
    bool deliver(std::string sent) {
        std::string answers;
        for (const JSONValue& c : frames(sent)) {
            methods.push_back(method(c));
            commands.push_back(c);
            const std::string m = method(c);
            if (m == "Target.createTarget") answers += reply(c, JSONValue::object({{"targetId", "T1"}}));
            else if (m == "Target.attachToTarget") answers += reply(c, JSONValue::object({{"sessionId", "S1"}}));
            else if (m == "Runtime.evaluate" && c.get("params")->get("returnByValue"))
                answers += reply(c, JSONValue::object({{"result", JSONValue::object({{"type", "string"}, {"value", checkValue}})}}));
            else if (m == "Page.captureScreenshot") answers += reply(c, JSONValue::object({{"data", Base64::encode(kPNG)}}));
            else answers += reply(c, JSONValue::object());
        }
        if (answers.empty()) return true;
        std::string next;
        if (!chunked) return session.step(answers, now, next) && deliver(next);
        for (char byte : answers) {
            if (!session.step(std::string_view(&byte, 1), now, next)) return false;
        }
        return deliver(next);
    }
    bool start() {
        std::string sent;
        return session.step({}, now, sent) && deliver(sent);
    }
    bool tick(std::chrono::milliseconds by) {
        now += by;
        std::string sent;
        return session.step({}, now, sent) && deliver(sent);
    }
    bool event(const JSONValue& message) {
        std::string sent;
        return session.step(frame(message), now, sent) && deliver(sent);
    }
};

TEST(RenderSession, CommandsInOrderAndTheWaits) {
    for (const bool chunked : {false, true}) {
        ScriptedBrowser browser({.html = "<p>x</p>", .width = 800, .height = 600, .dark = true, .longText = true});
        browser.chunked = chunked;
        ASSERT_TRUE(browser.start());
        EXPECT_EQ(browser.methods,
                  (std::vector<std::string>{"Target.createTarget", "Target.attachToTarget",
                                            "Emulation.setDeviceMetricsOverride", "Emulation.setEmulatedMedia",
                                            "Fetch.enable", "Page.enable", "Page.navigate"}));
        const JSONValue& metrics = *browser.commands[2].get("params");
        EXPECT_EQ(metrics, JSONValue::object({{"width", 800}, {"height", 600}, {"deviceScaleFactor", 1}, {"mobile", false}}));
        EXPECT_EQ(*browser.commands[2].get("sessionId"), JSONValue("S1"));
        EXPECT_NE(encoded(browser.commands[3]).find("\"value\":\"dark\""), std::string::npos);
        EXPECT_EQ(*browser.commands[6].get("params")->get("url"), JSONValue("http://page.invalid/"));

        // Loaded at once: 0.1 s, then 0.4 s of settling, then the long-text script and 0.2 s.
        ASSERT_TRUE(browser.event(JSONValue::object({{"method", "Page.loadEventFired"}, {"params", JSONValue::object()}})));
        ASSERT_TRUE(browser.tick(99ms));
        ASSERT_TRUE(browser.tick(1ms));
        ASSERT_TRUE(browser.tick(399ms));
        EXPECT_EQ(browser.methods.size(), 7u);
        ASSERT_TRUE(browser.tick(1ms));
        ASSERT_EQ(browser.methods.size(), 8u);
        EXPECT_EQ(*browser.commands[7].get("params")->get("expression"), JSONValue(std::string(HTMLRenderer::longTextScript())));
        ASSERT_TRUE(browser.tick(199ms));
        EXPECT_EQ(browser.methods.size(), 8u);
        EXPECT_FALSE(browser.tick(1ms));  // the check and the screenshot, then done
        EXPECT_EQ(browser.methods.back(), "Page.captureScreenshot");
        EXPECT_EQ(encoded(*browser.commands.back().get("params")),
                  "{\"clip\":{\"height\":600,\"scale\":1,\"width\":800,\"x\":0,\"y\":0},\"format\":\"png\"}");
        EXPECT_TRUE(browser.session.finished());
        EXPECT_EQ(browser.session.png(), kPNG);
        EXPECT_EQ(browser.session.issues(), (std::vector<std::string>{"overflow 넘침: a"}));
    }
}

TEST(RenderSession, APageStillLoadingIsTakenAtTheDeadline) {
    ScriptedBrowser browser({.html = "x", .loadWait = 15'000ms});
    ASSERT_TRUE(browser.start());
    for (int i = 0; i < 299; ++i) ASSERT_TRUE(browser.tick(50ms));
    EXPECT_EQ(browser.methods.size(), 7u);  // 14.95 s: still waiting
    ASSERT_TRUE(browser.tick(50ms));        // 15 s: settling begins
    ASSERT_TRUE(browser.tick(350ms));
    EXPECT_EQ(browser.methods.size(), 7u);
    EXPECT_FALSE(browser.tick(50ms));
    EXPECT_EQ(browser.methods[7], "Runtime.evaluate");  // no long-text script
    EXPECT_TRUE(browser.session.finished());
}

TEST(RenderSession, ThePageIsServedAndEveryOtherRequestFails) {
    ScriptedBrowser browser({.html = "<h1>안녕</h1>"});
    ASSERT_TRUE(browser.start());
    auto paused = [](const char* request, const char* url) {
        return JSONValue::object({{"method", "Fetch.requestPaused"}, {"sessionId", "S1"},
                                  {"params", JSONValue::object({{"requestId", request},
                                                                {"request", JSONValue::object({{"url", url}})}})}});
    };
    ASSERT_TRUE(browser.event(paused("r1", "http://page.invalid/")));
    ASSERT_TRUE(browser.event(paused("r2", "http://127.0.0.1:8080/x.png")));
    ASSERT_TRUE(browser.event(paused("r3", "http://page.invalid/favicon.ico")));
    ASSERT_EQ(browser.methods.size(), 10u);
    const JSONValue& served = *browser.commands[7].get("params");
    EXPECT_EQ(browser.methods[7], "Fetch.fulfillRequest");
    EXPECT_EQ(*served.get("requestId"), JSONValue("r1"));
    EXPECT_EQ(*served.get("responseCode"), JSONValue(200));
    EXPECT_EQ(Base64::decode(*served.get("body")->stringValue()), "<h1>안녕</h1>");
    EXPECT_EQ(*served.get("responseHeaders"),
              JSONValue::array({JSONValue::object({{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}})}));
    for (std::size_t i : {8u, 9u}) {
        EXPECT_EQ(browser.methods[i], "Fetch.failRequest");
        EXPECT_EQ(*browser.commands[i].get("params")->get("errorReason"), JSONValue("BlockedByClient"));
    }
}

TEST(RenderSession, UnreadableAnswersFailOrGiveNoIssues) {
    // The page check answers something that is not an array of strings: no issues, still a shot.
    for (const char* value : {"not json", "{\"a\":1}", "[1]", "[\"a\", 2]"}) {
        ScriptedBrowser browser({.html = "x", .loadWait = 0ms});
        browser.checkValue = value;
        ASSERT_TRUE(browser.start());
        ASSERT_TRUE(browser.tick(100ms));
        EXPECT_FALSE(browser.tick(400ms));
        EXPECT_TRUE(browser.session.finished()) << value;
        EXPECT_TRUE(browser.session.issues().empty()) << value;
    }
    // A frame that is not JSON ends the session as failed.
    RenderSession broken({.html = "x"});
    std::string sent;
    ASSERT_TRUE(broken.step({}, Clock::now(), sent));
    EXPECT_FALSE(broken.step(std::string("{oops", 5) + '\0', Clock::now(), sent));
    EXPECT_TRUE(broken.failed());
    // An error reply to the first command fails it too; a later step changes nothing.
    RenderSession refused({.html = "x"});
    sent.clear();
    ASSERT_TRUE(refused.step({}, Clock::now(), sent));
    EXPECT_FALSE(refused.step(frame(JSONValue::object({{"id", 1}, {"error", JSONValue::object({{"message", "no"}})}})),
                              Clock::now(), sent));
    EXPECT_TRUE(refused.failed());
    EXPECT_FALSE(refused.step({}, Clock::now(), sent));
}

TEST(HTMLRendererOutput, JSONBothWays) {
    const HTMLRenderer::Output output{"/tmp/a b/p.png", {"overflow 넘침: x", "contrast 명암: y"}};
    EXPECT_EQ(HTMLRenderer::Output::decode(encoded(output.json())), output);
    struct Case {
        const char* text;
        bool decodes;
    } cases[] = {
        {"{\"image\":\"/p.png\",\"issues\":[]}\n", true},
        {"{\"issues\":[],\"image\":\"p\",\"extra\":1}", true},
        {"{\"image\":\"p\"}", false},
        {"{\"issues\":[]}", false},
        {"{\"image\":1,\"issues\":[]}", false},
        {"{\"image\":\"p\",\"issues\":[1]}", false},
        {"{\"image\":\"p\",\"issues\":[]} trailing", false},
        {"[]", false},
        {"garbage", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLRenderer::Output::decode(c.text).has_value(), c.decodes) << c.text;
}

}  // namespace
}  // namespace yelto
