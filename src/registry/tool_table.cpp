#include "registry/tool_table.h"

#include <algorithm>
#include <optional>


#include "context/memory_tools.h"
#include "context/cache_tools.h"
#include "code/code_map_tools.h"
#include "code/completion_backends.h"
#include "code/completion_tool.h"
#include "context/token_diet_tools.h"
#include "audio/audio_tools.h"
#include "code/commit_draft_tool.h"
#include "egress/guard_kit.h"
#include "documents/doc_conflicts_ai_tool.h"
#include "documents/korean_style_tool.h"
#include "eval/eval_score_tool.h"
#include "eval/local_model_judge.h"
#include "eval/prompt_evolve_tool.h"
#include "eye/eye_tools.h"
#include "evidence/api_facts.h"
#include "evidence/context_hunt.h"
#include "evidence/contract_check.h"
#include "evidence/handoff_tools.h"
#include "evidence/this_context.h"
#include "eye/screen_eye_source.h"
#include "gpu/http_gpu_backend.h"
#include "guard/draft_tools.h"
#include "guard/log_tools.h"
#include "guard/loop_tools.h"
#include "ledger/reconcile_tool.h"
#include "logic/logic_tools.h"
#include "model/on_device_model.h"
#include "model/summarize_tool.h"
#include "model/summarizer.h"
#include "media/best_cut_folder_tool.h"
#include "platform/eye_source_linux.h"
#include "platform/linux_audio_codec.h"
#include "platform/linux_machine_probe.h"
#include "power/big_data.h"
#include "power/black_box.h"
#include "power/my_data.h"
#include "power/page_reader.h"
#include "power/watchman.h"
#include "privacy/pseudonym_tools.h"
#include "productivity/garden_scan_tool.h"
#include "productivity/inbox_triage_tool.h"
#include "productivity/shift_schedule_tool.h"
#include "productivity/sketch_diagram.h"
#include "registry/tool_factories.h"
#include "repair/patch_tournament.h"
#include "readers/export_check_tool.h"
#include "readers/big_eye_tool.h"
#include "readers/timemachine_tools.h"
#include "retrieval/deep_research.h"
#include "retrieval/deep_search.h"
#include "scheduler/scheduler_tools.h"
#include "speech/live_subtitle_tool.h"
#include "speech/subtitle_tools.h"
#include "table/local_table_planner.h"
#include "table/table_ask.h"
#include "table/table_tools.h"
#include "text/compress_tool.h"
#include "ocr_screen/ocr_tools.h"
#include "workday/extra_tools.h"
#include "testkit/mock_api_tool.h"
#include "testkit/synth_data_tool.h"
#include "media/ui_render_check_tool.h"
#include "core/error.h"
#include "core/process.h"
#include "media/photo_to_3d_tool.h"
#include "media/pronounce_record_tool.h"
#include "media/speech_engine.h"
#include "media/subtitle_from_audio_tool.h"
#include "media/talk_rehearse_tool.h"
#include "media/live_interpret_tool.h"
#include "media/redact_image_tool.h"
#include "media/receipt_scan_tool.h"
#include "testkit/swarm_transport.h"
#include "testkit/user_swarm_tool.h"
#include "media/meeting_dissect_tool.h"
#include "media/video_autocut_tool.h"
#include "media/video_index_tool.h"
#include "media/tutorial_make_tool.h"
#include "platform/pocketsphinx_engine.h"

namespace yelto {

namespace {

std::shared_ptr<const LocalServerModel> localModel(const ToolContext& c) {
    return LocalServerModel::standard(c.engines.dataDirectory, c.environment);
}

bool isGPUBlock(ToolBlock block) {
    using enum ToolBlock;
    return block == largeModel || block == boost || block == judged || block == platformGPU;
}

}  // namespace

// The factories the tool manifest names, one per family of rows. A factory whose rows need the
// large-model backend is only called with one: the generated row table checks it.
namespace ToolFactories {

ToolList compressTool(const ToolContext& c) {
    return {std::make_shared<CompressTool>(summarizerFor(localModel(c)))};
}

ToolList deviceInfoTool(const ToolContext& c) {
    auto model = localModel(c);
    return {std::make_shared<DeviceInfoTool>([model]() -> std::optional<std::string> {
        if (Summarizer::isAvailable(*model)) return std::nullopt;
        return Summarizer::unavailableReason(*model);
    })};
}

// pseudonymize and restore share one new vault.
ToolList pseudonymTools(const ToolContext& c) { return yelto::pseudonymTools(c.engines.names); }

// table_convert and table_profile.
ToolList tableTools(const ToolContext&) { return TableKit::tools(); }

// Planned by the on-device model when it answers, by the rules otherwise.
ToolList platformTableAskTool(const ToolContext& c) {
    std::shared_ptr<const TablePlanner> planner;
    if (c.onDeviceModel) planner = std::make_shared<LocalTablePlanner>(localModel(c));
    return {std::make_shared<TableAskTool>(std::move(planner))};
}

// eye_look and eye_find share one eye memory.
ToolList localEyeTools(const ToolContext& c) {
    return ZovoRedav::eyeTools(std::make_shared<const ScreenEyeSource>(LinuxEyeSource::screen()),
                               c.engines.embedder);
}

// memory_remember, memory_recall and memory_forget share one store; memory_extract follows.
ToolList memoryTools(const ToolContext& c) { return ZovoRedav::memoryTools(c.engines); }

ToolList summarizeTool(const ToolContext& c) { return {std::make_shared<SummarizeTool>(localModel(c))}; }

// deep_index and deep_search embed through the model server and rerank with it.
ToolList deepSearchTools(const ToolContext& c) {
    auto embedder = std::make_shared<const GPUEmbedder>(c.backend);
    return {std::make_shared<DeepIndexTool>(embedder, c.backend, c.engines.dataDirectory),
            std::make_shared<DeepSearchTool>(embedder, c.backend, c.engines.dataDirectory)};
}

ToolList deepResearchTool(const ToolContext& c) {
    return {std::make_shared<DeepResearchTool>(std::make_shared<const GPUEmbedder>(c.backend), c.backend,
                                               c.engines.dataDirectory)};
}

// No person-name finder is packaged for Linux: names come from the call, the scanner and the model.
ToolList exportCheckTool(const ToolContext& c) {
    return {std::make_shared<ExportCheckTool>(c.backend, c.engines.names, c.engines.dataDirectory)};
}

ToolList bigEyeTool(const ToolContext& c) {
    return {std::make_shared<BigEyeTool>(c.backend, c.engines.tiler, c.engines.dataDirectory)};
}

ToolList uiRenderCheckTool(const ToolContext& c) {
    std::string binary;
    try {
        binary = Process::selfPath();
    } catch (const YeltoError&) {
        // Left empty: the tool's call then names the failure.
    }
    return {std::make_shared<UIRenderCheckTool>(c.backend, std::move(binary))};
}

// timemachine_search and timemachine_digest read the same day files.
ToolList timeMachineTools(const ToolContext& c) {
    return {std::make_shared<TimeMachineSearchTool>(c.backend, c.engines.dataDirectory),
            std::make_shared<TimeMachineDigestTool>(c.backend, c.engines.dataDirectory)};
}

// cache_lookup, cache_store and cache_stats share one new cache.
ToolList cacheTools(const ToolContext& c) { return ZovoRedav::cacheTools(c.engines, c.environment); }
// code_where, code_index and code_outline share one code map.
ToolList codeMapTools(const ToolContext& c) { return ZovoRedav::codeMapTools(c.engines); }
// select_tools and slim_prompt: stateless, registered together.
ToolList tokenDietTools(const ToolContext& c) { return yelto::tokenDietTools(c.engines.embedder); }

// The completion server named by the environment when the list is built.
ToolList codeCompleteTool(const ToolContext& c) {
    return {std::make_shared<CodeCompleteTool>(
        std::make_shared<HTTPCompletionBackend>(HTTPCompletionBackend::fromEnvironment(c.environment)))};
}

// The completion server first, then the local model.
ToolList platformCodeCompleteTool(const ToolContext& c) {
    auto chain = std::make_shared<FallbackBackend>(std::vector<std::shared_ptr<const CompletionBackend>>{
        std::make_shared<HTTPCompletionBackend>(HTTPCompletionBackend::fromEnvironment(c.environment)),
        std::make_shared<LocalFIMBackend>(localModel(c))});
    return {std::make_shared<CodeCompleteTool>(std::move(chain))};
}

// log_digest with a new error book, and error_fingerprint without one.
ToolList logTools(const ToolContext& c) { return yelto::logTools(c.engines.dataDirectory); }

// loop_record and loop_status share one new watch.
ToolList loopWatchTools(const ToolContext&) { return yelto::loopWatchTools(); }

ToolList draftTools(const ToolContext&) { return yelto::draftTools(); }

// The subject is polished by the on-device model when it answers.
ToolList platformCommitDraftTool(const ToolContext& c) {
    std::shared_ptr<const TextPolisher> polisher;
    if (c.onDeviceModel) polisher = std::make_shared<LocalPolisher>(localModel(c));
    return {std::make_shared<CommitDraftTool>(std::move(polisher))};
}

// The rule-based tools; those that keep records or run commands work under the data directory.
ToolList bisectPackTool(const ToolContext& c) { return {std::make_shared<BisectPackTool>(c.engines.dataDirectory)}; }

ToolList butlerTools(const ToolContext& c) {
    return {std::make_shared<ButlerScanTool>(), std::make_shared<ButlerApplyTool>(c.engines.dataDirectory),
            std::make_shared<ButlerUndoTool>(c.engines.dataDirectory)};
}

ToolList appHandTools(const ToolContext&) {
    return {std::make_shared<AppHandPlanTool>(), std::make_shared<AppHandVerifyTool>()};
}

ToolList commandRunTools(const ToolContext& c) {
    return {std::make_shared<CounterexampleRunTool>(c.engines.dataDirectory),
            std::make_shared<SandboxRunTool>(c.engines.dataDirectory)};
}

ToolList blindTools(const ToolContext&) {
    return {std::make_shared<BlindProfileTool>(), std::make_shared<BlindRunTool>()};
}

ToolList clauseSplitTool(const ToolContext&) { return {std::make_shared<ClauseSplitTool>()}; }
// subtitle_make and subtitle_convert.
ToolList subtitleTools(const ToolContext&) { return SubtitleKit::tools(); }

// No translator on this platform.
ToolList liveSubtitleTool(const ToolContext&) { return {std::make_shared<LiveSubtitleTool>()}; }

ToolList watchTools(const ToolContext& c) {
    return Watchman::tools(c.backend, c.engines.dataDirectory);
}

ToolList bigDataTools(const ToolContext& c) {
    return BigData::tools(c.backend, c.engines.dataDirectory);
}

ToolList blackBoxTool(const ToolContext& c) {
    return {BlackBox::tool(c.backend)};
}

ToolList pageReadTool(const ToolContext& c) {
    return {PageReader::tool(c.backend, c.engines.dataDirectory)};
}

ToolList myDataTool(const ToolContext& c) {
    return {MyData::tool(c.backend)};
}

// The coding tools that run what the model writes; their test runs are jailed.
ToolList patchTournamentTool(const ToolContext& c) {
    return {std::make_shared<PatchTournamentTool>(c.backend, c.engines.dataDirectory)};
}
// The portable audio tools read WAV and write 32-bit float WAV (the platform rows below take FFmpeg's).
ToolList audioCleanTool(const ToolContext&) { return {std::make_shared<AudioCleanTool>(std::make_shared<WAVCodec>())}; }

ToolList stemSplitTool(const ToolContext&) { return {std::make_shared<StemSplitTool>(std::make_shared<WAVCodec>())}; }

ToolList voiceCheckTool(const ToolContext&) { return {std::make_shared<VoiceCheckTool>(std::make_shared<WAVCodec>())}; }

// Hums come from phones (m4a) and sox (32-bit integer WAV): FFmpeg's reader, as for the other audio tools.
ToolList humToScoreTool(const ToolContext&) {
    return {std::make_shared<HumToScoreTool>(std::make_shared<LinuxAudioCodec>())};
}

// audio_clean, stem_split and voice_check of the platform block, over FFmpeg's codecs.
ToolList platformAudioTools(const ToolContext&) {
    return AudioTools::codecTools(std::make_shared<LinuxAudioCodec>(), ToolBlock::platform);
}
ToolList reconcileTool(const ToolContext&) { return {std::make_shared<ReconcileTool>()}; }
// The guard and workday tools: one factory per getter of the guard frame.
ToolList agentTools(const ToolContext& c) {
    ToolList out;
    for (auto& tool : GuardKit{c.backend, c.engines}.agentTools()) out.push_back(std::move(tool));
    return out;
}

ToolList egressLogTool(const ToolContext& c) {
    return {ExtraTools::egressLog(GuardKit{c.backend, c.engines})};
}

ToolList egressReportTool(const ToolContext& c) {
    return {ExtraTools::egressReport(GuardKit{c.backend, c.engines})};
}

ToolList bugReportTool(const ToolContext& c) {
    return {ExtraTools::bugReport(GuardKit{c.backend, c.engines})};
}

ToolList workHarvestTool(const ToolContext& c) {
    return {ExtraTools::workHarvest(GuardKit{c.backend, c.engines})};
}

ToolList qualCodeTool(const ToolContext& c) {
    return {ExtraTools::qualCode(GuardKit{c.backend, c.engines})};
}

ToolList perfCompareTool(const ToolContext& c) {
    return {ExtraTools::perfCompare(GuardKit{c.backend, c.engines})};
}

ToolList envFactsTool(const ToolContext& c) {
    return {ExtraTools::envFacts(GuardKit{c.backend, c.engines})};
}

ToolList secretRunTool(const ToolContext& c) {
    return {ExtraTools::secretRun(GuardKit{c.backend, c.engines})};
}

// No rewriter ships: a rewrite request gets the note that it is unavailable.
ToolList koreanStyleTool(const ToolContext&) { return {std::make_shared<KoreanStyleTool>()}; }

// Always listed; without the model its call fails with the model's own message.
ToolList docConflictsAITool(const ToolContext& c) { return {std::make_shared<DocConflictsAITool>(localModel(c))}; }

// The evidence tools: quotes, claim checks and hand-off notes; handoff_get needs no model.
ToolList contextHuntTool(const ToolContext& c) {
    return {std::make_shared<ContextHuntTool>(c.backend)};
}

// handoff_save and handoff_get share the note files.
ToolList handoffTools(const ToolContext& c) {
    return {std::make_shared<HandoffSaveTool>(c.backend, c.engines.dataDirectory),
            std::make_shared<HandoffGetTool>(c.engines.dataDirectory)};
}

// api_facts asks no model, but is listed with the checks that do.
ToolList apiFactsTool(const ToolContext&) {
    return {std::make_shared<APIFactsTool>()};
}
// The document judgement tools: contracts, case timelines and folder plans.
ToolList contractCheckTool(const ToolContext& c) {
    return {std::make_shared<ContractCheckTool>(c.backend)};
}

// The assistant judgement tools; two of them come before rule tools of the same name, which they shadow.
ToolList thisContextTool(const ToolContext& c) {
    return {std::make_shared<ThisContextTool>(c.backend)};
}

// eval_score with the keyword judge; the platform row picks the model judge when it answers.
ToolList evalScoreTool(const ToolContext& c) {
    return {std::make_shared<EvalScoreTool>(c.engines.embedder, std::make_shared<const KeywordJudge>(),
                                            c.engines.dataDirectory)};
}

ToolList platformEvalScoreTool(const ToolContext& c) {
    std::shared_ptr<const JudgeModel> judge = std::make_shared<const KeywordJudge>();
    if (c.onDeviceModel) judge = std::make_shared<const LocalModelJudge>(localModel(c));
    return {std::make_shared<EvalScoreTool>(c.engines.embedder, std::move(judge), c.engines.dataDirectory)};
}

// Listed only while the on-device model answers; one runner serves as the rewriter too.
ToolList promptEvolveTool(const ToolContext& c) {
    const auto model = localModel(c);
    const auto runner = std::make_shared<const LocalModelRunner>(model);
    return {std::make_shared<PromptEvolveTool>(runner, std::make_shared<const LocalModelJudge>(model),
                                               c.engines.embedder, runner)};
}
// Every tool list serves the one table of running mock servers of this process.
ToolList mockAPITool(const ToolContext&) { return {std::make_shared<MockAPITool>(MockRegistry::shared())}; }

ToolList contextTools(const ToolContext& c) {
    ToolList out;
    for (auto& tool : GuardKit{c.backend, c.engines}.contextTools()) out.push_back(std::move(tool));
    return out;
}

ToolList visualTools(const ToolContext& c) {
    ToolList out;
    for (auto& tool : GuardKit{c.backend, c.engines}.visualTools()) out.push_back(std::move(tool));
    return out;
}

ToolList attachmentTools(const ToolContext& c) {
    ToolList out;
    for (auto& tool : GuardKit{c.backend, c.engines}.attachmentTools()) out.push_back(std::move(tool));
    return out;
}

ToolList piiTools(const ToolContext& c) {
    ToolList out;
    for (auto& tool : GuardKit{c.backend, c.engines}.piiTools()) out.push_back(std::move(tool));
    return out;
}

ToolList gardenScanTool(const ToolContext& c) { return {std::make_shared<GardenScanTool>(c.engines.embedder)}; }
ToolList inboxTriageTool(const ToolContext&) { return {std::make_shared<InboxTriageTool>()}; }
ToolList synthDataTool(const ToolContext&) { return {std::make_shared<SynthDataTool>()}; }
ToolList userSwarmTool(const ToolContext& c) {
    return {std::make_shared<UserSwarmTool>(std::make_shared<SwarmURLTransport>(), c.engines.dataDirectory)};
}

ToolList shiftScheduleTool(const ToolContext&) { return {std::make_shared<ShiftScheduleTool>()}; }
ToolList sketchDiagramTool(const ToolContext&) { return {std::make_shared<SketchDiagramTool>()}; }
// schedule_job and machine_state; the daemon builds the same list and uses neither.
ToolList schedulerTools(const ToolContext& c) {
    return yelto::schedulerTools(c.engines.dataDirectory, std::make_shared<const LinuxMachineProbe>());
}

ToolList photoTo3DTool(const ToolContext&) { return {std::make_shared<PhotoTo3DTool>()}; }
ToolList bestCutFolderTool(const ToolContext&) { return {std::make_shared<BestCutFolderTool>()}; }
ToolList subtitleFromAudioTool(const ToolContext& c) {
    return {std::make_shared<SubtitleFromAudioTool>(Media::speechEngine(c.engines.dataDirectory), localModel(c))};
}
ToolList pronounceRecordTool(const ToolContext& c) {
    return {std::make_shared<PronounceRecordTool>(Media::speechEngine(c.engines.dataDirectory))};
}
ToolList talkRehearseTool(const ToolContext& c) {
    return {std::make_shared<TalkRehearseTool>(Media::speechEngine(c.engines.dataDirectory))};
}

ToolList meetingDissectTool(const ToolContext& c) {
    return {std::make_shared<MeetingDissectTool>(c.backend, Media::speechEngine(c.engines.dataDirectory))};
}
ToolList redactImageTool(const ToolContext& c) { return {std::make_shared<RedactImageTool>(c.engines.names)}; }
ToolList receiptScanTool(const ToolContext&) { return {std::make_shared<ReceiptScanTool>()}; }
ToolList videoAutoCutTool(const ToolContext& c) {
    return {std::make_shared<VideoAutoCutTool>(
        std::make_shared<const PocketSphinxEngine>(std::make_shared<const LinuxAudioCodec>(), c.engines.dataDirectory))};
}

ToolList videoIndexTool(const ToolContext& c) {
    return {std::make_shared<VideoIndexTool>(c.backend, Media::speechEngine(c.engines.dataDirectory),
                                             c.engines.dataDirectory)};
}

ToolList tutorialMakeTool(const ToolContext& c) {
    return {std::make_shared<TutorialTool>(c.backend, Media::speechEngine(c.engines.dataDirectory),
                                           std::make_shared<const LinuxAudioCodec>())};
}

ToolList liveInterpretTool(const ToolContext& c) {
    return {std::make_shared<LiveInterpretTool>(Media::speechEngine(c.engines.dataDirectory), localModel(c))};
}

}  // namespace ToolFactories

ToolList ToolTable::assemble(const ToolModes& modes, const DediZivaroz& engines, const Environment& environment,
                             std::span<const ToolBlock> blocks) const {
    const auto chosen = [&](ToolBlock block) {
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    };
    const bool dropReplaced = chosen(ToolBlock::platform);
    bool haveBackend = modes.backend.chosen;
    std::shared_ptr<const GPUBackend> backend = modes.backend.backend;
    std::set<std::string, std::less<>> judgedNames;

    ToolList tools;
    const auto wanted = [&](std::string_view name) { return modes.only.empty() || modes.only.contains(name); };
    for (const ToolRow& row : rows) {
        if (!row.factory || !chosen(row.block)) continue;
        if (std::none_of(row.names.begin(), row.names.end(), wanted)) continue;
        const bool gpuRow = isGPUBlock(row.block);
        if (gpuRow && !modes.gpuOn) continue;
        if (row.requirement == ToolRequirement::onDeviceModel && !modes.onDeviceModel) continue;
        if (gpuRow && !haveBackend) {
            backend = gpuBackend(engines, environment);
            haveBackend = true;
        }
        const ToolContext context{engines, environment, gpuRow ? backend : nullptr, modes.onDeviceModel};
        const bool judgedRow = row.block == ToolBlock::boost || row.block == ToolBlock::judged;
        for (auto& tool : row.factory(context)) {
            if (!tool) continue;
            const std::string& name = tool->definition().name;
            if (!wanted(name)) continue;
            if (row.block == ToolBlock::portable && dropReplaced && replacedOnPlatform.contains(name)) continue;
            if (judgedRow) {
                if (!judgedNames.insert(name).second) continue;
                if (!modes.experimental && belowBar.contains(name)) continue;
            }
            tools.push_back(std::move(tool));
        }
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
        .rows = manifestRows(),
        .belowBar = ToolManifest::belowBar(),
        .replacedOnPlatform = ToolManifest::replacedOnPlatform(),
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
