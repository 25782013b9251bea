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
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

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

std::string quoted(const DocConflicts::Fact& f) {
    return f.document + " " + std::to_string(f.line) + "행 “" + f.sentence + "”";
}

}  // namespace

DocConflictsTool::DocConflictsTool() : definition_(ToolManifest::definition("doc_conflicts")) {}

MCPToolResult DocConflictsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const double tolerance = args.number("tolerance").value_or(0);
    if (!(tolerance >= 0) || !std::isfinite(tolerance)) throw YeltoError::usage("허용 오차는 0 이상이어야 합니다.");

    std::vector<DocConflicts::Document> documents;
    if (const auto it = arguments.find("documents"); it != arguments.end()) {
        const JSONValue::Array* items = it->second.arrayValue();
        if (!items) throw YeltoError::usage("documents는 배열이어야 합니다.");
        for (const JSONValue& item : *items) documents.push_back(documentItem(item));
    }
    for (const std::string& path : args.paths("files").value_or(std::vector<std::string>{})) {
        std::string text = Args(JSONValue::Object{{"path", JSONValue(path)}}).textOrFile();
        checkDocumentSize(text, path);
        documents.push_back({path, std::move(text)});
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
    const DocConflicts::Report report = DocConflicts::audit(std::move(mentions), documents.size() == 1, tolerance);

    JSONValue structured = DocConflicts::toJSON(report);
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else {
        text = "충돌 의심 " + std::to_string(report.conflicts.size()) + "건";
        for (const DocConflicts::Conflict& c : report.conflicts)
            text += "\n" + quoted(c.first) + " ↔ " + quoted(c.second) + " (" +
                    std::to_string(static_cast<long long>(std::round(c.confidence * 100))) + "%)";
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
