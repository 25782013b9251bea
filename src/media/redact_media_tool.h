#pragma once

#include <filesystem>
#include <memory>

#include "core/model.h"
#include "core/tool.h"
#include "media/image_redactor.h"

namespace yelto {

// redact_media: a screenshot or a screen recording with what the secret spotter finds in its
// text, and faces, covered, saved as a new PNG or QuickTime movie.
class RedactMediaTool final : public MCPTool {
public:
    explicit RedactMediaTool(std::shared_ptr<const GPUBackend> backend, ImageRedactor::Engines engines = {});
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // Whether the extension, lower-cased, is "mov", "mp4" or "m4v".
    static bool isVideo(const std::filesystem::path& path);
    // Beside the input without its extension: NAME.redacted.mov for a video, .png for a picture.
    static std::filesystem::path defaultOutput(const std::filesystem::path& input, bool video);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    ImageRedactor::Engines engines_;
};

}  // namespace yelto
