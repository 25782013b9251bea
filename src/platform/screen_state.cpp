#include "platform/screen_state.h"

#include <chrono>
#include <utility>

#include "platform/atspi_tree.h"
#include "platform/ocr_engine.h"
#include "platform/x11_capture.h"

namespace yelto::ScreenState {

bool hasAccessibility() {
    const auto held = Atspi::lock();
    return Atspi::available();
}

ScreenStateResult read(const WindowQuery& query, std::optional<bool> ocr, std::int64_t maxElements,
                       ComputeChoice device) {
    const auto start = std::chrono::steady_clock::now();
    const ShareableContent content = ScreenCapture::shareableContent();
    const ContentWindow window = ScreenCapture::window(query, content);
    const WindowInfo record = ScreenCapture::info(window);

    ScreenStateResult result;
    result.app = record.app;
    result.windowTitle = record.title;
    result.windowId = record.id;
    result.width = record.width;
    result.height = record.height;
    {
        const auto held = Atspi::lock();
        result.accessibility = Atspi::available();
        const auto& owner = window.owningApplication;
        if (result.accessibility && owner && owner->processID) {
            if (const auto node = findAXWindow(*owner->processID, window.frame, record.title)) {
                std::int64_t count = 0;
                walk(*node, Point{window.frame.x, window.frame.y}, 0, count,
                     std::max<std::int64_t>(maxElements, 0), result.elements);
            }
        }
    }

    if (runsOCR(ocr, result.elements)) {
        const CapturedImage captured =
            ScreenCapture::capture(CaptureTarget::window(WindowQuery::id(record.id)));
        OCROptions options;
        options.languages = {"ko-KR", "en-US"};
        options.fast = false;
        options.minConfidence = 0;
        options.languageCorrection = true;
        options.device = device;
        const OCRResult recognized = OCREngine::recognize(captured.image, captured.label, options);
        std::vector<std::string> lines;
        lines.reserve(recognized.lines.size());
        for (const OCRLine& line : recognized.lines) lines.push_back(line.text);
        result.ocrLines = std::move(lines);
    }

    result.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    return result;
}

}  // namespace yelto::ScreenState
