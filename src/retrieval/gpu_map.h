#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace yelto {

// Runs generate(i) for i = 0 … count − 1 with at most `parallel` calls in flight (and at most 64
// threads), starting each next index as soon as any call ends; the texts in index order. The
// first failure in order of ending is rethrown unchanged once every running call has ended;
// nothing starts after it, and the calls still running are told to stop through the
// cancellation token their thread works for (model exchanges end at once), which also follows
// the caller's own token. Throws YeltoError::usage when parallel is below 1, before any call.
std::vector<std::string> gpuMapIndexed(std::size_t count, std::int64_t parallel,
                                       const std::function<std::string(std::size_t)>& generate);

// gpuMapIndexed over the items of a list.
template <typename T, typename F>
std::vector<std::string> gpuMap(const std::vector<T>& items, std::int64_t parallel, F&& generate) {
    return gpuMapIndexed(items.size(), parallel, [&](std::size_t i) { return generate(items[i]); });
}

}  // namespace yelto
