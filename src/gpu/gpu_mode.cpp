#include "gpu/gpu_mode.h"

#include <string>
#include <string_view>

#include "core/settings.h"

namespace yelto::GPUMode {

namespace {

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::filesystem::path settingsURL(const std::filesystem::path& dataDirectory) {
    return dataDirectory / "settings.json";
}

bool isOn(const std::filesystem::path& dataDirectory, const Environment& environment) {
    if (const auto it = environment.find("YELTO_GPU"); it != environment.end()) {
        // Only ASCII letters occur in the words, so ASCII lower-casing decides as full
        // lower-casing would; no trimming.
        const std::string value = lowerASCII(it->second);
        if (value == "1" || value == "on" || value == "true" || value == "yes") return true;
        if (value == "0" || value == "off" || value == "false" || value == "no") return false;
    }
    const JSONValue::Object settings = YeltoSettings::read(dataDirectory);
    if (const auto it = settings.find("gpu"); it != settings.end())
        if (const bool* on = it->second.boolValue()) return *on;
    return false;
}

bool isOn(const std::filesystem::path& dataDirectory) { return isOn(dataDirectory, processEnvironment()); }

}  // namespace yelto::GPUMode
