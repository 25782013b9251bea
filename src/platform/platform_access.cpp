#include "platform/platform_access.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

#include "core/process.h"
#include "platform/x_connection.h"

namespace yelto::PlatformAccess {

ScreenAccess screen() {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        ScreenAccess access{false, std::string("X11 ") + display};
        xcb_connection_t* connection = XConnection::connect(display, nullptr);
        access.available = connection && xcb_connection_has_error(connection) == 0;
        if (connection) xcb_disconnect(connection);
        return access;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return {false, "Wayland"};
    return {false, ""};
}

bool accessibilityBus() {
    ProcessOptions options;
    options.timeout = std::chrono::seconds(3);
    options.outputCap = 4096;
    try {
        const ProcessResult r = Process::run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                              "string:org.a11y.Bus"},
                                             options);
        return r.succeeded() && r.out.find("boolean true") != std::string::npos;
    } catch (const ProcessStartError&) {
        return false;
    }
}

}  // namespace yelto::PlatformAccess
