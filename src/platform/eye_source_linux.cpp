#include "platform/eye_source_linux.h"

#include "platform/ocr_engine.h"
#include "platform/screen_state.h"
#include "platform/x11_capture.h"

namespace yelto::LinuxEyeSource {

EyeScreen screen() {
    return EyeScreen{
        .shareableContent = [] { return ScreenCapture::shareableContent(); },
        .readScreenState =
            [](const WindowQuery& window, std::optional<bool> ocr, std::int64_t maxElements,
               ComputeChoice device) { return ScreenState::read(window, ocr, maxElements, device); },
        .capture = [](const CaptureTarget& target) { return ScreenCapture::capture(target); },
        .recognize = [](const Picture& picture, std::string_view source,
                        const OCROptions& options) { return OCREngine::recognize(picture, source, options); },
    };
}

}  // namespace yelto::LinuxEyeSource
