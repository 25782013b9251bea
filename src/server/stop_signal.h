#pragma once

namespace yelto {

// SIGTERM and SIGINT, the signals a client sends when it will not wait for the server, turned
// into a descriptor that becomes readable and stays so, for MCPServer::run to watch.
namespace StopSignal {

// Installs the handlers once; later calls return the same descriptor. -1 when no pipe could be
// made, and then the signals keep their default action.
int install();

// The signal that arrived first, or 0.
int received();

}  // namespace StopSignal

}  // namespace yelto
