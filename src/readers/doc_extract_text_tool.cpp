#include "readers/doc_extract_text_tool.h"

#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "readers/doc_extract.h"

namespace yelto {

DocExtractTextTool::DocExtractTextTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("doc_extract_text")), backend_(std::move(backend)) {}

MCPToolResult DocExtractTextTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto texts = args.strings("texts");
    if (!texts || texts->empty()) throw YeltoError::usage("texts가 필요합니다.");
    std::vector<DocExtract::Page> pages;
    pages.reserve(texts->size());
    for (std::size_t i = 0; i < texts->size(); ++i)
        pages.push_back({"문서" + std::to_string(i + 1), std::nullopt, (*texts)[i]});
    auto found = arguments.find("schema");
    const JSONValue& schema = found != arguments.end() ? found->second : DocExtract::invoiceSchema();
    const std::int64_t parallel = args.integer("parallel").value_or(ToolDefaults::docExtractText::kParallel);
    const auto results = DocExtract::run(pages, schema, parallel, *backend_);
    JSONValue::Array list;
    list.reserve(results.size());
    for (const auto& r : results) list.push_back(r.json());
    JSONValue structured(std::move(list));
    const auto to = args.string("to");
    std::string text = to == "csv" ? DocExtract::csv(results) : Output::json(structured);
    // Structured content is an object; the list goes under a name of its own.
    return MCPToolResult::json(std::move(text), JSONValue::object({{"results", std::move(structured)}}));
}

}  // namespace yelto
