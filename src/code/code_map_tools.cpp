#include "code/code_map_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/text_features.h"

namespace yelto {

namespace {

constexpr std::int64_t kSymbolLimit = 30;
constexpr std::size_t kShownSymbols = 4;

JSONValue strings(const std::vector<std::string>& items) {
    JSONValue::Array out;
    out.reserve(items.size());
    for (const std::string& s : items) out.emplace_back(s);
    return JSONValue(std::move(out));
}

JSONValue symbolJSON(const CodeSymbol& s) {
    return RecordBuilder().field("name", s.name).field("kind", s.kind).field("line", s.line).build();
}

JSONValue fileJSON(const CodeFile& f) {
    JSONValue::Array symbols;
    for (const CodeSymbol& s : f.symbols) symbols.push_back(symbolJSON(s));
    return RecordBuilder()
        .field("path", f.path)
        .field("modified", f.modified)
        .field("size", f.size)
        .field("lines", f.lines)
        .field("language", f.language)
        .field("symbols", JSONValue(std::move(symbols)))
        .build();
}

JSONValue hitJSON(const CodeHit& h) {
    return RecordBuilder()
        .field("path", h.path)
        .field("startLine", h.startLine)
        .field("endLine", h.endLine)
        .field("score", h.score)
        .field("symbols", strings(h.symbols))
        .field("line", h.line)
        .field("preview", h.preview)
        .build();
}

JSONValue statsJSON(const IndexStats& s) {
    return RecordBuilder()
        .field("root", s.root)
        .field("files", s.files)
        .field("chunks", s.chunks)
        .field("symbols", s.symbols)
        .field("updatedFiles", s.updatedFiles)
        .field("removedFiles", s.removedFiles)
        .field("embedder", s.embedder)
        .field("seconds", s.seconds)
        .build();
}

std::string hitBlock(const CodeHit& h) {
    std::string out = h.path + ":" + std::to_string(h.line) + " (" + std::to_string(h.startLine) + "-" +
                      std::to_string(h.endLine) + ", " + Output::decimal(h.score) + ")";
    if (!h.symbols.empty()) {
        out += " [";
        for (std::size_t i = 0; i < std::min(h.symbols.size(), kShownSymbols); ++i) {
            if (i) out += ", ";
            out += h.symbols[i];
        }
        out += "]";
    }
    return out + "\n    " + h.preview;
}

MCPToolResult jsonResult(JSONValue value) {
    std::string text = Output::json(value);
    return MCPToolResult::json(std::move(text), std::move(value));
}

}  // namespace

std::filesystem::path rootURL(const Args& args) {
    std::string written;
    if (const std::optional<std::string> root = args.path("root")) {
        written = *root;
    } else {
        std::error_code ec;
        written = std::filesystem::current_path(ec).string();
    }
    const std::filesystem::path root = CodeMap::standardizedPath(expandTilde(written));
    struct stat st {};
    if (written.empty() || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw YeltoError::notFound("폴더가 없습니다: " + written);
    return root;
}

CodeWhereTool::CodeWhereTool(std::shared_ptr<CodeMap> map)
    : definition_(ToolManifest::definition("code_where")), map_(std::move(map)) {}

MCPToolResult CodeWhereTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> query = args.string("query");
    if (!query) throw YeltoError::usage("query가 필요합니다.");
    const std::filesystem::path root = rootURL(args);
    const std::int64_t limit =
        std::max<std::int64_t>(args.integer("limit").value_or(ToolDefaults::codeWhere::kLimit), 1);

    const std::vector<CodeHit> hits = map_->find(*query, root, limit);
    if (args.wantsJSON()) {
        JSONValue::Array list;
        list.reserve(hits.size());
        for (const CodeHit& h : hits) list.push_back(hitJSON(h));
        JSONValue array(std::move(list));
        std::string text = Output::json(array);
        return MCPToolResult::json(std::move(text), JSONValue::object({{"hits", std::move(array)}}));
    }
    if (hits.empty()) return MCPToolResult::text("찾지 못했습니다.");
    std::string out;
    for (const CodeHit& h : hits) {
        if (!out.empty()) out += "\n";
        out += hitBlock(h);
    }
    return MCPToolResult::text(std::move(out));
}

CodeIndexTool::CodeIndexTool(std::shared_ptr<CodeMap> map)
    : definition_(ToolManifest::definition("code_index")), map_(std::move(map)) {}

MCPToolResult CodeIndexTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::filesystem::path root = rootURL(args);
    const IndexStats s = map_->update(root);
    if (args.wantsJSON()) return jsonResult(statsJSON(s));
    return MCPToolResult::text("파일 " + std::to_string(s.files) + " · 조각 " + std::to_string(s.chunks) +
                               " · 심볼 " + std::to_string(s.symbols) + " · 이번에 색인 " +
                               std::to_string(s.updatedFiles) + " · 지움 " + std::to_string(s.removedFiles) +
                               " · " + Output::decimal(s.seconds) + "초 · " + s.embedder);
}

CodeOutlineTool::CodeOutlineTool(std::shared_ptr<CodeMap> map)
    : definition_(ToolManifest::definition("code_outline")), map_(std::move(map)) {}

MCPToolResult CodeOutlineTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::filesystem::path root = rootURL(args);
    if (const std::optional<std::string> symbol = args.string("symbol")) {
        const std::vector<SymbolMatch> matches = map_->symbols(root, *symbol, kSymbolLimit);
        if (args.wantsJSON()) {
            JSONValue::Array list;
            for (const SymbolMatch& m : matches)
                list.push_back(RecordBuilder()
                                   .field("path", m.path)
                                   .field("name", m.symbol.name)
                                   .field("kind", m.symbol.kind)
                                   .field("line", m.symbol.line)
                                   .build());
            return MCPToolResult::json(Output::json(JSONValue(static_cast<std::int64_t>(matches.size()))),
                                       JSONValue::object({{"symbols", JSONValue(std::move(list))}}));
        }
        if (matches.empty()) return MCPToolResult::text("없습니다: " + *symbol);
        std::string out;
        for (const SymbolMatch& m : matches) {
            if (!out.empty()) out += "\n";
            out += m.path + ":" + std::to_string(m.symbol.line) + " " + m.symbol.kind + " " + m.symbol.name;
        }
        return MCPToolResult::text(std::move(out));
    }
    const std::optional<std::string> path = args.string("path");
    if (!path) throw YeltoError::usage("path 또는 symbol이 필요합니다.");
    const std::optional<CodeFile> file = map_->outline(root, *path);
    if (!file) throw YeltoError::notFound("색인에 없는 파일입니다: " + *path);
    if (args.wantsJSON()) return jsonResult(fileJSON(*file));
    std::string out = file->path + " (" + std::to_string(file->lines) + "줄, " + file->language + ")\n";
    for (std::size_t i = 0; i < file->symbols.size(); ++i) {
        if (i) out += "\n";
        const CodeSymbol& s = file->symbols[i];
        out += std::to_string(s.line) + "\t" + s.kind + "\t" + s.name;
    }
    return MCPToolResult::text(std::move(out));
}

namespace ZovoRedav {

ToolList codeMapTools(const DediZivaroz& engines) {
    std::shared_ptr<const Embedder> embedder = engines.embedder;
    if (!embedder) embedder = std::make_shared<const HashEmbedder>(256);
    auto map = std::make_shared<CodeMap>(std::move(embedder), engines.dataDirectory);
    return {std::make_shared<CodeWhereTool>(map), std::make_shared<CodeIndexTool>(map),
            std::make_shared<CodeOutlineTool>(map)};
}

}  // namespace ZovoRedav

}  // namespace yelto
