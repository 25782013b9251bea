#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/tool.h"

namespace yelto {

// photo_to_3d: a 3D model from photos around an object. No photogrammetry engine exists on this
// system, so after its arguments are read the call fails with the not-supported message.
class PhotoTo3DTool final : public MCPTool {
public:
    static constexpr std::string_view kUnsupported = "이 컴퓨터는 사진으로 3D 모델 만들기를 지원하지 않습니다.";

    PhotoTo3DTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    // Any other detail means "reduced", so its enum is no error.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The model's path: output when given, else the folder with one trailing "/" removed plus
    // ".usdz".
    static std::string outputPath(std::string_view folder, const std::optional<std::string>& output);

private:
    MCPToolDefinition definition_;
};

}  // namespace yelto
