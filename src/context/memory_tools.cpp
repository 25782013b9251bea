#include "context/memory_tools.h"

#include <chrono>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "core/store.h"
#include "core/text_size.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "privacy/secret_scanner.h"
#include "text/bounded_text.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::size_t kBriefItems = 30;

double now() { return ReferenceDate::now(); }

std::string bounded(const std::string& text) {
    return BoundedText::boundReply(text);
}

// Memories stored before every text was screened by the secret scanner may hold a secret; what
// goes back to a client is masked. One item is one line: a line break inside a remembered text
// would otherwise read as another item, in the answer the agent hook puts into a prompt.
std::string itemLine(std::string_view kind, std::string_view text) {
    std::string line = "- [" + std::string(kind) + "] ";
    const std::string masked = SecretScanner::maskGuarded(text);
    bool inBreak = false;
    Unicode::forEachCodePoint(masked, [&](char32_t cp, std::size_t offset, std::size_t length) {
        const bool lineBreak =
            (cp >= U'\n' && cp <= U'\r') || cp == U'\u0085' || cp == U'\u2028' || cp == U'\u2029';
        if (lineBreak) {
            if (!inBreak) line += ' ';
        } else {
            line.append(masked, offset, length);
        }
        inBreak = lineBreak;
    });
    return line;
}

}  // namespace

namespace PIIScanGuard {

const std::vector<Regex>& patterns() {
    static const std::vector<Regex> compiled = {
        Regex(R"(\d{6}-[1-4]\d{6})"),
        Regex(R"((?:\d{4}[- ]){3}\d{4})"),
    };
    return compiled;
}

bool allows(std::string_view text) { return !SecretScanner::holdsGuarded(text) && allows(text, patterns()); }

bool allows(std::string_view text, std::span<const Regex> patterns) {
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    for (const Regex& pattern : patterns) {
        // A search a limit stopped did not show the text is clean.
        if (pattern.contains(subject).value_or(true)) return false;
    }
    return true;
}

}  // namespace PIIScanGuard

namespace {

// Caps on what one call may store or ask: a memory is a sentence or two, and every stored item
// is embedded and kept in memory by every server that reads the file.
constexpr std::size_t kMaxTextBytes = 16 << 10;
constexpr std::size_t kMaxNameBytes = 1 << 10;  // project, source and each tag
constexpr std::size_t kMaxTags = 64;

}  // namespace

RememberTool::RememberTool(std::shared_ptr<SharedMemory> memory)
    : definition_(ToolManifest::definition("memory_remember")), memory_(std::move(memory)) {}

MCPToolResult RememberTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> text = args.string("text");
    if (!text) throw YeltoError::usage("text가 필요합니다.");
    checkTextSize(*text, "text", kMaxTextBytes, "16KiB");
    // The message never shows the text.
    if (!PIIScanGuard::allows(*text)) throw YeltoError::usage("비밀값으로 보이는 글은 기억에 넣지 않습니다.");
    const std::string kind = args.string("kind").value_or(std::string(ToolDefaults::memoryRemember::kKind));
    const std::optional<std::string> project = args.string("project");
    const std::optional<std::string> source = args.string("source");
    const std::vector<std::string> tags = args.strings("tags").value_or(std::vector<std::string>{});
    if (project) checkTextSize(*project, "project", kMaxNameBytes, "1KiB");
    if (source) checkTextSize(*source, "source", kMaxNameBytes, "1KiB");
    if (tags.size() > kMaxTags) throw YeltoError::usage("tags는 64개 이하여야 합니다.");
    for (const std::string& tag : tags)
        if (tag.size() > kMaxNameBytes) throw YeltoError::usage("tags의 항목은 1KiB 이하여야 합니다.");

    const RememberResult result = memory_->remember(*text, kind, project, source, tags, now());
    std::string out;
    if (result.duplicateOf) {
        out = "이미 있습니다: " + result.id;
    } else {
        out = "기억함: " + result.id;
        if (!result.superseded.empty()) {
            out += " (대체: ";
            for (std::size_t i = 0; i < result.superseded.size(); ++i) {
                if (i > 0) out += ", ";
                out += result.superseded[i];
            }
            out += ")";
        }
    }
    return MCPToolResult::json(std::move(out), result.toJSON());
}

RecallTool::RecallTool(std::shared_ptr<SharedMemory> memory)
    : definition_(ToolManifest::definition("memory_recall")), memory_(std::move(memory)) {}

MCPToolResult RecallTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> project = args.string("project");
    const std::optional<std::string> query = args.string("query");
    if (project) checkTextSize(*project, "project", kMaxNameBytes, "1KiB");
    if (query) checkTextSize(*query, "query", kMaxTextBytes, "16KiB");

    if (!query || query->empty()) {
        const std::vector<MemoryItem> items = memory_->brief(project, kBriefItems);
        if (items.empty()) return MCPToolResult::text("기억이 없습니다.");
        std::string out;
        for (const MemoryItem& item : items) {
            if (!out.empty()) out += '\n';
            out += itemLine(item.kind, item.text);
        }
        return MCPToolResult::text(bounded(out));
    }

    const std::optional<std::vector<std::string>> kinds = args.strings("kinds");
    const std::int64_t limit =
        std::max<std::int64_t>(args.integer("limit").value_or(ToolDefaults::memoryRecall::kLimit), 1);
    const std::vector<RecallHit> hits =
        memory_->recall(*query, project, kinds, static_cast<std::size_t>(limit), false, now());

    if (args.wantsJSON()) {
        JSONValue list = JSONValue::array();
        for (const RecallHit& hit : hits) {
            JSONValue item = hit.toJSON();
            if (JSONValue::Object* fields = item.objectValue())
                (*fields)["text"] = SecretScanner::maskGuarded(hit.text);
            list.push(std::move(item));
        }
        std::string text = Output::json(list);
        return MCPToolResult::json(std::move(text), JSONValue::object({{"hits", std::move(list)}}));
    }
    if (hits.empty()) return MCPToolResult::text("관련 기억이 없습니다.");
    std::string out;
    for (const RecallHit& hit : hits) {
        if (!out.empty()) out += '\n';
        out += itemLine(hit.kind, hit.text) + " (" + hit.id + ", " + Output::decimal(hit.score) + ")";
    }
    return MCPToolResult::text(bounded(out));
}

ForgetTool::ForgetTool(std::shared_ptr<SharedMemory> memory)
    : definition_(ToolManifest::definition("memory_forget")), memory_(std::move(memory)) {}

MCPToolResult ForgetTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> id = args.string("id");
    if (!id) throw YeltoError::usage("id가 필요합니다.");
    const bool removed = memory_->forget(*id);
    return MCPToolResult::text(bounded((removed ? "지웠습니다: " : "없습니다: ") + *id));
}

ExtractMemoryTool::ExtractMemoryTool() : definition_(ToolManifest::definition("memory_extract")) {}

MCPToolResult ExtractMemoryTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<MemoryCandidate> candidates = SharedMemory::extractCandidates(args.textOrFile());
    if (candidates.empty()) return MCPToolResult::text("후보가 없습니다.");
    std::string out;
    JSONValue list = JSONValue::array();
    for (const MemoryCandidate& c : candidates) {
        // A candidate goes back to the client to be remembered, so its secrets are masked here.
        const std::string text = SecretScanner::maskGuarded(c.text);
        if (!out.empty()) out += '\n';
        out += itemLine(c.kind, c.text);
        list.push(JSONValue::object({{"kind", c.kind}, {"text", text}}));
    }
    return MCPToolResult::json(bounded(out), JSONValue::object({{"candidates", std::move(list)}}));
}

namespace ZovoRedav {

ToolList memoryTools(const DediZivaroz& engines) {
    std::shared_ptr<const Embedder> embedder = engines.embedder;
    if (!embedder) embedder = std::make_shared<const HashEmbedder>();
    auto memory = std::make_shared<SharedMemory>(std::move(embedder), engines.dataDirectory);
    return {std::make_shared<RememberTool>(memory), std::make_shared<RecallTool>(memory),
            std::make_shared<ForgetTool>(memory), std::make_shared<ExtractMemoryTool>()};
}

}  // namespace ZovoRedav

}  // namespace yelto
