#include "vision/visual_diff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/output.h"
#include "core/stable_sort.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr double kMaxYIQ = 35215;
// Two lines in one place are one changed line from this similarity of their texts' letter
// n-grams, or from this overlap of their boxes.
constexpr double kSimilarText = 0.4;
constexpr double kSameBoxIoU = 0.6;
// Up to this many words a text is a control's label, which may be replaced in its box.
constexpr std::size_t kLabelWords = 3;

// Boxes that only touch do not overlap.
bool overlaps(const ScreenText& a, const ScreenText& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

double boxIoU(const ScreenText& a, const ScreenText& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (!(w > 0) || !(h > 0)) return 0;
    const double both = w * h;
    return both / (a.width * a.height + b.width * b.height - both);
}

// Whether a line rewritten in place is one change: texts alike in their letters (an OCR slip, an
// edited label), or a short label replaced inside the same box (a button's "Save" becoming
// "Send"). Anything else that merely shares a row is one text removed and another added.
bool sameLine(const ScreenText& before, const ScreenText& after) {
    const auto label = [](const ScreenText& t) { return TextFeatures::words(t.text).size() <= kLabelWords; };
    if (label(before) && label(after) && boxIoU(before, after) >= kSameBoxIoU) return true;
    static const HashEmbedder embedder(1024);
    return VectorMath::dot(embedder.vector(before.text), embedder.vector(after.text)) >= kSimilarText;
}

// A line of one character is the recogniser's reading of an icon, a bullet or a stray mark more
// often than text, and differs between two looks at the same screen.
bool isGlyph(const ScreenText& t) {
    std::string_view text = t.text;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return Unicode::graphemeCount(text) <= 1;
}

std::int64_t clampedEdge(double value, std::int64_t limit) {
    if (std::isnan(value)) return -1;
    return static_cast<std::int64_t>(std::clamp(value, -1.0, static_cast<double>(limit)));
}

bool samePixel(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

// Whether pixel (x, y) of a matches one of its eight neighbours in b.
bool shiftedMatch(const RGBAImage& a, const RGBAImage& b, std::int64_t x, std::int64_t y, double maxDelta) {
    const std::uint8_t* p = &a.pixels[static_cast<std::size_t>((y * a.width + x) * 4)];
    for (std::int64_t ny = y - 1; ny <= y + 1; ++ny) {
        if (ny < 0 || ny >= b.height) continue;
        for (std::int64_t nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || nx >= b.width || (nx == x && ny == y)) continue;
            const std::uint8_t* q = &b.pixels[static_cast<std::size_t>((ny * b.width + nx) * 4)];
            if (samePixel(p, q) || VisualDiff::colorDelta(p, q) <= maxDelta) return true;
        }
    }
    return false;
}

struct Cell {
    std::int64_t count = 0;
    std::int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

std::vector<DiffRegion> regionsOf(const std::vector<std::uint8_t>& changed, std::int64_t w, std::int64_t h,
                                  std::int64_t merge) {
    const std::int64_t m = std::max<std::int64_t>(merge, 1);
    if (w <= 0 || h <= 0) return {};
    const std::int64_t cols = (w + m - 1) / m, rows = (h + m - 1) / m;
    std::vector<Cell> cells(static_cast<std::size_t>(cols * rows));
    for (std::int64_t y = 0; y < h; ++y) {
        const std::uint8_t* row = &changed[static_cast<std::size_t>(y * w)];
        for (std::int64_t x = 0; x < w; ++x) {
            if (!row[x]) continue;
            Cell& c = cells[static_cast<std::size_t>((y / m) * cols + x / m)];
            if (c.count == 0) {
                c.minX = c.maxX = x;
                c.minY = c.maxY = y;
            } else {
                c.minX = std::min(c.minX, x);
                c.maxX = std::max(c.maxX, x);
                c.minY = std::min(c.minY, y);
                c.maxY = std::max(c.maxY, y);
            }
            ++c.count;
        }
    }
    std::vector<DiffRegion> regions;
    std::vector<std::uint8_t> visited(cells.size(), 0);
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < cols * rows; ++start) {
        if (visited[static_cast<std::size_t>(start)] || cells[static_cast<std::size_t>(start)].count == 0) continue;
        visited[static_cast<std::size_t>(start)] = 1;
        stack.push_back(start);
        const Cell& first = cells[static_cast<std::size_t>(start)];
        std::int64_t minX = first.minX, minY = first.minY, maxX = first.maxX, maxY = first.maxY, count = 0;
        while (!stack.empty()) {
            const std::int64_t index = stack.back();
            stack.pop_back();
            const Cell& c = cells[static_cast<std::size_t>(index)];
            count += c.count;
            minX = std::min(minX, c.minX);
            minY = std::min(minY, c.minY);
            maxX = std::max(maxX, c.maxX);
            maxY = std::max(maxY, c.maxY);
            const std::int64_t cx = index % cols, cy = index / cols;
            for (std::int64_t ny = cy - 1; ny <= cy + 1; ++ny) {
                if (ny < 0 || ny >= rows) continue;
                for (std::int64_t nx = cx - 1; nx <= cx + 1; ++nx) {
                    if (nx < 0 || nx >= cols) continue;
                    const std::int64_t next = ny * cols + nx;
                    if (visited[static_cast<std::size_t>(next)] || cells[static_cast<std::size_t>(next)].count == 0)
                        continue;
                    visited[static_cast<std::size_t>(next)] = 1;
                    stack.push_back(next);
                }
            }
        }
        DiffRegion region;
        region.x = minX;
        region.y = minY;
        region.width = maxX - minX + 1;
        region.height = maxY - minY + 1;
        region.changedPixels = count;
        regions.push_back(std::move(region));
    }
    stableSort(regions, [](const DiffRegion& a, const DiffRegion& b) { return a.changedPixels > b.changedPixels; });
    return regions;
}

JSONValue stringsJSON(const std::vector<std::string>& items) {
    JSONValue out = JSONValue::array();
    for (const auto& item : items) out.push(item);
    return out;
}

}  // namespace

RGBAImage::RGBAImage(std::int64_t w, std::int64_t h, std::vector<std::uint8_t> p)
    : width(w), height(h), pixels(std::move(p)) {
    if (w < 0 || h < 0 || pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
        throw std::invalid_argument("RGBAImage: pixel count does not match the size");
}

RGBAImage::RGBAImage(std::int64_t w, std::int64_t h, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                     std::uint8_t alpha)
    : width(std::max<std::int64_t>(w, 0)), height(std::max<std::int64_t>(h, 0)) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 2] = blue;
        pixels[i + 3] = alpha;
    }
}

void RGBAImage::fillRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint8_t red,
                         std::uint8_t green, std::uint8_t blue) {
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min(width, w > 0 ? x + w : x), y1 = std::min(height, h > 0 ? y + h : y);
    for (std::int64_t row = y0; row < y1; ++row)
        for (std::int64_t col = x0; col < x1; ++col) {
            std::uint8_t* p = &pixels[static_cast<std::size_t>((row * width + col) * 4)];
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = 255;
        }
}

JSONValue VisualDiffReport::toJSON() const {
    JSONValue regionList = JSONValue::array();
    for (const DiffRegion& r : regions)
        regionList.push(JSONValue::object({{"x", r.x},
                                           {"y", r.y},
                                           {"width", r.width},
                                           {"height", r.height},
                                           {"changed_pixels", r.changedPixels},
                                           {"text_before", stringsJSON(r.textBefore)},
                                           {"text_after", stringsJSON(r.textAfter)}}));
    JSONValue changes = JSONValue::array();
    for (const TextChange& c : textChanges) {
        JSONValue change = JSONValue::object({{"kind", c.kind}});
        if (c.before) change["before"] = *c.before;
        if (c.after) change["after"] = *c.after;
        changes.push(std::move(change));
    }
    JSONValue before = JSONValue::array(), after = JSONValue::array();
    for (const std::int64_t v : sizeBefore) before.push(v);
    for (const std::int64_t v : sizeAfter) after.push(v);
    return JSONValue::object({{"verdict", verdict},
                              {"changed_ratio", changedRatio},
                              {"changed_pixels", changedPixels},
                              {"size_before", std::move(before)},
                              {"size_after", std::move(after)},
                              {"regions", std::move(regionList)},
                              {"text_changes", std::move(changes)}});
}

namespace VisualDiff {

double colorDelta(const std::uint8_t* p1, const std::uint8_t* p2) {
    const auto blend = [](std::uint8_t c, std::uint8_t a) {
        return 255.0 + (static_cast<double>(c) - 255.0) * static_cast<double>(a) / 255.0;
    };
    const double dr = blend(p1[0], p1[3]) - blend(p2[0], p2[3]);
    const double dg = blend(p1[1], p1[3]) - blend(p2[1], p2[3]);
    const double db = blend(p1[2], p1[3]) - blend(p2[2], p2[3]);
    const double y = 0.29889531 * dr + 0.58662247 * dg + 0.11448223 * db;
    const double i = 0.59597799 * dr - 0.2741761 * dg - 0.32180189 * db;
    const double q = 0.21147017 * dr - 0.52261711 * dg + 0.31114694 * db;
    return 0.5053 * y * y + 0.299 * i * i + 0.1957 * q * q;
}

VisualDiffReport compare(const RGBAImage& before, const RGBAImage& after, const std::vector<ScreenText>& textBefore,
                         const std::vector<ScreenText>& textAfter, const VisualDiffOptions& options) {
    const std::int64_t w = std::min(before.width, after.width), h = std::min(before.height, after.height);
    const double maxDelta = kMaxYIQ * options.threshold * options.threshold;

    std::vector<std::uint8_t> ignored(static_cast<std::size_t>(w * h), 0);
    for (const ScreenText& box : options.ignore) {
        const std::int64_t x0 = std::max<std::int64_t>(clampedEdge(std::trunc(box.x * static_cast<double>(w)), w), 0);
        const std::int64_t x1 = std::min(clampedEdge(std::ceil((box.x + box.width) * static_cast<double>(w)), w), w) - 1;
        const std::int64_t y0 = std::max<std::int64_t>(clampedEdge(std::trunc(box.y * static_cast<double>(h)), h), 0);
        const std::int64_t y1 = std::min(clampedEdge(std::ceil((box.y + box.height) * static_cast<double>(h)), h), h) - 1;
        if (x0 > x1 || y0 > y1) continue;
        for (std::int64_t y = y0; y <= y1; ++y)
            std::fill(ignored.begin() + y * w + x0, ignored.begin() + y * w + x1 + 1, 1);
    }

    std::vector<std::uint8_t> changed(static_cast<std::size_t>(w * h), 0);
    std::int64_t count = 0;
    for (std::int64_t y = 0; w > 0 && y < h; ++y) {
        const std::uint8_t* rowA = before.pixels.data() + static_cast<std::size_t>(y * before.width * 4);
        const std::uint8_t* rowB = after.pixels.data() + static_cast<std::size_t>(y * after.width * 4);
        // Equal rows are the common case between two screenshots of one screen.
        if (std::memcmp(rowA, rowB, static_cast<std::size_t>(w * 4)) == 0) continue;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint8_t* a = rowA + x * 4;
            const std::uint8_t* b = rowB + x * 4;
            if (samePixel(a, b) || ignored[static_cast<std::size_t>(y * w + x)]) continue;
            if (colorDelta(a, b) <= maxDelta) continue;
            if (options.ignoreAntialiasing && shiftedMatch(before, after, x, y, maxDelta) &&
                shiftedMatch(after, before, x, y, maxDelta))
                continue;
            changed[static_cast<std::size_t>(y * w + x)] = 1;
            ++count;
        }
    }

    const std::int64_t common = w * h;
    const std::int64_t extra = std::max<std::int64_t>(before.width * before.height - common, 0) +
                               std::max<std::int64_t>(after.width * after.height - common, 0);
    VisualDiffReport report;
    report.changedPixels = count + extra;
    report.changedRatio = static_cast<double>(report.changedPixels) /
                          static_cast<double>(std::max<std::int64_t>(
                              {before.width * before.height, after.width * after.height, std::int64_t{1}}));
    report.sizeBefore = {before.width, before.height};
    report.sizeAfter = {after.width, after.height};
    report.regions = regionsOf(changed, w, h, options.mergeDistance);
    for (DiffRegion& region : report.regions) {
        const double left = static_cast<double>(region.x) / static_cast<double>(w);
        const double right = static_cast<double>(region.x + region.width) / static_cast<double>(w);
        const double top = static_cast<double>(region.y) / static_cast<double>(h);
        const double bottom = static_cast<double>(region.y + region.height) / static_cast<double>(h);
        const auto inside = [&](const ScreenText& t) {
            return t.x < right && left < t.x + t.width && t.y < bottom && top < t.y + t.height;
        };
        for (const ScreenText& t : textBefore)
            if (inside(t)) region.textBefore.push_back(t.text);
        for (const ScreenText& t : textAfter)
            if (inside(t)) region.textAfter.push_back(t.text);
    }

    // Pictures of two sizes keep every text, since the part outside the common area has no regions.
    const bool sameSize = options.textsFromPixels && before.width == after.width && before.height == after.height;
    const auto onChange = [&](const ScreenText& t) {
        return std::any_of(report.regions.begin(), report.regions.end(), [&](const DiffRegion& region) {
            const double left = static_cast<double>(region.x) / static_cast<double>(w);
            const double right = static_cast<double>(region.x + region.width) / static_cast<double>(w);
            const double top = static_cast<double>(region.y) / static_cast<double>(h);
            const double bottom = static_cast<double>(region.y + region.height) / static_cast<double>(h);
            return t.x < right && left < t.x + t.width && t.y < bottom && top < t.y + t.height;
        });
    };
    const auto kept = [&](const std::vector<ScreenText>& texts) {
        std::vector<ScreenText> out;
        for (const ScreenText& t : texts)
            if (!isGlyph(t) && (!sameSize || onChange(t)) &&
                std::none_of(options.ignore.begin(), options.ignore.end(),
                             [&](const ScreenText& box) { return overlaps(t, box); }))
                out.push_back(t);
        return out;
    };
    report.textChanges = diffText(kept(textBefore), kept(textAfter), 0.02);

    if (before.width != after.width || before.height != after.height) report.verdict = "changed";
    else if (report.changedPixels == 0) report.verdict = report.textChanges.empty() ? "same" : "changed";
    else report.verdict = report.textChanges.empty() && report.changedRatio < options.minorRatio ? "minor" : "changed";
    return report;
}

std::vector<TextChange> diffText(const std::vector<ScreenText>& before, const std::vector<ScreenText>& after,
                                 double moveTolerance) {
    const auto centreX = [](const ScreenText& t) { return t.x + t.width / 2; };
    const auto centreY = [](const ScreenText& t) { return t.y + t.height / 2; };
    std::vector<bool> taken(after.size(), false);
    std::vector<TextChange> moved, rewritten, added;
    // Texts that stay are paired nearest first over the whole screen: of two equal labels one of
    // which is gone, the one still in place keeps its partner, so the other reads as removed
    // rather than as a move onto the first.
    struct Pair {
        double distance;
        std::size_t from, to;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < before.size(); ++i)
        for (std::size_t j = 0; j < after.size(); ++j)
            if (after[j].text == before[i].text)
                pairs.push_back({std::hypot(centreX(after[j]) - centreX(before[i]), centreY(after[j]) - centreY(before[i])),
                                 i, j});
    stableSort(pairs, [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<std::optional<double>> partner(before.size());
    for (const Pair& p : pairs) {
        if (partner[p.from] || taken[p.to]) continue;
        partner[p.from] = p.distance;
        taken[p.to] = true;
    }
    std::vector<const ScreenText*> unmatched;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!partner[i]) unmatched.push_back(&before[i]);
        else if (*partner[i] > moveTolerance) moved.push_back({"moved", before[i].text, before[i].text});
    }
    for (const ScreenText* item : unmatched) {
        bool found = false;
        for (std::size_t j = 0; j < after.size(); ++j) {
            if (taken[j] || !overlaps(*item, after[j])) continue;
            if (!(std::fabs(centreY(after[j]) - centreY(*item)) < std::max(item->height, after[j].height))) continue;
            if (!sameLine(*item, after[j])) continue;
            taken[j] = true;
            rewritten.push_back({"changed", item->text, after[j].text});
            found = true;
            break;
        }
        if (!found) rewritten.push_back({"removed", item->text, std::nullopt});
    }
    for (std::size_t j = 0; j < after.size(); ++j)
        if (!taken[j]) added.push_back({"added", std::nullopt, after[j].text});
    // What was rewritten, removed or added is the news; a text that only moved comes last.
    std::vector<TextChange> out = std::move(rewritten);
    for (auto& c : added) out.push_back(std::move(c));
    for (auto& c : moved) out.push_back(std::move(c));
    return out;
}

std::string render(const VisualDiffReport& report, std::int64_t limit) {
    const std::size_t shown = limit < 0 ? 0 : static_cast<std::size_t>(limit);
    std::string label = report.verdict;
    if (label == "same") label = "같음";
    else if (label == "minor") label = "사소한 차이";
    else if (label == "changed") label = "바뀜";
    std::string out = label + ": 픽셀 " + Output::fixed(report.changedRatio * 100, 2) + "%, 영역 " +
                      std::to_string(report.regions.size()) + "개, 글자 변화 " +
                      std::to_string(report.textChanges.size()) + "개";
    // The count by kind, additions and removals first, so the line says what happened.
    std::string kinds;
    for (const auto& [kind, name] : {std::pair{"added", "추가"}, std::pair{"removed", "삭제"},
                                     std::pair{"changed", "바뀜"}, std::pair{"moved", "이동"}}) {
        const std::string_view wanted = kind;  // a structured binding cannot be captured in C++20
        const auto n = std::count_if(report.textChanges.begin(), report.textChanges.end(),
                                     [&](const TextChange& c) { return c.kind == wanted; });
        if (n == 0) continue;
        kinds += (kinds.empty() ? " (" : ", ") + std::string(name) + " " + std::to_string(n);
    }
    if (!kinds.empty()) out += kinds + ")";
    if (report.sizeBefore != report.sizeAfter) {
        const auto size = [](const std::vector<std::int64_t>& s) {
            return (s.size() > 0 ? std::to_string(s[0]) : "") + "×" + (s.size() > 1 ? std::to_string(s[1]) : "");
        };
        out += "\n크기 변경: " + size(report.sizeBefore) + " → " + size(report.sizeAfter);
    }
    // Added and removed texts lead: on a page switch they are the news; rewritten lines follow,
    // and moves last.
    std::vector<const TextChange*> listed;
    for (const TextChange& c : report.textChanges)
        if (c.kind == "added" || c.kind == "removed") listed.push_back(&c);
    for (const std::string_view kind : {"changed", "moved"})
        for (const TextChange& c : report.textChanges)
            if (c.kind == kind) listed.push_back(&c);
    for (std::size_t i = 0; i < listed.size() && i < shown; ++i) {
        const TextChange& c = *listed[i];
        const std::string before = c.before.value_or(""), after = c.after.value_or("");
        if (c.kind == "added") out += "\n+ " + after;
        else if (c.kind == "removed") out += "\n- " + before;
        else if (c.kind == "changed") out += "\n~ " + before + " → " + after;
        else out += "\n↔ 위치 이동: " + before;
    }
    for (std::size_t i = 0; i < report.regions.size() && i < shown; ++i) {
        const DiffRegion& r = report.regions[i];
        out += "\n영역 (" + std::to_string(r.x) + "," + std::to_string(r.y) + ") " + std::to_string(r.width) + "×" +
               std::to_string(r.height) + ", " + std::to_string(r.changedPixels) + "픽셀";
        const std::vector<std::string>& texts = r.textAfter.empty() ? r.textBefore : r.textAfter;
        if (texts.empty()) continue;
        out += ": ";
        for (std::size_t k = 0; k < texts.size() && k < 3; ++k) {
            if (k > 0) out += " / ";
            out += texts[k];
        }
    }
    return out;
}

}  // namespace VisualDiff

}  // namespace yelto
