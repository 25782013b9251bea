#include "screen/window_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/error.h"
#include "text/unicode.h"

namespace yelto::ScreenCapture {

namespace {

constexpr std::string_view kListHint = "`yelto windows`로 창 목록을 보세요.";
constexpr std::string_view kDisplayHint =
    "yelto를 실행한 앱(터미널, Claude 등)에 X11 화면이 있어야 합니다. DISPLAY를 설정하고 X11 또는 "
    "XWayland 세션에서 그 앱을 다시 실행하세요.";

// Toward zero; values that are not finite or beyond the integer range cannot come from a
// window server that works, and count as 0 or the nearest bound.
std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9.2e18;
    if (value >= limit) return static_cast<std::int64_t>(limit);
    if (value <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::string permissionText() { return "화면 기록 권한이 없습니다.\n" + std::string(kDisplayHint); }

std::string noDisplayText() { return "X11 화면에 연결할 수 없습니다.\n" + std::string(kDisplayHint); }

std::vector<ContentDisplay> orderedDisplays(const ShareableContent& content) {
    std::vector<ContentDisplay> displays = content.displays;
    std::stable_sort(displays.begin(), displays.end(), [](const ContentDisplay& a, const ContentDisplay& b) {
        if (a.main != b.main) return a.main;
        if (a.main) return false;
        return a.frame.x < b.frame.x;
    });
    return displays;
}

ContentDisplay display(std::optional<std::int64_t> number, const ShareableContent& content) {
    const std::vector<ContentDisplay> displays = orderedDisplays(content);
    if (displays.empty()) throw YeltoError::notFound("디스플레이를 찾지 못했습니다.");
    if (!number) return displays.front();
    const auto count = static_cast<std::int64_t>(displays.size());
    if (*number < 1 || *number > count)
        throw YeltoError::notFound("디스플레이 " + std::to_string(*number) + "번이 없습니다. 1~" +
                                   std::to_string(count) + "번이 있습니다.");
    return displays[static_cast<std::size_t>(*number - 1)];
}

std::vector<ContentWindow> zOrdered(const ShareableContent& content) {
    std::unordered_map<std::uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < content.frontToBack.size(); ++i)
        position.try_emplace(content.frontToBack[i], i);

    std::vector<ContentWindow> visible;
    for (const ContentWindow& w : content.windows)
        if (w.windowLayer == 0 && w.isOnScreen && w.frame.width >= kMinimumWindowSide &&
            w.frame.height >= kMinimumWindowSide)
            visible.push_back(w);
    auto rank = [&](const ContentWindow& w) {
        const auto found = position.find(w.windowID);
        return found == position.end() ? std::numeric_limits<std::size_t>::max() : found->second;
    };
    std::stable_sort(visible.begin(), visible.end(),
                     [&](const ContentWindow& a, const ContentWindow& b) { return rank(a) < rank(b); });
    return visible;
}

ContentWindow window(const WindowQuery& query, const ShareableContent& content) {
    if (std::holds_alternative<WindowQuery::Front>(query.value)) {
        const auto visible = zOrdered(content);
        if (visible.empty()) throw YeltoError::notFound("화면에 보이는 창이 없습니다.");
        return visible.front();
    }
    if (const auto* match = std::get_if<WindowQuery::Match>(&query.value)) {
        for (const ContentWindow& w : zOrdered(content))
            if (info(w).matches(match->text)) return w;
        throw YeltoError::notFound("'" + Unicode::echoed(match->text) + "'에 맞는 창이 없습니다. " +
                                   std::string(kListHint));
    }
    const std::uint32_t number = std::get<WindowQuery::ID>(query.value).number;
    for (const ContentWindow& w : content.windows)
        if (w.windowID == number) return w;
    throw YeltoError::notFound("창 " + std::to_string(number) + "번이 없습니다. " + std::string(kListHint));
}

WindowInfo info(const ContentWindow& window) {
    WindowInfo record;
    record.id = window.windowID;
    record.app = window.owningApplication ? window.owningApplication->applicationName : "?";
    record.title = window.title;
    record.width = truncated(window.frame.width);
    record.height = truncated(window.frame.height);
    return record;
}

std::vector<DisplayInfo> displays(const ShareableContent& content) {
    std::vector<DisplayInfo> list;
    const auto ordered = orderedDisplays(content);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const ContentDisplay& d = ordered[i];
        DisplayInfo record;
        record.index = static_cast<std::int64_t>(i) + 1;
        record.id = d.displayID;
        record.width = d.width;
        record.height = d.height;
        record.scale = d.pixelWidth && d.width >= 1
                           ? static_cast<double>(*d.pixelWidth) / static_cast<double>(d.width)
                           : 1.0;
        record.main = d.main;
        list.push_back(record);
    }
    return list;
}

std::vector<WindowInfo> windows(const ShareableContent& content) {
    std::vector<WindowInfo> list;
    for (const ContentWindow& w : zOrdered(content)) list.push_back(info(w));
    return list;
}

std::string windowLabel(const WindowInfo& info) {
    std::string label = "window:" + std::to_string(info.id) + " " + info.app;
    if (!info.title.empty()) label += " — " + info.title;
    return label;
}

Rect clipRegion(const Rect& region, const ContentDisplay& display) {
    // A region that is not finite or has a negative size must not reach the arithmetic below.
    const bool finite = std::isfinite(region.x) && std::isfinite(region.y) && std::isfinite(region.width) &&
                        std::isfinite(region.height);
    if (!finite || region.width < 0 || region.height < 0)
        throw YeltoError::usage("region은 {x, y, width, height} (양수)입니다.");
    const double width = static_cast<double>(display.width);
    const double height = static_cast<double>(display.height);
    const double x0 = std::max(region.x, 0.0);
    const double y0 = std::max(region.y, 0.0);
    const double x1 = std::min(region.x + region.width, width);
    const double y1 = std::min(region.y + region.height, height);
    if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1))
        throw YeltoError::usage("영역이 화면 밖입니다. 화면 크기: " + std::to_string(display.width) + "x" +
                                std::to_string(display.height) + " (포인트)");
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

std::string regionLabel(const Rect& clipped) {
    return "region:" + std::to_string(truncated(clipped.x)) + "," + std::to_string(truncated(clipped.y)) +
           "," + std::to_string(truncated(clipped.width)) + "," + std::to_string(truncated(clipped.height));
}

std::int64_t pixelSize(double points, double scale) {
    const double product = points * scale;
    if (!std::isfinite(product) || product < 1) return 1;
    if (product > 1e9) return 1'000'000'000;
    return std::max<std::int64_t>(1, std::llround(product));
}

}  // namespace yelto::ScreenCapture
