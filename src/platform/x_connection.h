#pragma once

#include <xcb/xcb.h>

namespace yelto::XConnection {

// xcb_connect, one at a time in the whole process. libXau builds the authority file's name in
// a static buffer while a connection is set up, so two threads connecting at once (two first
// screen calls) write over each other's heap. Every X connection of the program opens here.
// What xcb_connect returns: a connection that may be in error, never null in practice.
xcb_connection_t* connect(const char* display, int* screenNumber);

}  // namespace yelto::XConnection
