#pragma once

// One window read the way a person sees it: its accessibility tree over AT-SPI 2, and OCR of
// the window when the tree holds too little text.

#include <cstdint>
#include <optional>

#include "screen/accessibility_walk.h"
#include "screen/device_types.h"
#include "screen/screen_types.h"

namespace yelto::ScreenState {

// Whether the accessibility bus (AT-SPI) can be reached; there is no trust to grant on Linux.
bool hasAccessibility();

// Finds the window (the lookup errors of ScreenCapture pass through), walks its accessibility
// tree when the bus is reachable and its process is known, and recognises a capture of it
// when `ocr` is true, or absent and the tree's texts hold fewer than 40 characters. A negative
// maxElements counts as 0. Password fields are reported without their value.
ScreenStateResult read(const WindowQuery& query, std::optional<bool> ocr, std::int64_t maxElements,
                       ComputeChoice device);

}  // namespace yelto::ScreenState
