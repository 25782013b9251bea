#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace yelto {

// A switch that asks one piece of work (one tool call) to stop early. The server makes one per
// call and makes it current on the thread that runs the call; engines that can stop consult
// current() while they wait, or register an action to run when the switch is thrown.
class CancellationToken {
public:
    CancellationToken() = default;
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    // Throws the switch and runs each registered action once, on this thread. Later calls do
    // nothing.
    void cancel();
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Removes its action when it goes, waiting for it if it is running right now.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration();

    private:
        friend class CancellationToken;
        Registration(const CancellationToken* token, std::uint64_t id) : token_(token), id_(id) {}
        void release();
        const CancellationToken* token_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // Runs action when the switch is thrown, or at once on this thread when it already was. The
    // action must be short and must not register with or deregister from this token.
    [[nodiscard]] Registration onCancel(std::function<void()> action) const;

    // Counts one model request made for this call and returns how many it has made so far, so
    // the model client can bound the requests of one call whatever tool makes them.
    std::size_t countModelRequest() const noexcept {
        return modelRequests_.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // The token of the call that this thread works for; null outside any call.
    static const CancellationToken* current() noexcept;
    // Whether this thread works for a call that has been cancelled.
    static bool currentIsCancelled() noexcept;

private:
    std::atomic<bool> cancelled_{false};
    mutable std::atomic<std::size_t> modelRequests_{0};
    mutable std::mutex mutex_;
    mutable std::map<std::uint64_t, std::function<void()>> actions_;
    mutable std::uint64_t nextID_ = 1;
};

// Makes a token (or none) the current one of this thread while the value lives; a helper thread
// that does part of a call's work takes the caller's token this way.
class CancellationScope {
public:
    explicit CancellationScope(const CancellationToken* token) noexcept;
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    const CancellationToken* previous_;
};

}  // namespace yelto
