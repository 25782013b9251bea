#include "documents/korean_style_tool.h"

#include <algorithm>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "documents/doc_compare_tool.h"
#include "documents/korean_style.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"

namespace yelto {

namespace {

// The JSON answer keeps the first 5000 issues, which the bounded text answer never reaches.
constexpr std::size_t kMaxJSONIssues = 5000;

}  // namespace

KoreanStyleTool::KoreanStyleTool(std::shared_ptr<const StyleRewriter> rewriter)
    : definition_(ToolManifest::definition("ko_proofread")), rewriter_(std::move(rewriter)) {}

MCPToolResult KoreanStyleTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::string text = args.textOrFile();
    checkDocumentSize(text, "text");
    const std::optional<bool> autofix = args.boolean("autofix");
    const std::optional<std::int64_t> maxSentence = args.integer("max_sentence");
    const std::optional<std::int64_t> maxClauses = args.integer("max_clauses");
    const std::optional<bool> preferActive = args.boolean("prefer_active");

    StyleOptions options;
    if (const auto it = arguments.find("glossary"); it != arguments.end())
        if (const JSONValue::Object* members = it->second.objectValue())
            for (const auto& [term, preferred] : *members)
                if (const std::string* s = preferred.stringValue()) options.glossary.emplace(term, *s);
    options.maxSentenceChars =
        std::max<std::int64_t>(maxSentence.value_or(ToolDefaults::koProofread::kMaxSentence), 20);
    options.maxClauses =
        std::max<std::int64_t>(maxClauses.value_or(ToolDefaults::koProofread::kMaxClauses), 1);
    options.preferActive = preferActive.value_or(ToolDefaults::koProofread::kPreferActive);
    options.autofix = autofix.value_or(ToolDefaults::koProofread::kAutofix);

    StyleReport report = KoreanStyle::check(text, options);

    std::string note;
    if (args.boolean("rewrite").value_or(ToolDefaults::koProofread::kRewrite)) {
        if (rewriter_) {
            std::vector<std::string> messages;
            for (const StyleIssue& issue : report.issues)
                if (!issue.fixed) messages.push_back(issue.message);
            std::sort(messages.begin(), messages.end());
            messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
            report.text = rewriter_->rewrite(report.text, messages);
            note = "\n(온디바이스 모델로 다시 씀)";
        } else {
            note = "\n(다시 쓰기는 온디바이스 모델이 있어야 합니다)";
        }
    }

    report.text = BoundedText::boundReply(report.text);
    if (args.wantsJSON()) {
        const bool truncated = report.issues.size() > kMaxJSONIssues;
        if (truncated) report.issues.resize(kMaxJSONIssues);
        JSONValue value = KoreanStyle::toJSON(report);
        if (truncated) value["truncated"] = true;
        std::string json = encoded(value);
        JSONValue structured = *parseJSON(json);
        return MCPToolResult::json(std::move(json), std::move(structured));
    }
    return MCPToolResult::text(KoreanStyle::render(report, true, 40) + note);
}

}  // namespace yelto
