#include "screen/accessibility_walk.h"

#include <cmath>
#include <limits>

#include "text/unicode.h"

namespace yelto::ScreenState {

namespace {

constexpr int kMaxDepth = 29;
constexpr std::size_t kMaxTextCharacters = 300;
// Element positions beyond this many points come from a broken tree; such elements are skipped
// rather than converted.
constexpr double kCoordinateLimit = 1e9;

bool keptWithoutText(std::string_view role) {
    return role == "button" || role == "field" || role == "secure_field" || role == "checkbox";
}

bool isLeaf(std::string_view role) { return role == "text" || role == "field" || role == "secure_field"; }

bool usable(double value) { return std::isfinite(value) && std::fabs(value) < kCoordinateLimit; }

}  // namespace

const std::map<std::string, std::string, std::less<>>& roleNames() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"AXButton", "button"},
        {"AXStaticText", "text"},
        {"AXTextField", "field"},
        {"AXTextArea", "field"},
        {"AXSearchField", "field"},
        {"AXComboBox", "field"},
        {"AXSecureTextField", "secure_field"},
        {"AXCheckBox", "checkbox"},
        {"AXRadioButton", "radio"},
        {"AXPopUpButton", "popup"},
        {"AXMenuButton", "menu"},
        {"AXLink", "link"},
        {"AXHeading", "heading"},
        {"AXTab", "tab"},
        {"AXRadioGroup", "other"},
        {"AXImage", "image"},
        {"AXCell", "text"},
        {"AXMenuItem", "menu"},
        {"AXDisclosureTriangle", "button"},
    };
    return table;
}

std::optional<std::string> string(const AccessibleNode& node, std::string_view attribute) {
    const auto value = node.stringAttribute(attribute);
    if (!value) return std::nullopt;
    const std::string_view text = Unicode::trimWhitespace(*value);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<Rect> frame(const AccessibleNode& node) {
    const auto rect = node.frame();
    if (!rect) return std::nullopt;
    if (!std::isfinite(rect->x) || !std::isfinite(rect->y) || !std::isfinite(rect->width) ||
        !std::isfinite(rect->height))
        return std::nullopt;
    return rect;
}

std::string elementText(const AccessibleNode& node, bool password) {
    std::optional<std::string> label = string(node, "AXTitle");
    if (!label) label = string(node, "AXDescription");
    std::string text;
    if (password) {
        // The value of a password field is never asked for.
        text = label.value_or("암호") + " (값 숨김)";
    } else {
        const std::optional<std::string> value = string(node, "AXValue");
        if (label && value && *label != *value)
            text = *label + ": " + *value;
        else if (label)
            text = *label;
        else if (value)
            text = *value;
    }
    if (Unicode::graphemeCount(text) > kMaxTextCharacters)
        text = std::string(Unicode::graphemePrefix(text, kMaxTextCharacters)) + "…";
    return text;
}

std::int64_t visitBudget(std::int64_t max) {
    if (max <= 0) return 0;
    if (max > std::numeric_limits<std::int64_t>::max() / 8) return std::numeric_limits<std::int64_t>::max();
    return max * 8;
}

void walk(const AccessibleNode& node, Point origin, int depth, std::int64_t& count, std::int64_t max,
          std::vector<UIElement>& into) {
    const std::int64_t keep = std::max<std::int64_t>(max, 0);
    const std::int64_t budget = visitBudget(max);
    if (depth > kMaxDepth || count >= budget || static_cast<std::int64_t>(into.size()) >= keep) return;
    ++count;

    const std::string role = string(node, "AXRole").value_or("");
    const std::optional<std::string> subrole = string(node, "AXSubrole");
    const auto named = roleNames().find(role);
    if (named != roleNames().end()) {
        const std::optional<Rect> rect = frame(node);
        if (rect && rect->width > 1 && rect->height > 1 && usable(rect->x - origin.x) &&
            usable(rect->y - origin.y) && usable(rect->width) && usable(rect->height)) {
            const bool password = role == "AXSecureTextField" || subrole == "AXSecureTextField";
            std::string text = elementText(node, password);
            if (!text.empty() || keptWithoutText(named->second)) {
                UIElement element;
                element.role = password ? "secure_field" : named->second;
                element.text = std::move(text);
                element.x = static_cast<std::int64_t>(rect->x - origin.x);
                element.y = static_cast<std::int64_t>(rect->y - origin.y);
                element.width = static_cast<std::int64_t>(rect->width);
                element.height = static_cast<std::int64_t>(rect->height);
                if (node.booleanAttribute("AXEnabled") == false) element.enabled = false;
                if (node.booleanAttribute("AXFocused") == true) element.focused = true;
                into.push_back(std::move(element));
            }
            if (isLeaf(named->second)) return;
        }
    }

    // Children below the depth limit, or past a spent budget, would return at once; not
    // fetching them spares the other application the calls.
    if (depth + 1 > kMaxDepth) return;
    const std::size_t children = node.childCount();
    for (std::size_t i = 0; i < children; ++i) {
        if (count >= budget || static_cast<std::int64_t>(into.size()) >= keep) return;
        if (const auto child = node.child(i)) walk(*child, origin, depth + 1, count, max, into);
    }
}

std::optional<std::size_t> bestWindow(const std::vector<std::unique_ptr<AccessibleNode>>& windows,
                                      const Rect& target, std::string_view title) {
    if (windows.empty()) return std::nullopt;
    if (windows.size() == 1) return 0;
    auto score = [&](const AccessibleNode& w) {
        const auto rect = frame(w);
        if (!rect) return std::numeric_limits<double>::infinity();
        double s = std::fabs(rect->x - target.x) + std::fabs(rect->y - target.y) +
                   std::fabs(rect->width - target.width) + std::fabs(rect->height - target.height);
        if (string(w, "AXTitle") != title) s += 50;
        return s;
    };
    std::size_t best = 0;
    double bestScore = windows[0] ? score(*windows[0]) : std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < windows.size(); ++i) {
        if (!windows[i]) continue;
        const double s = score(*windows[i]);
        if (s < bestScore) {
            best = i;
            bestScore = s;
        }
    }
    return best;
}

std::int64_t textLength(const std::vector<UIElement>& elements) {
    std::int64_t total = 0;
    for (const UIElement& e : elements) total += static_cast<std::int64_t>(Unicode::graphemeCount(e.text));
    return total;
}

bool runsOCR(std::optional<bool> ocr, const std::vector<UIElement>& elements) {
    if (ocr) return *ocr;
    return textLength(elements) < 40;
}

}  // namespace yelto::ScreenState
