#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace yelto {

// A stable bottom-up merge sort that stays within bounds for any predicate. std::stable_sort
// needs a strict weak order, which reading-order tests (rows within a tolerance) and boxes
// holding NaN break; here an inconsistent predicate only gives some permutation of the input,
// while a consistent one gives exactly std::stable_sort's result.
template <typename T, typename Less>
void stableSort(std::vector<T>& items, Less less) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<T> buffer(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            // The right run wins only when strictly less, so equal items keep their order.
            while (i < mid && j < hi)
                buffer[k++] = less(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
            while (i < mid) buffer[k++] = std::move(items[i++]);
            while (j < hi) buffer[k++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
}

}  // namespace yelto
