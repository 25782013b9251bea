#include <gtest/gtest.h>

#include <string>

#include "core/device_permission.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using DevicePermission::Device;

TEST(DevicePermission, OnlyTrueAllows) {
    const struct {
        const char* settings;
        bool microphone;
        bool camera;
    } cases[] = {
        {nullptr, false, false},
        {"{}", false, false},
        {R"({"microphone": true})", true, false},
        {R"({"camera": true, "microphone": false})", false, true},
        {R"({"microphone": "true", "camera": 1})", false, false},
        {R"({"microphone": tru)", false, false},
        {"[true]", false, false},
    };
    for (const auto& c : cases) {
        test::TempDir data;
        if (c.settings) data.write("settings.json", c.settings);
        EXPECT_EQ(DevicePermission::allowed(Device::microphone, data.path()), c.microphone) << c.settings;
        EXPECT_EQ(DevicePermission::allowed(Device::camera, data.path()), c.camera) << c.settings;
    }
}

TEST(DevicePermission, RefusalsNameTheKey) {
    EXPECT_EQ(DevicePermission::refusal(Device::microphone),
              "음성 인식 권한이 없습니다. 데이터 폴더의 settings.json에서 \"microphone\"을 true로 바꿔 허용하세요.");
    EXPECT_EQ(DevicePermission::refusal(Device::camera),
              "카메라 권한이 없습니다. 데이터 폴더의 settings.json에서 \"camera\"를 true로 바꿔 허용하세요.");
    EXPECT_EQ(DevicePermission::key(Device::microphone), "microphone");
    EXPECT_EQ(DevicePermission::key(Device::camera), "camera");
}

}  // namespace
}  // namespace yelto
