#pragma once

// Reading an accessibility tree into UIElements: the role table, the attribute readers, the
// bounded depth-first walk and the choice of an application's window. The tree is reached
// through AccessibleNode, so the platform's accessibility interface plugs in underneath.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/device_types.h"
#include "screen/screen_types.h"

namespace yelto {

// One element of another application's accessibility tree. Attributes use the role and
// attribute names the tools match on: "AXRole" (an "AX…" role name), "AXSubrole", "AXTitle",
// "AXDescription", "AXValue"; "AXEnabled" and "AXFocused" as Booleans. Every read may fail:
// none. Implementations never give "AXValue" of a password field.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;

    // The attribute's value when it is a string, untrimmed.
    virtual std::optional<std::string> stringAttribute(std::string_view name) const = 0;
    virtual std::optional<bool> booleanAttribute(std::string_view name) const = 0;
    // Screen points, origin top-left.
    virtual std::optional<Rect> frame() const = 0;
    virtual std::size_t childCount() const = 0;
    // None when the child cannot be read.
    virtual std::unique_ptr<AccessibleNode> child(std::size_t index) const = 0;
};

namespace ScreenState {

struct Point {
    double x = 0;
    double y = 0;
};

// Accessibility role to short role name, 19 rows; roles not in it are never kept.
const std::map<std::string, std::string, std::less<>>& roleNames();

// The attribute as a string, trimmed of white space and line ends; none when absent or empty.
std::optional<std::string> string(const AccessibleNode& node, std::string_view attribute);

// The node's frame when all four values are finite; none otherwise.
std::optional<Rect> frame(const AccessibleNode& node);

// The visible text of an element: label (title, else description) and value joined by ": ",
// a repeated one dropped; for a password field the label (or "암호") and " (값 숨김)", the value
// never read. Cut to 300 characters and "…".
std::string elementText(const AccessibleNode& node, bool password);

// The visit budget of a walk: 8 × max, saturating; a negative max counts as 0.
std::int64_t visitBudget(std::int64_t max);

// Appends the kept elements below and including `node` in pre-order, positions relative to
// `origin`. Stops below depth 29, after visitBudget(max) visits or at max kept elements.
// Elements whose frame is not finite, is 1 point or less either way, or lies beyond the
// integer range are not kept (their children are walked).
void walk(const AccessibleNode& node, Point origin, int depth, std::int64_t& count, std::int64_t max,
          std::vector<UIElement>& into);

// The window that best fits a frame and title: the only one; else the lowest score (frame
// distance, plus 50 for another or no title; no frame: never better than a finite score),
// the first on ties and when none has a frame. None for an empty list.
std::optional<std::size_t> bestWindow(const std::vector<std::unique_ptr<AccessibleNode>>& windows,
                                      const Rect& frame, std::string_view title);

// The characters (grapheme clusters) of all element texts together.
std::int64_t textLength(const std::vector<UIElement>& elements);

// Whether OCR runs: asked for, or not refused and the elements hold fewer than 40 characters.
bool runsOCR(std::optional<bool> ocr, const std::vector<UIElement>& elements);

}  // namespace ScreenState

}  // namespace yelto
