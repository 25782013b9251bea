#include "registry/feature_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "l10n/l10n.h"
#include "l10n/table.h"
#include "registry/fake_table.h"
#include "registry/yelto_tools.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using FeatureCatalog::Feature;

// Localisation file text from key-text pairs, sorted as the files must be.
std::string tsv(std::vector<std::pair<std::string, std::string>> entries) {
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& [key, text] : entries) out += key + "\t" + text + "\n";
    return out;
}

// A small table, so the expected rows do not follow the translators' wording.
const L10nTable& catalogTexts() {
    static const L10nTable table = L10nTable::fromSources({
        {"en", tsv({
                   {"cli.features.base", "Tools only (default): %ld"},
                   {"cli.features.gpu", "GPU ON (LLM): %ld"},
                   {"features.measured", "Tested %@"},
                   {"features.newSet", "new set"},
                   {"feature.compress.title", "Compress Long Text"},
                   {"feature.compress.summary", "Trims long logs"},
                   {"feature.claim_check.title", "Claim Check"},
                   {"feature.claim_check.summary", "Checks claims"},
                   {"feature.context_hunt.title", "Context Hunt"},
                   {"feature.gpu_delegate.title", "GPU Delegate"},
                   {"feature.gpu_delegate.summary", "Hands chores to the model"},
                   {"group.tables", "Tables"},
                   {"group.gpuCore", "GPU Core"},
                   {"group.base", "Core Features"},
                   {"group.verification", "Verification"},
                   {"group.performance", "Enhanced Performance"},
                   {"group.experimental", "Experimental"},
               })},
        {"ko", tsv({
                   {"features.newSet", "새 세트"},
                   {"feature.compress.title", "긴 글 압축"},
                   {"group.tables", "표"},
               })},
    });
    return table;
}

class FeatureCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::useTable(&catalogTexts());
        L10n::setForced(YeltoLanguage::en);
    }
    void TearDown() override {
        L10n::setForced(std::nullopt);
        L10n::useTable(nullptr);
    }
};

std::shared_ptr<const MCPTool> tool(std::string name, std::string description) {
    return std::make_shared<test::NamedTool>(std::move(name), std::move(description));
}

TEST_F(FeatureCatalogTest, SummaryIsTheFirstSentenceOfTheDescription) {
    const std::string twoHundred(200, 'x');
    struct Case {
        std::string description;
        std::string expected;
    };
    const Case cases[] = {
        {"긴 로그를 줄인다. 긴 글을 읽기 전에 쓴다.", "긴 로그를 줄인다"},
        {"[GPU ON] 작업 전에 부른다. 근거 문장을 찾아 준다. 더 있다.", "근거 문장을 찾아 준다"},
        {"[GPU ON]\t 모델로 쓴다. 표를 뽑는다.", "표를 뽑는다"},
        {"끝날 때 부른다.", "끝날 때 부른다"},
        {"  한 문장뿐이다  ", "한 문장뿐이다"},
        {"점이 둘..", "점이 둘."},
        {". . 빈 조각 뒤. 다음", "빈 조각 뒤"},
        {"v1.2 버전을 본다", "v1.2 버전을 본다"},
        {"[GPU ON]", ""},
        {"", ""},
        {twoHundred, twoHundred.substr(0, 90)},
        {std::string(95, 'a') + ". b", std::string(90, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeatureCatalog::summary(c.description), c.expected) << c.description;
}

TEST_F(FeatureCatalogTest, SummaryCutsAtCharactersNotBytes) {
    std::string hangul;
    for (int i = 0; i < 100; ++i) hangul += "가";
    std::string expected;
    for (int i = 0; i < 90; ++i) expected += "가";
    EXPECT_EQ(FeatureCatalog::summary(hangul), expected);
    // A flag is one character of eight bytes.
    std::string flags;
    for (int i = 0; i < 91; ++i) flags += "🇰🇷";
    EXPECT_EQ(FeatureCatalog::summary(flags), flags.substr(0, 90 * 8));
}

TEST_F(FeatureCatalogTest, GroupShowsTheLocalizedNameOrTheNameItself) {
    EXPECT_EQ(FeatureCatalog::group("표"), "Tables");
    EXPECT_EQ(FeatureCatalog::group("없는 그룹"), "없는 그룹");
    // Known but without a text in the table.
    EXPECT_EQ(FeatureCatalog::group("사진"), "사진");
    L10n::setForced(YeltoLanguage::ko);
    EXPECT_EQ(FeatureCatalog::group("표"), "표");
    EXPECT_EQ(FeatureCatalog::group("GPU 기본"), "GPU Core");
}

TEST_F(FeatureCatalogTest, RowsTakeTitleSummaryGroupAndScore) {
    const ToolList tools = {
        tool("compress", "긴 로그를 줄인다. 먼저 쓴다."),
        tool("repair_json", "망가진 JSON을 고친다. 스키마에도 맞춘다."),
        tool("claim_check", "[GPU ON] 주장을 확인한다."),
        tool("new_tool", "[GPU ON] 호출 전에 부른다. 새 일을 한다."),
        tool("compress", "두 번째 compress"),
    };
    const std::vector<Feature> rows = FeatureCatalog::features(tools, "기본 기능");
    const std::vector<Feature> expected = {
        // A group without a text in this table keeps its Korean name.
        {"compress", "Compress Long Text", "Trims long logs", "토큰 절약", std::nullopt},
        // No texts in the table: the tool's name and the description's first sentence.
        {"repair_json", "repair_json", "망가진 JSON을 고친다", "Verification", std::nullopt},
        {"claim_check", "Claim Check", "Checks claims", "Enhanced Performance", "11/12 · new set 6/6"},
        {"new_tool", "new_tool", "새 일을 한다", "Core Features", std::nullopt},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(FeatureCatalogTest, ScoreFollowsTheLanguage) {
    L10n::setForced(YeltoLanguage::ko);
    const auto rows = FeatureCatalog::features({tool("context_hunt", "찾는다.")}, "GPU 기본");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, "10/12 · 새 세트 4/6");
}

// compress and gpu_mode in the base set; a large-model tool, a judged tool with a score and a
// platform GPU ON tool in the GPU set, then a judged tool below the bar as experimental;
// ui_render_check in neither.
ToolTable smallTable() {
    ToolTable table;
    table.rows = {
        {ToolBlock::builtIn, {"compress"}},
        {ToolBlock::portable, {"gpu_mode"}},
        {ToolBlock::largeModel, {"gpu_delegate"}},
        {ToolBlock::boost, {"context_hunt"}},
        {ToolBlock::boost, {"claim_check"}},
        {ToolBlock::judged, {"claim_check"}},
        {ToolBlock::platformGPU, {"ui_render_check"}},
        {ToolBlock::platformGPU, {"doc_extract"}},
    };
    table = test::withFakeFactories(std::move(table));
    table.belowBar = {"context_hunt"};
    return table;
}

TEST_F(FeatureCatalogTest, SetsSplitTheRegistryBetweenBaseAndGPU) {
    const ToolTable table = smallTable();
    test::TempDir dir;
    const DediZivaroz engines{.dataDirectory = dir.path()};
    for (const char* gpu : {"0", "1"}) {
        const Environment environment{{"YELTO_GPU", gpu}};
        const auto gpuRows = YeltoFeatures::gpu(table, engines, environment);
        std::vector<std::string> gpuNames;
        for (const auto& row : gpuRows) gpuNames.push_back(row.name);
        EXPECT_EQ(gpuNames,
                  (std::vector<std::string>{"gpu_delegate", "claim_check", "doc_extract", "context_hunt"}));
        EXPECT_EQ(gpuRows.back().group, "Experimental");
        EXPECT_EQ(gpuRows[2].group, "GPU Core");

        std::vector<std::string> baseNames;
        for (const auto& row : YeltoFeatures::base(table, engines, environment))
            baseNames.push_back(row.name);
        EXPECT_EQ(baseNames, (std::vector<std::string>{"compress", "gpu_mode"})) << "YELTO_GPU=" << gpu;
    }
}

TEST_F(FeatureCatalogTest, CommandTextListsBothSets) {
    const ToolTable table = smallTable();
    test::TempDir dir;
    const DediZivaroz engines{.dataDirectory = dir.path()};
    const Environment environment;
    const std::string text =
        FeatureCatalog::commandText(YeltoFeatures::base(table, engines, environment),
                                    YeltoFeatures::gpu(table, engines, environment), false);
    EXPECT_EQ(text,
              "Tools only (default): 2\n"
              "  Compress Long Text [compress] Trims long logs\n"
              "  gpu_mode [gpu_mode] row 1\n"
              "GPU ON (LLM): 4\n"
              "  GPU Delegate [gpu_delegate] Hands chores to the model\n"
              "  Claim Check [claim_check] Checks claims · Tested 11/12 · new set 6/6\n"
              "  doc_extract [doc_extract] row 7\n"
              "  Context Hunt [context_hunt] row 3 · Tested 10/12 · new set 4/6\n");
}

TEST_F(FeatureCatalogTest, CommandJSONHoldsBaseAndGPURows) {
    const std::vector<Feature> base = {
        {"compress", "Compress Long Text", "Trims long logs", "Token Savings", std::nullopt}};
    const std::vector<Feature> gpu = {
        {"claim_check", "Claim Check", "Checks claims", "Enhanced Performance", "11/12"}};
    const std::string text = FeatureCatalog::commandText(base, gpu, true);
    ASSERT_TRUE(text.ends_with("}\n"));
    const auto value = parseJSON(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, JSONValue::object({
                          {"base", JSONValue::array({JSONValue::object({{"name", "compress"},
                                                                        {"title", "Compress Long Text"},
                                                                        {"summary", "Trims long logs"},
                                                                        {"group", "Token Savings"},
                                                                        {"score", ""}})})},
                          {"gpu", JSONValue::array({JSONValue::object({{"name", "claim_check"},
                                                                       {"title", "Claim Check"},
                                                                       {"summary", "Checks claims"},
                                                                       {"group", "Enhanced Performance"},
                                                                       {"score", "11/12"}})})},
                      }));
    // Pretty with sorted keys: "base" first, each row's "group" before "name".
    EXPECT_LT(text.find("\"base\""), text.find("\"gpu\""));
    EXPECT_LT(text.find("\"group\""), text.find("\"name\""));
}

TEST_F(FeatureCatalogTest, TodaysCommandListsTheBuiltTools) {
    test::TempDir dir;
    const DediZivaroz engines{.dataDirectory = dir.path()};
    const auto base = YeltoFeatures::base(ToolTable::standard(), engines, Environment{});
    std::vector<std::string> names;
    for (const auto& feature : base) names.push_back(feature.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ocr_screen", "ocr_image", "ocr_clipboard", "screen_state", "list_windows",
                         "compress", "summarize", "device_info", "pseudonymize", "restore",
                         "injection_scan", "cache_lookup", "cache_store", "cache_stats", "code_where",
                         "code_index", "code_outline", "verify_claims", "repair_json", "select_tools",
                         "slim_prompt", "memory_remember", "memory_recall", "memory_forget",
                         "memory_extract", "loop_record", "loop_status", "scope_check", "garden_scan",
                         "mock_api", "log_digest", "error_fingerprint", "synth_data", "doc_compare",
                         "ko_proofread", "table_convert", "table_profile", "inbox_triage", "redact_plan",
                         "subtitle_make", "subtitle_convert", "photo_search", "posture_review", "best_cut",
                         "user_swarm", "reconcile", "forecast", "hum_to_score", "talk_review",
                         "sketch_to_diagram", "mocap_bvh", "capture_check", "sound_make",
                         "example_transform", "shift_schedule", "draft_continue", "draft_simulate",
                         "bulk_label", "pronounce_check", "video_cut_plan", "live_subtitle_replay",
                         "receipt_ledger", "doc_conflicts", "scam_check", "gpu_mode", "eye_look",
                         "eye_find", "schedule_job", "machine_state", "eval_score", "commit_draft",
                         "code_complete", "ui_diff", "table_ask", "redact_image", "subtitle_from_audio",
                         "photo_index", "posture_check", "best_cut_folder", "audio_clean", "stem_split",
                         "voice_check", "talk_rehearse", "sketch_image", "photo_to_3d", "pronounce_record",
                         "video_autocut", "live_interpret", "receipt_scan", "doc_conflicts_ai"}));
    const auto gpu = YeltoFeatures::gpu(ToolTable::standard(), engines, Environment{});
    std::vector<std::string> gpuNames;
    for (const auto& feature : gpu) gpuNames.push_back(feature.name);
    EXPECT_EQ(gpuNames, (std::vector<std::string>{
                  "gpu_delegate", "patch_tournament", "export_check", "doc_extract_text", "deep_index",
                  "deep_search", "meeting_dissect_text", "big_eye", "review_swarm", "long_digest",
                  "best_of_n", "video_ask", "deep_research", "mymodel", "eval_bench", "timemachine_search",
                  "timemachine_digest", "test_factory", "cloud_triage", "context_hunt", "this_context",
                  "ear_moments", "handoff_save", "handoff_get", "api_facts", "verify_loop", "claim_check",
                  "done_proof", "ui_report", "case_timeline", "contract_check", "butler_plan",
                  "counterexample_hunt", "evidence_match", "app_hand_plan", "watch_add", "watch_remove",
                  "watch_list", "watch_check", "bigdata_profile", "bigdata_sql", "biglog_events",
                  "blackbox_dump", "page_read", "mydata_ask", "bug_report", "work_harvest", "qual_code",
                  "perf_compare", "env_facts", "secret_run", "egress_log", "egress_report",
                  "tool_output_slim", "task_brief", "visual_guard", "agent_check", "ledger_record",
                  "ledger_report", "attach_xray", "pii_map", "pii_scrub", "data_traps", "bisect_pack",
                  "impact_map", "counterexample_run", "sandbox_run", "butler_scan", "butler_apply",
                  "butler_undo", "app_hand_verify", "blind_profile", "blind_run", "clause_split",
                  "answer_check", "doc_extract", "meeting_dissect", "video_index", "redact_media",
                  "tutorial_make"}));
}

// Against the built-in localisation table.
TEST(FeatureCatalogData, EveryCatalogueToolAndGroupHasItsTexts) {
    const auto& names = FeatureCatalog::names();
    EXPECT_EQ(names.size(), 172u);
    const auto& keys = FeatureCatalog::groupKeys();
    EXPECT_EQ(keys.size(), 20u);
    for (const auto& [tool, group] : names) {
        const std::string prefix = "feature." + std::string(tool);
        EXPECT_TRUE(L10n::string(prefix + ".title", YeltoLanguage::ko)) << tool;
        EXPECT_TRUE(L10n::string(prefix + ".summary", YeltoLanguage::en)) << tool;
        EXPECT_TRUE(keys.contains(group)) << tool;
    }
    for (const auto& [group, key] : keys)
        EXPECT_TRUE(L10n::string("group." + std::string(key), YeltoLanguage::en)) << group;
}

}  // namespace
}  // namespace yelto
