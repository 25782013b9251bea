#include "guard/log_tools.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr std::int64_t kTextLimit = 20;

}  // namespace

LogSenseTool::LogSenseTool(std::string_view name, std::shared_ptr<ErrorBook> book)
    : definition_(ToolManifest::definition(name)), book_(std::move(book)) {}

MCPToolResult LogSenseTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::int64_t maxTemplates =
        args.integer("max_templates").value_or(ToolDefaults::logDigest::kMaxTemplates);
    // A file is read in pieces, so a large log is never held whole.
    const std::unique_ptr<StreamedFile> file = args.textFile();
    LogDigest digest;
    try {
        digest = file ? LogSense::analyzeFile(*file, maxTemplates, {})
                      : LogSense::analyze(args.textOrFile(), maxTemplates, {});
    } catch (const FileReadError& error) {
        throw YeltoError::failed(error.what());
    }

    if (!book_) {
        if (args.wantsJSON()) {
            JSONValue list = JSONValue::array();
            for (const ErrorFingerprint& e : digest.errors) list.push(e.toJSON());
            return MCPToolResult::text(Output::json(list));
        }
        if (digest.errors.empty()) return MCPToolResult::text("오류 없음");
        std::string out;
        for (std::size_t i = 0; i < std::min<std::size_t>(digest.errors.size(), kTextLimit); ++i) {
            if (i > 0) out += '\n';
            out += LogSense::errorText(digest.errors[i]);
        }
        return MCPToolResult::text(std::move(out));
    }

    if (args.boolean("remember").value_or(ToolDefaults::logDigest::kRemember)) {
        const auto known = book_->remember(digest.errors, ErrorBook::now());
        std::vector<std::string> fresh;
        for (std::string& id : digest.newErrors)
            (known.contains(id) ? digest.knownErrors : fresh).push_back(std::move(id));
        digest.newErrors = std::move(fresh);
        // Both lists keep the order of the errors.
        std::vector<std::string> ordered;
        for (const ErrorFingerprint& e : digest.errors)
            if (known.contains(e.id)) ordered.push_back(e.id);
        digest.knownErrors = std::move(ordered);
    }
    if (args.wantsJSON()) return MCPToolResult::text(Output::json(digest.toJSON()));
    return MCPToolResult::text(LogSense::render(digest, kTextLimit));
}

ToolList logTools(const std::filesystem::path& dataDirectory) {
    return {std::make_shared<LogSenseTool>("log_digest", std::make_shared<ErrorBook>(dataDirectory)),
            std::make_shared<LogSenseTool>("error_fingerprint", nullptr)};
}

}  // namespace yelto
