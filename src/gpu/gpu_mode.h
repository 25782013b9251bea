#pragma once

#include <filesystem>

#include "core/environment.h"

namespace yelto::GPUMode {

// settings.json inside the data directory.
std::filesystem::path settingsURL(const std::filesystem::path& dataDirectory);

// Whether GPU ON mode is on. YELTO_GPU decides first: lower-cased, "1", "on", "true" and "yes"
// mean on, "0", "off", "false" and "no" mean off, anything else is passed over. Otherwise the
// Boolean under "gpu" in settings.json; a missing or unreadable file, a missing key or another
// kind of value means off. Reads the file afresh on every call; never fails.
bool isOn(const std::filesystem::path& dataDirectory, const Environment& environment);

// The same with this process's environment.
bool isOn(const std::filesystem::path& dataDirectory);

}  // namespace yelto::GPUMode
