#include "retrieval/gpu_map.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "core/cancellation.h"
#include "core/error.h"

namespace yelto {

namespace {

// More threads than this would only wait on the model server; the window stays `parallel`
// wide up to here.
constexpr std::size_t kMaxThreads = 64;

}  // namespace

std::vector<std::string> gpuMapIndexed(std::size_t count, std::int64_t parallel,
                                       const std::function<std::string(std::size_t)>& generate) {
    if (parallel < 1) throw YeltoError::usage("parallel은 1 이상이어야 합니다.");
    std::vector<std::string> results(count);
    if (count == 0) return results;

    // Thrown on the first failure; the workers' model calls watch it. A cancel of the caller's
    // own call reaches it too.
    CancellationToken stop;
    const CancellationToken* caller = CancellationToken::current();
    CancellationToken::Registration follow;
    if (caller) follow = caller->onCancel([&stop] { stop.cancel(); });

    std::mutex lock;
    std::size_t next = 0;
    std::exception_ptr failure;
    auto work = [&] {
        const CancellationScope scope(&stop);
        for (;;) {
            std::size_t index;
            {
                std::lock_guard guard(lock);
                if (failure || next == count) return;
                index = next++;
            }
            try {
                std::string text = generate(index);
                results[index] = std::move(text);
            } catch (...) {
                {
                    std::lock_guard guard(lock);
                    if (!failure) failure = std::current_exception();
                }
                stop.cancel();
                return;
            }
        }
    };

    const std::size_t threads =
        std::min({static_cast<std::size_t>(parallel), count, kMaxThreads});
    {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }  // joins
    follow = {};
    if (failure) std::rethrow_exception(failure);
    return results;
}

}  // namespace yelto
