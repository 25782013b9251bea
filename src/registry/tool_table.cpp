#include "registry/tool_table.h"

#include "eye/eye_tools.h"
#include "eye/screen_eye_source.h"
#include "gpu/http_gpu_backend.h"
#include "model/gpu_tools.h"
#include "model/on_device_model.h"
#include "model/summarize_tool.h"
#include "model/summarizer.h"
#include "platform/eye_source_linux.h"
#include "privacy/pseudonym_tools.h"
#include "privacy/redact_plan_tool.h"
#include "privacy/scope_check_tool.h"
#include "registry/judged_tools.h"
#include "scam/scam_check_tool.h"
#include "tools/compress_tool.h"
#include "tools/ocr_tools.h"
#include "tools/repair_json_tool.h"
#include "tools/screen_tools.h"

namespace yelto {

namespace {

std::shared_ptr<const LocalServerModel> localModel(const ToolContext& c) {
    return LocalServerModel::standard(c.engines.dataDirectory, c.environment);
}

ToolList compressTool(const ToolContext& c) {
    return {std::make_shared<CompressTool>(summarizerFor(localModel(c)))};
}

ToolList ocrScreenTool(const ToolContext&) { return {std::make_shared<OCRScreenTool>()}; }

ToolList screenStateTool(const ToolContext&) { return {std::make_shared<ScreenStateTool>()}; }

ToolList listWindowsTool(const ToolContext&) { return {std::make_shared<ListWindowsTool>()}; }

ToolList ocrImageTool(const ToolContext&) { return {std::make_shared<OCRImageTool>()}; }

ToolList ocrClipboardTool(const ToolContext&) { return {std::make_shared<OCRClipboardTool>()}; }

ToolList deviceInfoTool(const ToolContext& c) {
    auto model = localModel(c);
    return {std::make_shared<DeviceInfoTool>([model]() -> std::optional<std::string> {
        if (Summarizer::isAvailable(*model)) return std::nullopt;
        return Summarizer::unavailableReason(*model);
    })};
}

// pseudonymize and restore share one new vault.
ToolList pseudonymTools(const ToolContext& c) { return yelto::pseudonymTools(c.engines.names); }

ToolList scopeCheckTool(const ToolContext& c) {
    return {std::make_shared<ScopeCheckTool>(c.engines.embedder)};
}

ToolList redactPlanTool(const ToolContext& c) { return {std::make_shared<RedactPlanTool>(c.engines.names)}; }

// eye_look and eye_find share one eye memory.
ToolList localEyeTools(const ToolContext& c) {
    return ZovoRedav::eyeTools(std::make_shared<const ScreenEyeSource>(LinuxEyeSource::screen()),
                               c.engines.embedder);
}

ToolList scamCheckTool(const ToolContext&) { return {std::make_shared<ScamCheckTool>()}; }

ToolList summarizeTool(const ToolContext& c) { return {std::make_shared<SummarizeTool>(localModel(c))}; }

ToolList gpuModeTool(const ToolContext& c) {
    return {std::make_shared<GPUModeTool>(c.engines.dataDirectory)};
}

ToolList largeModelTools(const ToolContext& c) {
    return GPUTools::largeModelTools(c.backend, c.engines, c.engines.tiler);
}

ToolList repairJSONTool(const ToolContext&) { return {std::make_shared<RepairJSONTool>()}; }

std::vector<ToolRow> standardRows() {
    using enum ToolBlock;
    constexpr auto onDeviceModel = ToolRequirement::onDeviceModel;
    return {
        {builtIn, {"ocr_screen"}, ocrScreenTool},
        {builtIn, {"ocr_image"}, ocrImageTool},
        {builtIn, {"ocr_clipboard"}, ocrClipboardTool},
        {builtIn, {"screen_state"}, screenStateTool},
        {builtIn, {"list_windows"}, listWindowsTool},
        {builtIn, {"compress"}, compressTool},
        {builtIn, {"summarize"}, summarizeTool},
        {builtIn, {"device_info"}, deviceInfoTool},

        {portable, {"pseudonymize", "restore"}, pseudonymTools},
        {portable, {"injection_scan"}},
        {portable, {"cache_lookup", "cache_store", "cache_stats"}},
        {portable, {"code_where", "code_index", "code_outline"}},
        {portable, {"verify_claims"}},
        {portable, {"repair_json"}, repairJSONTool},
        {portable, {"select_tools", "slim_prompt"}},
        {portable, {"memory_remember", "memory_recall", "memory_forget", "memory_extract"}},
        {portable, {"loop_record", "loop_status"}},
        {portable, {"eval_score"}},
        {portable, {"scope_check"}, scopeCheckTool},
        {portable, {"garden_scan"}},
        {portable, {"commit_draft"}},
        {portable, {"mock_api"}},
        {portable, {"log_digest", "error_fingerprint"}},
        {portable, {"code_complete"}},
        {portable, {"synth_data"}},
        {portable, {"doc_compare"}},
        {portable, {"ko_proofread"}},
        {portable, {"table_convert", "table_profile", "table_ask"}},
        {portable, {"inbox_triage"}},
        {portable, {"redact_plan"}, redactPlanTool},
        {portable, {"subtitle_make", "subtitle_convert"}},
        {portable, {"photo_search"}},
        {portable, {"posture_review"}},
        {portable, {"best_cut"}},
        {portable, {"audio_clean", "stem_split"}},
        {portable, {"user_swarm"}},
        {portable, {"reconcile"}},
        {portable, {"forecast"}},
        {portable, {"hum_to_score"}},
        {portable, {"talk_review"}},
        {portable, {"sketch_to_diagram"}},
        {portable, {"mocap_bvh"}},
        {portable, {"capture_check"}},
        {portable, {"sound_make"}},
        {portable, {"example_transform"}},
        {portable, {"shift_schedule"}},
        {portable, {"draft_continue", "draft_simulate"}},
        {portable, {"bulk_label"}},
        {portable, {"pronounce_check"}},
        {portable, {"video_cut_plan"}},
        {portable, {"voice_check"}},
        {portable, {"live_subtitle_replay"}},
        {portable, {"receipt_ledger"}},
        {portable, {"doc_conflicts"}},
        {portable, {"scam_check"}, scamCheckTool},
        {portable, {"gpu_mode"}, gpuModeTool},

        {largeModel,
         {"gpu_delegate", "patch_tournament", "export_check", "doc_extract_text", "deep_index", "deep_search",
          "meeting_dissect_text", "big_eye", "review_swarm", "long_digest", "best_of_n", "video_ask",
          "deep_research", "mymodel", "eval_bench", "timemachine_search", "timemachine_digest",
          "test_factory", "cloud_triage"},
         largeModelTools},

        {boost, {"context_hunt"}},
        {boost, {"this_context"}},
        {boost, {"ear_moments"}},
        {boost, {"handoff_save"}},
        {boost, {"handoff_get"}},
        {boost, {"api_facts"}},
        {boost, {"verify_loop"}},
        {boost, {"claim_check"}},
        {boost, {"done_proof"}},
        {boost, {"ui_report"}},
        {boost, {"case_timeline"}},
        {boost, {"contract_check"}},
        {boost, {"butler_plan"}},
        {boost, {"counterexample_hunt"}},
        {boost, {"evidence_match"}},
        {boost, {"app_hand_plan"}},
        {judged,
         {"watch_add", "watch_remove", "watch_list", "watch_check", "bigdata_profile", "bigdata_sql",
          "biglog_events", "blackbox_dump", "page_read", "mydata_ask"}},
        {judged,
         {"bug_report", "work_harvest", "qual_code", "perf_compare", "env_facts", "secret_run", "egress_log",
          "egress_report"}},
        {judged,
         {"task_brief", "tool_output_slim", "visual_guard", "agent_check", "ledger_record", "ledger_report",
          "attach_xray", "pii_map", "pii_scrub"}},
        // Its evidence_match and app_hand_plan give way to the model-judged tools above.
        {judged,
         {"data_traps", "bisect_pack", "impact_map", "counterexample_run", "sandbox_run", "butler_scan",
          "butler_apply", "butler_undo", "app_hand_plan", "app_hand_verify", "blind_profile", "blind_run",
          "evidence_match", "clause_split", "answer_check"}},

        {platform, {"eye_look", "eye_find"}, localEyeTools},
        {platform, {"schedule_job", "machine_state"}},
        {platform, {"eval_score"}},
        {platform, {"commit_draft"}},
        {platform, {"code_complete"}},
        {platform, {"ui_diff"}},
        {platform, {"prompt_evolve"}, {}, onDeviceModel},
        {platform, {"table_ask"}},
        {platform, {"redact_image"}},
        {platform, {"subtitle_from_audio"}},
        {platform, {"photo_index"}},
        {platform, {"posture_check"}},
        {platform, {"best_cut_folder"}},
        {platform, {"audio_clean"}},
        {platform, {"stem_split"}},
        {platform, {"voice_check"}},
        {platform, {"talk_rehearse"}},
        {platform, {"sketch_image"}},
        {platform, {"mocap_video"}},
        {platform, {"photo_to_3d"}},
        {platform, {"pronounce_record"}},
        {platform, {"video_autocut"}},
        {platform, {"live_interpret"}},
        {platform, {"receipt_scan"}},
        {platform, {"doc_conflicts_ai"}},

        {platformGPU, {"doc_extract"}},
        {platformGPU, {"meeting_dissect"}},
        {platformGPU, {"video_index"}},
        {platformGPU, {"redact_media"}},
        {platformGPU, {"ui_render_check"}},
        {platformGPU, {"tutorial_make"}},
    };
}

}  // namespace

ToolList ToolTable::build(ToolBlock block, const ToolContext& context) const {
    ToolList tools;
    for (const ToolRow& row : rows) {
        if (row.block != block || !row.factory) continue;
        if (row.requirement == ToolRequirement::onDeviceModel && !context.onDeviceModel) continue;
        for (auto& tool : row.factory(context))
            if (tool) tools.push_back(std::move(tool));
    }
    return tools;
}

std::shared_ptr<const GPUBackend> ToolTable::gpuBackend(const DediZivaroz& engines,
                                                        const Environment& environment) const {
    if (engines.gpu) return engines.gpu;
    return defaultBackend ? defaultBackend(environment) : nullptr;
}

const ToolTable& ToolTable::standard() {
    static const ToolTable table{
        .rows = standardRows(),
        .belowBar = ZuvaziQuality::below(),
        // The on-device model here is the local model server, so it answers exactly in GPU ON mode.
        .onDeviceModel = [](bool gpuOn) { return gpuOn; },
        .defaultBackend =
            [](const Environment& environment) {
                return std::shared_ptr<const GPUBackend>(
                    std::make_shared<const HTTPGPUBackend>(HTTPGPUBackend::defaultURL(environment), 900));
            },
    };
    return table;
}

}  // namespace yelto
