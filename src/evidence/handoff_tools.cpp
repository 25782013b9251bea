#include "evidence/handoff_tools.h"

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "evidence/handoff.h"
#include "evidence/text_file.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "tool_kit/mask.h"

namespace yelto {

HandoffSaveTool::HandoffSaveTool(std::shared_ptr<const GPUBackend> backend,
                                 std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("handoff_save")),
      backend_(std::move(backend)),
      dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult HandoffSaveTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto project = args.string("project");
    if (!project) throw YeltoError::usage("project가 필요합니다.");
    std::string text = args.string("transcript").value_or("");
    if (text.empty())
        if (const auto path = args.path("path")) text = EvidenceFiles::readText(*path);
    if (text.empty()) throw YeltoError::usage("transcript나 path가 필요합니다.");
    // Secrets become their labels before the model or the note file sees the record.
    const std::string masked = Mask::secrets(text).text;
    std::string().swap(text);
    const Handoff::Note note = Handoff::extract(masked, args.string("ai"), *backend_);
    Handoff::save(note, *project, dataDirectory_);
    JSONValue structured = note.json();
    std::string reply = args.wantsJSON() ? Output::json(structured)
                                         : "저장: 결정 " + std::to_string(note.decisions.size()) +
                                               " · 파일 " + std::to_string(note.changedFiles.size()) +
                                               " · 남은 일 " + std::to_string(note.openTasks.size()) +
                                               " · 주의 " + std::to_string(note.gotchas.size()) + " · 명령 " +
                                               std::to_string(note.commands.size());
    return MCPToolResult::json(std::move(reply), std::move(structured));
}

HandoffGetTool::HandoffGetTool(std::filesystem::path dataDirectory)
    : definition_(ToolManifest::definition("handoff_get")), dataDirectory_(std::move(dataDirectory)) {}

MCPToolResult HandoffGetTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto project = args.string("project");
    if (!project) throw YeltoError::usage("project가 필요합니다.");
    const std::int64_t budget = args.integer("budget").value_or(ToolDefaults::handoffGet::kBudget);
    return MCPToolResult::text(Handoff::sheet(*project, dataDirectory_, budget));
}

}  // namespace yelto
