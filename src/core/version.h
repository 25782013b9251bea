#pragma once

// The program's version, as `yelto version`, the help text and the MCP handshake give it.

#include <string_view>

namespace yelto::Yelto {

inline constexpr std::string_view version = "0.1.0";

}  // namespace yelto::Yelto
