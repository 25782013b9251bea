#pragma once

// The local eye on this machine: the screen operations that ScreenEyeSource looks through.

#include "eye/screen_eye_source.h"

namespace yelto::LinuxEyeSource {

// The X11 window list and capture, the AT-SPI screen state and Tesseract recognition. Each
// operation asks the server afresh.
EyeScreen screen();

}  // namespace yelto::LinuxEyeSource
