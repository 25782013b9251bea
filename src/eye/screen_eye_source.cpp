#include "eye/screen_eye_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "screen/accessibility_walk.h"
#include "screen/window_lookup.h"

namespace yelto {

namespace {

// Screen coordinates are held within ±2^31 points, so that no sum over them (click points,
// overlaps, frame edges) can overflow.
constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 31;

std::int64_t clamped(std::int64_t v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

// Whole points toward zero, held within the coordinate range; a NaN gives 0.
std::int64_t truncated(double v) {
    if (std::isnan(v)) return 0;
    return clamped(static_cast<std::int64_t>(
        std::clamp(v, -static_cast<double>(kCoordinateLimit), static_cast<double>(kCoordinateLimit))));
}

// Halves away from zero.
std::int64_t rounded(double v) { return truncated(std::round(v)); }

// A frame with a NaN, an infinity or a negative size has no place on the screen.
bool usable(const NormalizedBox& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) &&
           b.width >= 0 && b.height >= 0;
}

bool usable(const UIElement& e) { return e.width >= 0 && e.height >= 0; }

// Both operands are within the coordinate range or clamped to it first.
std::int64_t plus(std::int64_t a, std::int64_t b) { return clamped(clamped(a) + clamped(b)); }

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

EyeSnapshot ScreenEyeSource::snapshot(const std::optional<std::string>& window, std::optional<bool> ocr,
                                      std::int64_t maxElements) const {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t limit = std::max<std::int64_t>(0, maxElements);

    const ShareableContent content = screen_.shareableContent();
    const WindowQuery query = parseWindow(window.value_or("front"));
    const ContentWindow found = ScreenCapture::window(query, content);
    const WindowInfo record = ScreenCapture::info(found);

    // The frame's minimum corner rounded, its size truncated; in doubles the size stays exact
    // for placing OCR boxes.
    const double frameX = finiteOrZero(found.frame.x), frameY = finiteOrZero(found.frame.y);
    const double frameWidth = std::fabs(finiteOrZero(found.frame.width));
    const double frameHeight = std::fabs(finiteOrZero(found.frame.height));
    const EyeRect frame{rounded(std::min(frameX, frameX + finiteOrZero(found.frame.width))),
                        rounded(std::min(frameY, frameY + finiteOrZero(found.frame.height))),
                        truncated(frameWidth), truncated(frameHeight)};

    const ScreenStateResult reading =
        screen_.readScreenState(WindowQuery::id(record.id), false, limit, ComputeChoice::ane);

    std::vector<EyeElement> ax;
    ax.reserve(reading.elements.size());
    for (const UIElement& u : reading.elements) {
        if (!usable(u)) continue;
        ax.push_back({.id = 0,
                      .role = u.role,
                      .text = u.text,
                      .x = plus(u.x, frame.x),
                      .y = plus(u.y, frame.y),
                      .width = clamped(u.width),
                      .height = clamped(u.height),
                      .source = "ax",
                      .enabled = u.enabled,
                      .focused = u.focused});
    }

    std::vector<EyeElement> lines;
    if (ScreenState::runsOCR(ocr, reading.elements)) {
        const CapturedImage captured = screen_.capture(CaptureTarget::window(WindowQuery::id(record.id)));
        const OCRResult result = screen_.recognize(captured.image, captured.label, OCROptions{});
        lines.reserve(result.lines.size());
        for (const OCRLine& line : result.lines) {
            if (!usable(line.box)) continue;
            lines.push_back({.id = 0,
                             .role = "text",
                             .text = line.text,
                             .x = plus(frame.x, truncated(frameWidth * line.box.x)),
                             .y = plus(frame.y, truncated(frameHeight * line.box.y)),
                             .width = std::max<std::int64_t>(1, truncated(frameWidth * line.box.width)),
                             .height = std::max<std::int64_t>(1, truncated(frameHeight * line.box.height)),
                             .source = "ocr",
                             .enabled = std::nullopt,
                             .focused = std::nullopt});
        }
    }

    std::vector<EyeRect> screens;
    for (const ContentDisplay& display : content.displays) {
        const Rect& r = display.frame;
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !(r.width > 0) || !(r.height > 0)) continue;
        screens.push_back({rounded(r.x), rounded(r.y), truncated(r.width), truncated(r.height)});
    }
    std::vector<EyeElement> elements = LocalEye::merge(LocalEye::onScreen(std::move(ax), screens),
                                                       LocalEye::onScreen(std::move(lines), screens));
    if (elements.size() > static_cast<std::size_t>(limit)) elements.resize(static_cast<std::size_t>(limit));

    const auto elapsed = std::chrono::steady_clock::now() - start;
    return EyeSnapshot{
        .app = record.app,
        .title = record.title,
        .windowId = record.id,
        .frame = frame,
        .elements = std::move(elements),
        .accessibility = reading.accessibility,
        .elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
    };
}

}  // namespace yelto
