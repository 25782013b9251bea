#include "platform/x_connection.h"

#include <mutex>

namespace yelto::XConnection {

xcb_connection_t* connect(const char* display, int* screenNumber) {
    static std::mutex setUp;
    const std::lock_guard lock(setUp);
    return xcb_connect(display, screenNumber);
}

}  // namespace yelto::XConnection
