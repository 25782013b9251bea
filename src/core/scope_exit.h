#pragma once

#include <utility>

namespace yelto {

// Runs a clean-up at the end of the scope, on return and on a throw alike, so a C handle is
// released on every path: const ScopeExit freePixmap([&] { xcb_free_pixmap(c, pixmap); });
template <class F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F cleanUp) : cleanUp_(std::move(cleanUp)) {}
    ~ScopeExit() {
        if (armed_) cleanUp_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    // Keeps the clean-up from running, for a handle handed on to an owner.
    void release() noexcept { armed_ = false; }

private:
    F cleanUp_;
    bool armed_ = true;
};

}  // namespace yelto
