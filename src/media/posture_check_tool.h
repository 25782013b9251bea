#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/tool.h"
#include "media/posture_sampler.h"

namespace yelto {

// posture_check: watches the camera for a few seconds and tells how the user sits now. The
// camera is opt-in ("camera" true in the data folder's settings.json); no frame is stored.
class PostureCheckTool final : public MCPTool {
public:
    using CameraOpener = std::function<std::unique_ptr<FrameSource>()>;

    // The camera defaults to Camera::open, the timing to the system's. Does no I/O.
    explicit PostureCheckTool(std::filesystem::path dataDirectory, CameraOpener camera = {},
                              PostureSampler::Timing timing = PostureSampler::Timing::system());
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    static constexpr double kWarmUp = 0.6;
    static constexpr double kInterval = 0.25;

private:
    MCPToolDefinition definition_;
    std::filesystem::path dataDirectory_;
    CameraOpener camera_;
    PostureSampler::Timing timing_;
};

}  // namespace yelto
