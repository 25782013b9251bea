#include "ocr/reading_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "core/stable_sort.h"

namespace yelto::ReadingOrder {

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

std::string rows(std::vector<OCRLine> lines) {
    if (lines.empty()) return {};
    std::vector<double> heights;
    heights.reserve(lines.size());
    for (const auto& line : lines) heights.push_back(line.box.height);
    stableSort(heights, [](double a, double b) { return a < b; });
    const double referenceHeight = heights[heights.size() / 2];

    const std::vector<OCRLine> ordered = sort(std::move(lines));
    std::string text;
    double rowCentre = 0;
    bool first = true;
    for (const auto& line : ordered) {
        const double centre = line.box.midY();
        if (first) {
            rowCentre = centre;
            first = false;
        } else if (std::fabs(rowCentre - centre) <= referenceHeight / 2) {
            text += "  ";
        } else {
            text += '\n';
            rowCentre = centre;
        }
        text += line.text;
    }
    return text;
}

}  // namespace yelto::ReadingOrder
