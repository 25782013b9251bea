#include "media/sketch_image_tool.h"

#include "core/args.h"
#include "core/error.h"
#include "manifest/tool_manifest.h"
#include "media/sketch_reader.h"
#include "productivity/sketch_diagram.h"

namespace yelto {

SketchImageTool::SketchImageTool() : definition_(ToolManifest::definition("sketch_image")) {}

MCPToolResult SketchImageTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    const SketchDiagram diagram = SketchToDiagram::build(SketchReader::read(*path));
    return SketchDiagramTool::result(diagram, args.wantsJSON());
}

}  // namespace yelto
