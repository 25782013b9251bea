#include "platform/x_connection.h"

#include <xcb/xcbext.h>

#include <mutex>

namespace yelto::XConnection {

xcb_connection_t* connect(const char* display, int* screenNumber) {
    static std::mutex setUp;
    const std::lock_guard lock(setUp);
    return xcb_connect(display, screenNumber);
}

const xcb_query_extension_reply_t* extensionData(xcb_connection_t* c, Extension extension) {
    // libxcb numbers each key on first use, under its own lock.
    static xcb_extension_t keys[] = {{"RANDR", 0}, {"MIT-SHM", 0}, {"Composite", 0}, {"DAMAGE", 0},
                                     {"MIT-SCREEN-SAVER", 0}};
    return xcb_get_extension_data(c, &keys[static_cast<int>(extension)]);
}

}  // namespace yelto::XConnection
