#pragma once

// Area platform: the Linux engines behind the portable contracts: X11 capture and windows
// over XCB, AT-SPI trees, Tesseract recognition with Leptonica images, the clipboard over
// xclip or wl-clipboard, compute devices, the Linux eye source, and the machine probe (power,
// heat and idle time for the scheduler), and PocketSphinx speech recognition with the
// PulseAudio microphone. The only area that
// includes Linux-only headers.
//
// May include: its own headers and those of its DEPS in src/platform/CMakeLists.txt, checked by
// tests/layout: eye, screen, ocr, scheduler, speech, audio, text, core.

#include <string>

namespace yelto::PlatformAccess {

// Whether this process can reach the screen: an X11 display it can connect to. Wayland
// sessions without an X display have no screen access for yelto.
struct ScreenAccess {
    bool available = false;
    std::string server;  // "X11 :0", "Wayland", or empty when there is no display at all
};
ScreenAccess screen();

// Whether the accessibility bus (AT-SPI) is running on the session bus. Only asks; starts nothing.
bool accessibilityBus();

}  // namespace yelto::PlatformAccess
