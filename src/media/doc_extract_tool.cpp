#include "media/doc_extract_tool.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_pages.h"
#include "readers/doc_extract.h"

namespace yelto {

namespace {

// Removes the call's page folder however the call ends: nothing reads the renders later.
class PageFolderGuard {
public:
    std::optional<std::filesystem::path> folder;

    PageFolderGuard() = default;
    PageFolderGuard(const PageFolderGuard&) = delete;
    PageFolderGuard& operator=(const PageFolderGuard&) = delete;
    ~PageFolderGuard() {
        if (!folder) return;
        std::error_code error;
        std::filesystem::remove_all(*folder, error);
    }
};

}  // namespace

DocExtractTool::DocExtractTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("doc_extract")), backend_(std::move(backend)) {}

MCPToolResult DocExtractTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<std::string> paths = args.paths("paths").value_or(std::vector<std::string>{});
    const std::int64_t maxPages = args.integer("max_pages").value_or(ToolDefaults::docExtract::kMaxPages);

    PageFolderGuard guard;
    std::vector<DocExtract::Page> pages = Media::pages(paths, maxPages, kDPI, guard.folder);
    if (pages.empty()) throw YeltoError::usage("읽을 쪽이 없습니다.");
    if (!args.boolean("use_image").value_or(ToolDefaults::docExtract::kUseImage))
        for (DocExtract::Page& page : pages) page.imagePath.reset();

    const auto found = arguments.find("schema");
    const JSONValue& schema = found != arguments.end() ? found->second : DocExtract::invoiceSchema();
    const std::int64_t parallel = args.integer("parallel").value_or(ToolDefaults::docExtract::kParallel);
    const std::vector<DocExtract::PageResult> results = DocExtract::run(pages, schema, parallel, *backend_);

    JSONValue::Array list;
    list.reserve(results.size());
    for (const DocExtract::PageResult& result : results) list.push_back(result.json());
    JSONValue structured(std::move(list));
    std::string text = args.string("to") == "csv" ? DocExtract::csv(results) : Output::json(structured);

    // Structured content is an object; the list goes under a name of its own.
    structured = JSONValue::object({{"results", std::move(structured)}});
    const std::optional<std::string> output = args.path("output");
    if (!output) return MCPToolResult::json(std::move(text), std::move(structured));
    AtomicWriteOptions options;
    options.userMode = true;
    writeFileAtomically(expandTilde(*output), text, options);
    std::size_t flagged = 0;
    for (const DocExtract::PageResult& result : results)
        if (!result.checks.empty()) ++flagged;
    return MCPToolResult::json(std::to_string(results.size()) + "쪽을 " + *output + "에 저장했습니다. 검산 문제 " +
                                   std::to_string(flagged) + "쪽.",
                               std::move(structured));
}

}  // namespace yelto
