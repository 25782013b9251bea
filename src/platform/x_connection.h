#pragma once

#include <xcb/xcb.h>

namespace yelto::XConnection {

// xcb_connect, one at a time in the whole process. libXau builds the authority file's name in
// a static buffer while a connection is set up, so two threads connecting at once (two first
// screen calls) write over each other's heap. Every X connection of the program opens here.
// What xcb_connect returns: a connection that may be in error, never null in practice.
xcb_connection_t* connect(const char* display, int* screenNumber);

// The extensions the screen tools use.
enum class Extension { randr, shm, composite, damage, screenSaver };

// What the server said of the extension, asked for by name (null when the connection failed).
// The extension libraries' own keys (xcb_randr_id and the like) are data, and a data symbol
// would load its library, with libxcb and its dependencies, at the start of every command.
const xcb_query_extension_reply_t* extensionData(xcb_connection_t* c, Extension extension);

}  // namespace yelto::XConnection
