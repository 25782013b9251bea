#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"
#include "test_support.h"

namespace yelto::test {

// One tools/call with arguments given as JSON text on a running `yelto mcp`, its reply read
// within two minutes: the first text of the result, else the reply line as it came.
inline std::string callText(ChildProcess& mcp, int id, const std::string& tool, const std::string& arguments) {
    mcp.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
              tool + R"(","arguments":)" + arguments + "}}\n");
    const auto line = mcp.readLine(std::chrono::minutes(2));
    EXPECT_TRUE(line) << mcp.errors();
    const auto reply = parseJSON(line.value_or(""));
    const JSONValue* content = reply ? reply->get("result") : nullptr;
    content = content ? content->get("content") : nullptr;
    return content && content->arrayValue() ? *content->arrayValue()->at(0).get("text")->stringValue()
                                            : line.value_or("");
}

// A `yelto mcp --no-warmup` child for end-to-end tests: one tools/call at a time, ids counted
// from 1, each reply read within replyLimit. A missing or unreadable reply fails the test.
class MCPClient {
public:
    explicit MCPClient(const std::map<std::string, std::string>& env,
                       std::chrono::milliseconds replyLimit = std::chrono::minutes(2))
        : process_({yeltoBinary(), "mcp", "--no-warmup"}, env), replyLimit_(replyLimit) {}

    // The call's result object; null when no reply came.
    JSONValue call(const std::string& tool, JSONValue::Object arguments) {
        const JSONValue request = JSONValue::object(
            {{"jsonrpc", "2.0"},
             {"id", ++id_},
             {"method", "tools/call"},
             {"params", JSONValue::object({{"name", tool}, {"arguments", JSONValue(std::move(arguments))}})}});
        process_.write(*writeJSON(request) + "\n");
        const auto line = process_.readLine(replyLimit_);
        EXPECT_TRUE(line) << process_.errors();
        const auto reply = parseJSON(line.value_or(""));
        EXPECT_TRUE(reply) << line.value_or("");
        const JSONValue* result = reply ? reply->get("result") : nullptr;
        return result ? *result : JSONValue();
    }

    // The first text of a result's content; empty when it has none.
    static std::string textOf(const JSONValue& result) {
        const JSONValue* content = result.get("content");
        return content && content->arrayValue() && !content->arrayValue()->empty()
                   ? *content->arrayValue()->at(0).get("text")->stringValue()
                   : std::string();
    }

    // The first text of the call's result.
    std::string text(const std::string& tool, JSONValue::Object arguments) {
        return textOf(call(tool, std::move(arguments)));
    }

    void closeInput() { process_.closeInput(); }
    std::optional<int> waitForExit(std::chrono::milliseconds limit) { return process_.waitForExit(limit); }
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
    std::chrono::milliseconds replyLimit_;
    int id_ = 0;
};

}  // namespace yelto::test
