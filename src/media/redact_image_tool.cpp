#include "media/redact_image_tool.h"

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "core/output_file.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/image_redactor.h"
#include "privacy/redactor.h"

namespace yelto {

RedactImageTool::RedactImageTool(std::shared_ptr<const NameDetector> names)
    : definition_(ToolManifest::definition("redact_image")), names_(std::move(names)) {}

MCPToolResult RedactImageTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    ImageRedactor::Request request;
    const std::optional<std::string> path = args.path("path");
    if (!path) throw YeltoError::usage("path가 필요합니다.");
    request.path = *path;
    request.output = args.path("output");
    if (std::optional<std::vector<std::string>> kinds = args.strings("kinds")) {
        // Faces and codes are the picture's own kinds; every other word must be one the text
        // planner knows, or a typo would cover nothing and say so as success.
        std::vector<std::string> textKinds;
        for (const std::string& kind : *kinds)
            if (kind != "face" && kind != "code") textKinds.push_back(kind);
        request.kinds = Redactor::kindSet(textKinds);
        for (const std::string& kind : *kinds)
            if (kind == "face" || kind == "code") request.kinds->insert(kind);
    }
    request.names = args.strings("names").value_or(std::vector<std::string>{});
    request.faces = args.boolean("faces").value_or(ToolDefaults::redactImage::kFaces);
    request.codes = args.boolean("codes").value_or(ToolDefaults::redactImage::kCodes);
    request.overwrite = overwriteAllowed(args, ToolDefaults::redactImage::kOverwrite);

    ImageRedactor::Engines engines;
    engines.names = names_;
    const ImageRedactor::Result result = ImageRedactor::redact(request, engines);

    if (args.wantsJSON()) {
        JSONValue json = result.toJSON();
        std::string text = Output::json(json);
        return MCPToolResult::json(std::move(text), std::move(json));
    }
    std::string text = "가린 곳 " + std::to_string(result.boxes) + "개";
    if (!result.kinds.empty()) {
        text += " (";
        bool first = true;
        for (const auto& [kind, count] : result.kinds) {
            if (!first) text += ", ";
            first = false;
            text += kind + " " + std::to_string(count);
        }
        text += ")";
    }
    text += "\n저장: " + result.output;
    return MCPToolResult::text(std::move(text));
}

}  // namespace yelto
