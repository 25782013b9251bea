#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::Clipboard {

// Puts the text on the clipboard in place of what was there (wl-copy under Wayland, else
// xclip). Never fails: without a display or a tool nothing happens.
void copy(std::string_view text);

// The MIME types the clipboard offers now; empty when nothing is copied. Throws
// YeltoError::failed when there is no display or no clipboard tool.
std::vector<std::string> types();

// The clipboard's bytes of that type; none when it offers no data of the type. Throws like
// types, and YeltoError::failed when the data is larger than maxBytes.
std::optional<std::string> data(std::string_view type, std::size_t maxBytes);

}  // namespace yelto::Clipboard
