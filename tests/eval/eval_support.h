#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eval/judge.h"

namespace yelto {

inline void PrintTo(const JudgeVerdict& v, std::ostream* os) {
    *os << "{" << (v.pass ? "pass" : "fail") << ", " << v.confidence << ", \"" << v.reason << "\"}";
}

}  // namespace yelto

namespace yelto::test {

// A judge that answers by rule and logs the criteria it was asked about. Thread-safe.
class ScriptedJudge final : public JudgeModel {
public:
    using Rule = std::function<JudgeVerdict(std::string_view output, std::string_view criterion)>;

    explicit ScriptedJudge(Rule rule, std::string id = "scripted")
        : rule_(std::move(rule)), id_(std::move(id)) {}

    std::string id() const override { return id_; }
    JudgeVerdict judge(std::string_view, std::string_view output, std::string_view criterion) const override {
        {
            const std::lock_guard lock(mutex_);
            asked_.emplace_back(criterion);
        }
        return rule_(output, criterion);
    }
    std::vector<std::string> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    Rule rule_;
    std::string id_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> asked_;
};

// A judge that holds every call until `release`, counting how many are in flight at once.
class BlockingJudge final : public JudgeModel {
public:
    std::string id() const override { return "blocking"; }
    JudgeVerdict judge(std::string_view, std::string_view output, std::string_view) const override {
        std::unique_lock lock(mutex_);
        started_.emplace_back(output);
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ > 0; });
        --released_;
        --inFlight_;
        return {true, 1, "ok"};
    }
    // Waits until n calls are in flight.
    void waitInFlight(int n) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return inFlight_ >= n; });
    }
    void release(int n) const {
        const std::lock_guard lock(mutex_);
        released_ += n;
        changed_.notify_all();
    }
    int maxInFlight() const {
        const std::lock_guard lock(mutex_);
        return maxInFlight_;
    }
    int inFlight() const {
        const std::lock_guard lock(mutex_);
        return inFlight_;
    }
    std::vector<std::string> started() const {
        const std::lock_guard lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int inFlight_ = 0;
    mutable int maxInFlight_ = 0;
    mutable int released_ = 0;
    mutable std::vector<std::string> started_;
};

}  // namespace yelto::test
