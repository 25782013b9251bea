#include "media/posture_check_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/device_permission.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

PostureCheckTool::PostureCheckTool(std::filesystem::path dataDirectory, CameraOpener camera,
                                   PostureSampler::Timing timing)
    : definition_(ToolManifest::definition("posture_check")),
      dataDirectory_(std::move(dataDirectory)),
      camera_(camera ? std::move(camera) : CameraOpener(&Camera::open)),
      timing_(std::move(timing)) {}

MCPToolResult PostureCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const double seconds =
        std::clamp(args.number("seconds").value_or(ToolDefaults::postureCheck::kSeconds), 5.0, 60.0);
    if (!DevicePermission::allowed(DevicePermission::Device::camera, dataDirectory_))
        throw YeltoError::failed(std::string(DevicePermission::kCameraRefused));

    std::vector<PostureSample> samples;
    {
        const std::unique_ptr<FrameSource> camera = camera_();
        timing_.sleep(kWarmUp);
        samples = PostureSampler::record(*camera, seconds, kInterval, timing_);
    }  // the camera stops here

    CoachOptions options;
    options.calibrationSamples = 4;
    options.hold = seconds / 2;
    PostureCoach coach(options);
    std::vector<CoachAlert> alerts;
    for (const PostureSample& sample : samples) {
        std::vector<CoachAlert> raised = coach.add(sample);
        alerts.insert(alerts.end(), std::make_move_iterator(raised.begin()), std::make_move_iterator(raised.end()));
    }
    const CoachStatus status = coach.status(samples.empty() ? 0.0 : samples.back().time, alerts);
    if (args.wantsJSON()) {
        JSONValue structured = status.toJSON();
        std::string text = Output::json(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    const auto faces = std::count_if(samples.begin(), samples.end(), [](const PostureSample& s) { return s.present; });
    std::string text = PostureCoach::wholeNumber(seconds) + "초 동안 " + std::to_string(samples.size()) +
                       "장, 얼굴 보임 " + std::to_string(faces) + "장";
    if (status.blinksPerMinute) text += ", 분당 깜빡임 약 " + PostureCoach::wholeNumber(*status.blinksPerMinute) + "회";
    for (const CoachAlert& alert : status.alerts) text += "\n" + alert.message;
    if (status.alerts.empty()) text += "\n특이 사항 없음";
    return MCPToolResult::text(std::move(text));
}

}  // namespace yelto
