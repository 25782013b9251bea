#include "core/device_permission.h"

#include <string>

#include "core/settings.h"

namespace yelto::DevicePermission {

std::string_view key(Device device) { return device == Device::microphone ? "microphone" : "camera"; }

bool allowed(Device device, const std::filesystem::path& dataDirectory) {
    const auto settings = YeltoSettings::read(dataDirectory);
    const auto found = settings.find(std::string(key(device)));
    if (found == settings.end()) return false;
    const bool* value = found->second.boolValue();
    return value != nullptr && *value;
}

std::string_view refusal(Device device) { return device == Device::microphone ? kMicrophoneRefused : kCameraRefused; }

}  // namespace yelto::DevicePermission
