#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "scheduler/part_scheduler.h"
#include "scheduler/scheduler_policy.h"

namespace yelto::test {

// A clock that moves only when slept on.
class FakeClock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start) : now_(start) {}

    SchedulerClock clock() {
        return {[this] {
                    const std::lock_guard lock(mutex_);
                    return now_;
                },
                [this](std::chrono::nanoseconds pause) {
                    const std::lock_guard lock(mutex_);
                    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(pause);
                }};
    }
    std::chrono::system_clock::time_point now() {
        const std::lock_guard lock(mutex_);
        return now_;
    }

private:
    std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
};

// A probe whose state the test changes between pumps.
class SettableProbe final : public MachineProbe {
public:
    explicit SettableProbe(MachineState state) : state_(std::move(state)) {}
    MachineState state() const override {
        const std::lock_guard lock(mutex_);
        return state_;
    }
    void set(MachineState state) {
        const std::lock_guard lock(mutex_);
        state_ = std::move(state);
    }

private:
    mutable std::mutex mutex_;
    MachineState state_;
};

// Work that blocks until released, so a test decides when a job ends.
class Latch {
public:
    JobWork work(std::string result = "ok") {
        return [this, result](ComputeUnit) {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [&] { return open_; });
            return result;
        };
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// 2026-01-31 at the given UTC hour.
inline std::chrono::system_clock::time_point utcTime(int hour, int minute = 0) {
    return std::chrono::sys_days{std::chrono::year{2026} / 1 / 31} + std::chrono::hours(hour) +
           std::chrono::minutes(minute);
}

inline MachineState mainsState(int hour = 14, double idle = 0) { return {false, std::nullopt, "nominal", idle, hour}; }

}  // namespace yelto::test

#include <atomic>

#include "core/args.h"
#include "core/error.h"
#include "core/tool.h"

namespace yelto::test {

// A tool of a given name answering by script: a text, an error result, or a thrown error.
class ScriptedTool final : public MCPTool {
public:
    enum class Answer { text, errorResult, thrown };
    ScriptedTool(std::string name, Answer answer, std::string text = "ran")
        : definition_{std::move(name), "scripted", schema({{"root", prop("string", "root")}})},
          answer_(answer),
          text_(std::move(text)) {}
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object&) const override {
        ++calls;
        switch (answer_) {
            case Answer::text: return MCPToolResult::text(text_);
            case Answer::errorResult: return MCPToolResult::error(text_);
            case Answer::thrown: throw YeltoError::failed(text_);
        }
        return MCPToolResult::text(text_);
    }
    mutable std::atomic<int> calls{0};

private:
    MCPToolDefinition definition_;
    Answer answer_;
    std::string text_;
};

}  // namespace yelto::test
