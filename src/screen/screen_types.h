#pragma once

// Portable records of the screen: windows and displays as the window server reports them,
// the records the listings print, and the reading of one window's accessibility tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "screen/device_types.h"

namespace yelto {

// One window as the window server reports it, before filtering.
struct ContentWindow {
    struct Application {
        std::string applicationName;            // "?" never appears here; see ScreenCapture::info
        std::optional<std::int32_t> processID;  // none when the window names no local process
        friend bool operator==(const Application&, const Application&) = default;
    };

    std::uint32_t windowID = 0;  // the X window id of the client window
    std::optional<Application> owningApplication;
    std::string title;
    Rect frame;           // screen points (root pixels), origin top-left
    int windowLayer = 0;  // 0 for ordinary windows; docks, panels and the like are above 0
    bool isOnScreen = false;

    friend bool operator==(const ContentWindow&, const ContentWindow&) = default;
};

// One display (a RandR monitor).
struct ContentDisplay {
    std::uint32_t displayID = 0;
    std::int64_t width = 0;  // points
    std::int64_t height = 0;
    Rect frame;                              // in root coordinates
    std::optional<std::int64_t> pixelWidth;  // of the current mode, when it can be read
    bool main = false;

    friend bool operator==(const ContentDisplay&, const ContentDisplay&) = default;
};

// What the window server shows at one moment: its displays, its windows in its own order, and
// the window numbers of the on-screen list front to back (0 is the front-most).
struct ShareableContent {
    std::vector<ContentDisplay> displays;
    std::vector<ContentWindow> windows;
    std::vector<std::uint32_t> frontToBack;

    friend bool operator==(const ShareableContent&, const ShareableContent&) = default;
};

struct WindowInfo {
    std::uint32_t id = 0;
    std::string app;  // "?" when the window has no owning application
    std::string title;
    std::int64_t width = 0;  // points, truncated
    std::int64_t height = 0;

    // Whether app, or else title, contains the text, case-insensitively.
    bool matches(std::string_view text) const;

    // Keys "id", "app", "title", "width", "height".
    JSONValue toJSON() const;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct DisplayInfo {
    std::int64_t index = 0;  // 1-based, main display first
    std::uint32_t id = 0;
    std::int64_t width = 0;  // points
    std::int64_t height = 0;
    double scale = 1.0;  // pixels per point
    bool main = false;

    // Keys "index", "id", "width", "height", "scale", "main".
    JSONValue toJSON() const;
    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

JSONValue toJSON(const std::vector<WindowInfo>& windows);
JSONValue toJSON(const std::vector<DisplayInfo>& displays);

// One kept element of an accessibility tree.
struct UIElement {
    std::string role;    // short role name, "secure_field" for a password field
    std::string text;    // at most 300 characters and "…"
    std::int64_t x = 0;  // relative to the window's top-left corner, points, truncated
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<bool> enabled;  // only ever false
    std::optional<bool> focused;  // only ever true

    // Keys "role", "text", "x", "y", "width", "height", "enabled", "focused" (absent ones left out).
    JSONValue toJSON() const;
    friend bool operator==(const UIElement&, const UIElement&) = default;
};

// The reading of one window.
struct ScreenStateResult {
    std::string app;
    std::string windowTitle;
    std::uint32_t windowId = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool accessibility = false;       // whether the accessibility bus could be reached at the read
    std::vector<UIElement> elements;  // depth-first order
    std::optional<std::vector<std::string>> ocrLines;  // only when OCR ran
    std::int64_t elapsedMs = 0;

    // "[app] title (WxH)", one "- role: text @x,y" line per element with " (비활성, 포커스)"
    // flags, then "OCR:" and the lines indented by two spaces. No final line feed.
    std::string text() const;

    // Keys "app", "window_title", "window_id", "width", "height", "accessibility", "elements",
    // "ocr_lines" (only when OCR ran), "elapsed_ms".
    JSONValue toJSON() const;
    friend bool operator==(const ScreenStateResult&, const ScreenStateResult&) = default;
};

namespace Output {

// One line per window: "ID\tAPP — TITLE\t(WxH)", the dash and title only with a title.
std::string windowsTable(const std::vector<WindowInfo>& windows);

// One line per display: "INDEX\tWxH pt, Sx", and "\t주 디스플레이" for the main display.
std::string displaysTable(const std::vector<DisplayInfo>& displays);

}  // namespace Output

}  // namespace yelto
