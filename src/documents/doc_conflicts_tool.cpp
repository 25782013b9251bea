#include "documents/doc_conflicts_tool.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "documents/doc_compare_tool.h"
#include "documents/doc_conflicts.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/bounded_text.h"

namespace yelto {

namespace {

// A quoted sentence is cut in its middle past 2 KiB (a text without sentence ends is one
// sentence), and the text answer is bounded like every tool's.
constexpr std::size_t kMaxSentenceBytes = std::size_t{2} << 10;

void cutSentences(DocConflicts::Report& report) {
    const auto cut = [](DocConflicts::Fact& f) {
        f.sentence = BoundedText::cutLine(f.sentence, kMaxSentenceBytes);
    };
    for (DocConflicts::Fact& f : report.facts) cut(f);
    for (DocConflicts::Conflict& c : report.conflicts) {
        cut(c.first);
        cut(c.second);
        for (DocConflicts::Fact& f : c.others) cut(f);
    }
}

DocConflicts::Document documentItem(const JSONValue& item) {
    static const JSONValue::Object kEmpty;
    const JSONValue::Object& members = item.objectValue() ? *item.objectValue() : kEmpty;
    const Args args(members);
    std::optional<std::string> name = args.string("name");
    if (!name) name = args.string("path");
    if (!name) throw YeltoError::usage("문서 이름이 필요합니다.");
    std::string text = args.textOrFile();
    checkDocumentSize(text, *name);
    return {std::move(*name), std::move(text)};
}

constexpr std::size_t kMaxDocuments = 100;
constexpr std::size_t kMaxTotalBytes = std::size_t{32} << 20;

std::string quoted(const DocConflicts::Fact& f) {
    return f.document + " " + std::to_string(f.line) + "행 “" + f.sentence + "”";
}

}  // namespace

DocConflictsTool::DocConflictsTool() : definition_(ToolManifest::definition("doc_conflicts")) {}

MCPToolResult DocConflictsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const double tolerance = args.number("tolerance").value_or(ToolDefaults::docConflicts::kTolerance);
    if (!(tolerance >= 0) || !std::isfinite(tolerance)) throw YeltoError::usage("허용 오차는 0 이상이어야 합니다.");

    std::vector<DocConflicts::Document> documents;
    const JSONValue::Array* items = nullptr;
    if (const auto it = arguments.find("documents"); it != arguments.end()) {
        items = it->second.arrayValue();
        if (!items) throw YeltoError::usage("documents는 배열이어야 합니다.");
    }
    // One call names a bounded number of documents and reads a bounded total: a short request
    // naming one file a thousand times would otherwise read and compare it a thousand times.
    const auto checkCount = [](std::size_t count) {
        if (count > kMaxDocuments)
            throw YeltoError::usage("문서가 너무 많습니다: 한 번에 " + std::to_string(kMaxDocuments) + "개까지 대조합니다.");
    };
    checkCount(items ? items->size() : 0);
    std::size_t totalBytes = 0;
    const auto count = [&](const DocConflicts::Document& document) {
        totalBytes += document.text.size();
        if (totalBytes > kMaxTotalBytes)
            throw YeltoError::usage("문서가 모두 합쳐 너무 큽니다: 한 번에 32MiB까지 대조합니다.");
    };
    if (items)
        for (const JSONValue& item : *items) {
            documents.push_back(documentItem(item));
            count(documents.back());
        }
    const std::vector<std::string> files = args.paths("files").value_or(std::vector<std::string>{});
    checkCount(documents.size() + files.size());
    for (const std::string& path : files) {
        std::string text = Args(JSONValue::Object{{"path", JSONValue(path)}}).textOrFile();
        checkDocumentSize(text, path);
        documents.push_back({path, std::move(text)});
        count(documents.back());
    }
    if (documents.empty()) throw YeltoError::usage("문서 또는 파일이 필요합니다.");

    std::vector<DocConflicts::Mention> mentions;
    for (const DocConflicts::Document& d : documents) {
        std::vector<DocConflicts::Mention> read = DocConflicts::extractMentions(d);
        if (mentions.size() + read.size() > DocConflicts::kMaxFacts)
            throw YeltoError::usage("사실이 너무 많습니다: 한 번에 " + std::to_string(DocConflicts::kMaxFacts) +
                                    "개까지 대조합니다.");
        std::move(read.begin(), read.end(), std::back_inserter(mentions));
    }
    DocConflicts::Report report = DocConflicts::audit(std::move(mentions), documents.size() == 1, tolerance);
    cutSentences(report);

    JSONValue structured = DocConflicts::toJSON(report);
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else {
        text = "충돌 의심 " + std::to_string(report.conflicts.size()) + "건";
        for (const DocConflicts::Conflict& c : report.conflicts) {
            text += "\n" + quoted(c.first) + " ↔ " + quoted(c.second);
            for (const DocConflicts::Fact& f : c.others) text += " ↔ " + quoted(f);
            if (!c.note.empty()) text += ": " + c.note;
            text += " (" + std::to_string(static_cast<long long>(std::round(c.confidence * 100))) + "%)";
        }
        text = BoundedText::boundReply(text);
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
