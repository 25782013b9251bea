#include "media/photo_to_3d_tool.h"

#include "core/args.h"
#include "core/error.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

PhotoTo3DTool::PhotoTo3DTool() : definition_(ToolManifest::definition("photo_to_3d")) {}

std::string PhotoTo3DTool::outputPath(std::string_view folder, const std::optional<std::string>& output) {
    if (output) return *output;
    if (folder.ends_with('/')) folder.remove_suffix(1);
    return std::string(folder) + ".usdz";
}

MCPToolResult PhotoTo3DTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> folder = args.path("folder");
    if (!folder) throw YeltoError::usage("folder가 필요합니다.");
    const std::string output = outputPath(*folder, args.path("output"));
    const std::string detail = args.string("detail").value_or(std::string(ToolDefaults::photoTo3d::kDetail));
    (void)output;
    (void)detail;
    // The arguments are read, so a wrong one is reported first; then the missing engine is.
    throw YeltoError::failed(std::string(kUnsupported));
}

}  // namespace yelto
