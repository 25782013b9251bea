#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/model.h"
#include "core/tool.h"
#include "speech/transcription.h"

namespace yelto {

// video_index: a video's distinct screens and speech cut into scenes, stored as the moments of
// its index file under the data directory, captioned and embedded by the model server.
class VideoIndexTool final : public MCPTool {
public:
    static constexpr int kMaxFrames = 400;
    static constexpr int kThreshold = 24;
    static constexpr double kMaxSceneSeconds = 90;
    static constexpr std::int64_t kCaptionLimit = 10000;

    VideoIndexTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const SpeechEngine> speech,
                   std::filesystem::path dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    struct Built {
        std::int64_t scenes = 0;
        std::int64_t captioned = 0;
    };
    // Rebuilds the index of the video from scratch. Two builds of one path (in any process) run
    // one after the other, under a lock file beside the index file.
    Built build(std::string_view path, std::string_view language, double every, bool captions) const;

    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::shared_ptr<const SpeechEngine> speech_;
    std::filesystem::path dataDirectory_;
};

}  // namespace yelto
