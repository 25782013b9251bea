#include "documents/doc_compare_tool.h"

#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "documents/doc_compare.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"
#include "text/text_features.h"

namespace yelto {

namespace {

std::string version(const Args& args, std::string_view textKey, std::string_view pathKey) {
    if (std::optional<std::string> text = args.string(textKey)) {
        checkDocumentSize(*text, textKey);
        return std::move(*text);
    }
    if (std::optional<std::string> path = args.path(pathKey)) {
        std::string text = Args(JSONValue::Object{{"path", JSONValue(*path)}}).textOrFile();
        checkDocumentSize(text, *path);
        return text;
    }
    throw YeltoError::usage(std::string(textKey) + " 또는 " + Particle::attach(pathKey, "가 필요합니다."));
}

}  // namespace

void checkDocumentSize(std::string_view text, std::string_view what) {
    if (text.size() > kMaxDocumentBytes)
        throw YeltoError::usage("문서가 너무 큽니다 (16MiB 초과): " + std::string(what));
}

DocCompareTool::DocCompareTool(std::shared_ptr<const Embedder> embedder)
    : definition_(ToolManifest::definition("doc_compare")),
      embedder_(embedder ? std::move(embedder) : std::make_shared<const HashEmbedder>(256)) {}

MCPToolResult DocCompareTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string before = version(args, "before", "before_path");
    const std::string after = version(args, "after", "after_path");
    const DocCompareReport report = DocCompare::compare(before, after, *embedder_);
    if (args.wantsJSON()) {
        JSONValue structured = DocCompare::toJSON(report);
        std::string text = encoded(structured);
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    const std::int64_t limit =
        std::max<std::int64_t>(args.integer("limit").value_or(ToolDefaults::docCompare::kLimit), 1);
    // Details quote whole words, which a text without spaces makes as long as itself.
    return MCPToolResult::text(BoundedText::boundReply(DocCompare::render(report, static_cast<std::size_t>(limit))));
}

}  // namespace yelto
