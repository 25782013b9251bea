#include "eye/screen_eye_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "cli/command_parser.h"
#include "screen/accessibility_walk.h"
#include "screen/window_lookup.h"

namespace yelto {

namespace {

// Whole points toward zero, saturated to the integer range; a NaN gives 0. Keeps every
// conversion of a platform double defined.
std::int64_t truncated(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Halves away from zero.
std::int64_t rounded(double v) { return truncated(std::round(v)); }

// A frame with a NaN, an infinity or a negative size has no place on the screen.
bool usable(const NormalizedBox& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) &&
           b.width >= 0 && b.height >= 0;
}

bool usable(const UIElement& e) { return e.width >= 0 && e.height >= 0; }

std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

EyeSnapshot ScreenEyeSource::snapshot(const std::optional<std::string>& window, std::optional<bool> ocr,
                                      std::int64_t maxElements) const {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t limit = std::max<std::int64_t>(0, maxElements);

    const ShareableContent content = screen_.shareableContent();
    const WindowQuery query = CommandParser::parseWindow(window.value_or("front"));
    const ContentWindow found = ScreenCapture::window(query, content);
    const WindowInfo record = ScreenCapture::info(found);

    // The frame's minimum corner rounded, its size truncated; in doubles the size stays exact
    // for placing OCR boxes.
    const double frameX = finiteOrZero(found.frame.x), frameY = finiteOrZero(found.frame.y);
    const double frameWidth = std::fabs(finiteOrZero(found.frame.width));
    const double frameHeight = std::fabs(finiteOrZero(found.frame.height));
    const EyeRect frame{rounded(std::min(frameX, frameX + finiteOrZero(found.frame.width))),
                        rounded(std::min(frameY, frameY + finiteOrZero(found.frame.height))), truncated(frameWidth),
                        truncated(frameHeight)};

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
                      .width = u.width,
                      .height = u.height,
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

    std::vector<EyeElement> elements = LocalEye::merge(ax, lines);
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
