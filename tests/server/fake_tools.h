#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/cancellation.h"
#include "core/json.h"
#include "core/tool.h"

namespace yelto::test {

// A tool whose call is a given function.
class FakeTool final : public MCPTool {
public:
    using Body = std::function<MCPToolResult(const JSONValue::Object&)>;
    FakeTool(std::string name, Body body)
        : definition_{std::move(name), "fake tool", JSONValue::object({{"type", "object"}})},
          body_(std::move(body)) {}

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override {
        ++calls;
        return body_(arguments);
    }

    mutable std::atomic<int> calls{0};

private:
    MCPToolDefinition definition_;
    Body body_;
};

// A gate that tool calls wait at until the test opens it; also counts the callers that arrived.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits for the gate; false when it stayed shut for a minute (the test is broken, not slow).
    bool pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return open_; });
    }
    // Counts a caller that does not wait at the gate.
    void arrive() {
        std::lock_guard lock(mutex_);
        ++arrived_;
        changed_.notify_all();
    }
    // Waits until n callers have arrived; false after a minute.
    bool awaitArrivals(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

inline std::shared_ptr<FakeTool> echoTool(std::string name = "echo") {
    return std::make_shared<FakeTool>(std::move(name), [](const JSONValue::Object& arguments) {
        return MCPToolResult::json(*writeJSON(JSONValue(arguments)), JSONValue(arguments));
    });
}

inline std::shared_ptr<FakeTool> slowTool(Gate& gate, std::string name = "slow") {
    return std::make_shared<FakeTool>(std::move(name), [&gate](const JSONValue::Object&) {
        return gate.pass() ? MCPToolResult::text("done") : MCPToolResult::error("gate never opened");
    });
}

// Waits until its call is cancelled, then answers "stopped"; counts at arrivals when it starts
// waiting and at stops (when given) when it stops. Answers "never cancelled" when a minute
// passes, and "no token" outside a call.
inline std::shared_ptr<FakeTool> untilCancelledTool(Gate& arrivals, Gate* stops = nullptr,
                                                    std::string name = "wait") {
    return std::make_shared<FakeTool>(std::move(name), [&arrivals, stops](const JSONValue::Object&) {
        const CancellationToken* token = CancellationToken::current();
        if (!token) return MCPToolResult::error("no token");
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        const auto registration = token->onCancel([&] {
            std::lock_guard lock(mutex);
            stopped = true;
            changed.notify_all();
        });
        arrivals.arrive();
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::minutes(1), [&] { return stopped; }))
            return MCPToolResult::error("never cancelled");
        if (stops) stops->arrive();
        return MCPToolResult::error("stopped");
    });
}

}  // namespace yelto::test
