#pragma once

// Whether this process can reach the screen and the accessibility bus.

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
