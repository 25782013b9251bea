#include "core/cancellation.h"

#include <utility>

namespace yelto {

namespace {

thread_local const CancellationToken* currentToken = nullptr;

}  // namespace

void CancellationToken::cancel() {
    // Actions run under the lock, so a registration that goes away waits for its action.
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    for (auto& [id, action] : actions_) {
        try {
            action();
        } catch (...) {
        }
    }
    actions_.clear();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> action) const {
    {
        std::lock_guard lock(mutex_);
        if (!isCancelled()) {
            const std::uint64_t id = nextID_++;
            actions_.emplace(id, std::move(action));
            return Registration(this, id);
        }
    }
    action();
    return {};
}

const CancellationToken* CancellationToken::current() noexcept { return currentToken; }

bool CancellationToken::currentIsCancelled() noexcept { return currentToken && currentToken->isCancelled(); }

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : token_(std::exchange(other.token_, nullptr)), id_(other.id_) {}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        release();
        token_ = std::exchange(other.token_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

CancellationToken::Registration::~Registration() { release(); }

void CancellationToken::Registration::release() {
    if (!token_) return;
    std::lock_guard lock(token_->mutex_);
    token_->actions_.erase(id_);
    token_ = nullptr;
}

CancellationScope::CancellationScope(const CancellationToken* token) noexcept : previous_(currentToken) {
    currentToken = token;
}

CancellationScope::~CancellationScope() { currentToken = previous_; }

}  // namespace yelto
