#pragma once

// Screen pixels and the window list over X11 (XCB with EWMH, RandR, Composite and SHM).
// Every operation opens its own connection and asks the server afresh; nothing is cached.

#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/picture.h"
#include "screen/device_types.h"
#include "screen/screen_types.h"
#include "screen/window_lookup.h"

namespace yelto::ScreenCapture {

// Whether an X11 display can be opened and its root window read. Never fails.
bool hasPermission();

// The displays (RandR monitors), the managed windows and the stacking order, front to back.
// Throws YeltoError::failed with noDisplayText(), a line feed and "(세부: …)" when no X server
// can be reached (DISPLAY unset, nothing listening there, a Wayland session without XWayland),
// and YeltoError::permissionDenied with permissionText() and the same detail when the server
// refuses the connection or the reading of its root window.
ShareableContent shareableContent();

// Every display, main first.
std::vector<DisplayInfo> displays();

// The visible windows, front to back.
std::vector<WindowInfo> windows();

// The window number the window manager names active (_NET_ACTIVE_WINDOW), none when no
// window is active or no EWMH window manager runs. Throws the errors of shareableContent for an
// unreachable display.
std::optional<std::uint32_t> activeWindow();

// One still picture of the target (red, green, blue), at root-window pixels, without the
// cursor. A window is read from its own off-screen pixmap through Composite, so windows
// above it do not show; where that is not possible it is cut from the screen. Throws the
// lookup errors, the region errors, and YeltoError::failed "화면을 찍지 못했습니다: …".
CapturedImage capture(const CaptureTarget& target);

}  // namespace yelto::ScreenCapture
