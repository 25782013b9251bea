#include "ocr/reading_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace yelto::ReadingOrder {
namespace {

// A stable merge sort that stays within bounds for any predicate. std::stable_sort needs a
// strict weak order; a box holding NaN breaks that, and the standard sorts may then run past
// the range. Here an inconsistent predicate only gives some permutation of the input; with a
// consistent one the result is exactly std::stable_sort's.
template <typename T, typename Less>
void stableSort(std::vector<T>& items, Less less) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<T> buffer(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            // Take from the right run only when it is strictly less, so equal items keep their order.
            while (i < mid && j < hi) buffer[k++] = less(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
            while (i < mid) buffer[k++] = std::move(items[i++]);
            while (j < hi) buffer[k++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
}

}  // namespace

std::vector<OCRLine> sort(std::vector<OCRLine> lines) {
    const std::size_t n = lines.size();
    if (n < 2) return lines;

    std::vector<double> heights;
    heights.reserve(n);
    for (const auto& line : lines) heights.push_back(line.box.height);
    stableSort(heights, [](double a, double b) { return a < b; });
    const double referenceHeight = heights[n / 2];

    stableSort(lines, [](const OCRLine& a, const OCRLine& b) { return a.box.midY() < b.box.midY(); });

    std::vector<std::vector<OCRLine>> rows;
    for (auto& line : lines) {
        // Compared with the first line of the current row only, never with its last line.
        if (!rows.empty() && std::fabs(rows.back().front().box.midY() - line.box.midY()) <= referenceHeight / 2) {
            rows.back().push_back(std::move(line));
        } else {
            rows.emplace_back();
            rows.back().push_back(std::move(line));
        }
    }

    std::vector<OCRLine> out;
    out.reserve(n);
    for (auto& row : rows) {
        stableSort(row, [](const OCRLine& a, const OCRLine& b) { return a.box.x < b.box.x; });
        std::move(row.begin(), row.end(), std::back_inserter(out));
    }
    return out;
}

}  // namespace yelto::ReadingOrder
