#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace yelto {

// How many model requests one tool call may make, so that no short request can keep the model
// busy for hours. A tool takes one unit before each request it would make; once the budget is
// spent take() refuses, the tool answers with what it has, and note() says what was left out.
// take() may be called from several threads of one call.
class ModelBudget {
public:
    explicit ModelBudget(std::size_t requests) : limit_(requests) {}

    // True, and one request fewer left, while any is left; false (counted as skipped) after.
    bool take() {
        std::size_t used = used_.load(std::memory_order_relaxed);
        while (used < limit_)
            if (used_.compare_exchange_weak(used, used + 1, std::memory_order_relaxed)) return true;
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Requests still allowed.
    std::size_t left() const { return limit_ - used_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_; }
    // Requests refused so far.
    std::size_t skipped() const { return skipped_.load(std::memory_order_relaxed); }

    // "모델 요청 한도(N회)에 닿아 " + what + " M건은 하지 않음", M the given count of left-out work.
    static std::string note(std::size_t limit, std::string_view what, std::size_t leftOut) {
        return "모델 요청 한도(" + std::to_string(limit) + "회)에 닿아 " + std::string(what) + " " +
               std::to_string(leftOut) + "건은 하지 않음";
    }
    std::string note(std::string_view what, std::size_t leftOut) const { return note(limit_, what, leftOut); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
    std::atomic<std::size_t> skipped_{0};
};

}  // namespace yelto
