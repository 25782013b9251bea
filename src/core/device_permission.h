#pragma once

#include <filesystem>
#include <string_view>

namespace yelto {

// Linux asks no consent for the microphone or the camera, so each is opt-in: the key
// "microphone" or "camera" of settings.json in the data directory set to true.
namespace DevicePermission {

enum class Device { microphone, camera };

inline constexpr std::string_view kMicrophoneRefused =
    "음성 인식 권한이 없습니다. 데이터 폴더의 settings.json에서 \"microphone\"을 true로 바꿔 허용하세요.";
inline constexpr std::string_view kCameraRefused =
    "카메라 권한이 없습니다. 데이터 폴더의 settings.json에서 \"camera\"를 true로 바꿔 허용하세요.";

// The settings key of the device.
std::string_view key(Device device);
// True exactly when the key holds the JSON value true; read afresh, never fails.
bool allowed(Device device, const std::filesystem::path& dataDirectory);
// The failed message of a refused device.
std::string_view refusal(Device device);

}  // namespace DevicePermission

}  // namespace yelto
