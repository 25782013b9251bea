#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "eye/local_eye.h"
#include "ocr/ocr_result.h"
#include "ocr/picture.h"
#include "screen/device_types.h"
#include "screen/screen_types.h"

namespace yelto {

// What a look needs of the machine: the window server's content, the accessibility reading of
// one window, a capture and text recognition. Each may throw YeltoError.
struct EyeScreen {
    std::function<ShareableContent()> shareableContent;
    std::function<ScreenStateResult(const WindowQuery& window, std::optional<bool> ocr,
                                    std::int64_t maxElements, ComputeChoice device)>
        readScreenState;
    std::function<CapturedImage(const CaptureTarget& target)> capture;
    std::function<OCRResult(const Picture& picture, std::string_view source, const OCROptions& options)>
        recognize;
};

// The eye source over the screen-state reader: the accessibility elements of a window in
// screen points, with OCR lines merged in when asked for or when the tree holds fewer than 40
// characters of text. Stateless; failures of the screen operations pass through unchanged.
class ScreenEyeSource final : public EyeSource {
public:
    explicit ScreenEyeSource(EyeScreen screen) : screen_(std::move(screen)) {}

    EyeSnapshot snapshot(const std::optional<std::string>& window, std::optional<bool> ocr,
                         std::int64_t maxElements) const override;

private:
    EyeScreen screen_;
};

}  // namespace yelto
