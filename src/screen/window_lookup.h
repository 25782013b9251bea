#pragma once

// The window server's content turned into listings and lookups: display order and numbers,
// the visible windows front to back, finding one window or display, and capture labels.
// Plain functions over ShareableContent; the platform fetches the content and the pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/device_types.h"
#include "screen/screen_types.h"

namespace yelto::ScreenCapture {

// The smallest window, in points each way, that counts as a visible window.
inline constexpr double kMinimumWindowSide = 40;

// "화면 기록 권한이 없습니다." and, on a second line, how to give yelto an X11 display: an X
// server that refuses yelto.
std::string permissionText();

// "X11 화면에 연결할 수 없습니다." and the same second line: no X server to ask at all.
std::string noDisplayText();

// The content's displays, the main one first, the others by their left edge (stable).
std::vector<ContentDisplay> orderedDisplays(const ShareableContent& content);

// The display numbered `number` (1-based, in display order); none: the first. Throws
// YeltoError::notFound "디스플레이를 찾지 못했습니다." or "디스플레이 N번이 없습니다. 1~M번이 있습니다.".
ContentDisplay display(std::optional<std::int64_t> number, const ShareableContent& content);

// The windows on layer 0 that are on screen and at least 40 x 40 points, front to back by
// the on-screen list; windows missing from it come last in the content's order.
std::vector<ContentWindow> zOrdered(const ShareableContent& content);

// The window a query names: `front` and `match` among zOrdered, `id` among all the content's
// windows. Throws YeltoError::notFound with the message for the query.
ContentWindow window(const WindowQuery& query, const ShareableContent& content);

// The record of a window: "?" for a window without an owning application, the frame's size
// truncated toward zero.
WindowInfo info(const ContentWindow& window);

// Every display as a DisplayInfo, numbered in display order.
std::vector<DisplayInfo> displays(const ShareableContent& content);

// info of each window of zOrdered.
std::vector<WindowInfo> windows(const ShareableContent& content);

// "window:ID APP", and " — TITLE" when there is a title.
std::string windowLabel(const WindowInfo& info);

// The region (display-relative points) clipped to the display. Throws YeltoError::usage
// "region은 {x, y, width, height} (양수)입니다." for a region that is not finite or has a negative
// size, and "영역이 화면 밖입니다. 화면 크기: WxH (포인트)" when less than one point is left.
Rect clipRegion(const Rect& region, const ContentDisplay& display);

// "region:X,Y,W,H" of a clipped region, each truncated toward zero.
std::string regionLabel(const Rect& clipped);

// Pixels for a size in points: the rounded product, at least 1.
std::int64_t pixelSize(double points, double scale);

}  // namespace yelto::ScreenCapture
