#include "ocr/reading_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "core/stable_sort.h"

namespace yelto::ReadingOrder {

namespace {

// Rows top down, each row left to right (the order of a page without columns).
std::vector<OCRLine> rowOrder(std::vector<OCRLine> lines) {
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

std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

double right(const OCRLine& line) { return line.box.x + line.box.width; }

// A printed page's column gutter: an x that no line of the columns crosses, with at least three
// lines of prose on each side (lines filling on average 60 % of their column, of 8 characters
// and more, each column a quarter of the page wide or more) beside each other for half their
// height. A table's narrow columns of figures, labels and values, or a receipt's prices are no
// columns; a line crossing the gutter (a title, a footer) lies above or below them.
struct Gutter {
    double x = 0;
    double top = 0, bottom = 0;  // the columns' band
};

std::optional<Gutter> gutterOf(const std::vector<OCRLine>& lines) {
    std::vector<double> edges;
    for (const OCRLine& l : lines)
        if (std::isfinite(right(l)) && l.box.width > 0) edges.push_back(right(l));
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const double edge : edges) {
        std::vector<const OCRLine*> left, rightSide, crossing;
        double leftStart = 1, leftEnd = 0, rightStart = 1, rightEnd = 0;
        for (const OCRLine& l : lines) {
            if (right(l) <= edge) left.push_back(&l);
            else if (l.box.x > edge) rightSide.push_back(&l);
            else crossing.push_back(&l);
        }
        if (left.size() < 3 || rightSide.size() < 3) continue;
        for (const OCRLine* l : left) leftStart = std::min(leftStart, l->box.x), leftEnd = std::max(leftEnd, right(*l));
        for (const OCRLine* l : rightSide) rightStart = std::min(rightStart, l->box.x), rightEnd = std::max(rightEnd, right(*l));
        if (rightStart - leftEnd < 0.02 || leftEnd - leftStart < 0.25 || rightEnd - rightStart < 0.25) continue;
        const auto prose = [](const std::vector<const OCRLine*>& side, double start, double end) {
            double fill = 0, characters = 0;
            for (const OCRLine* l : side) {
                fill += l->box.width / (end - start);
                characters += static_cast<double>(codePoints(l->text));
            }
            const auto n = static_cast<double>(side.size());
            return fill / n >= 0.6 && characters / n >= 8;
        };
        if (!prose(left, leftStart, leftEnd) || !prose(rightSide, rightStart, rightEnd)) continue;
        const auto band = [](const std::vector<const OCRLine*>& side) {
            std::pair<double, double> b{1e300, -1e300};
            for (const OCRLine* l : side) b.first = std::min(b.first, l->box.y), b.second = std::max(b.second, l->box.y + l->box.height);
            return b;
        };
        const auto [lt, lb] = band(left);
        const auto [rt, rb] = band(rightSide);
        const double shared = std::min(lb, rb) - std::max(lt, rt);
        if (!(shared >= 0.5 * std::min(lb - lt, rb - rt))) continue;
        Gutter g{(leftEnd + rightStart) / 2, std::min(lt, rt), std::max(lb, rb)};
        const bool clear = std::all_of(crossing.begin(), crossing.end(), [&](const OCRLine* l) {
            return l->box.y + l->box.height <= g.top + 1e-9 || l->box.y >= g.bottom - 1e-9;
        });
        if (clear) return g;
    }
    return std::nullopt;
}

}  // namespace

std::vector<OCRLine> sort(std::vector<OCRLine> lines) {
    if (lines.size() < 6) return rowOrder(std::move(lines));
    const std::optional<Gutter> gutter = gutterOf(lines);
    if (!gutter) return rowOrder(std::move(lines));
    // Column after column: what lies above them, the left one, the right one, what lies below.
    std::vector<OCRLine> above, left, rightSide, below;
    for (OCRLine& l : lines) {
        if (l.box.midY() < gutter->top) above.push_back(std::move(l));
        else if (l.box.midY() > gutter->bottom) below.push_back(std::move(l));
        else if (l.box.x + l.box.width / 2 < gutter->x) left.push_back(std::move(l));
        else rightSide.push_back(std::move(l));
    }
    std::vector<OCRLine> out = rowOrder(std::move(above));
    for (auto* part : {&left, &rightSide, &below}) {
        std::vector<OCRLine> ordered = rowOrder(std::move(*part));
        std::move(ordered.begin(), ordered.end(), std::back_inserter(out));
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
