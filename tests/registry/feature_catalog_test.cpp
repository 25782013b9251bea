#include "registry/feature_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "l10n/l10n.h"
#include "l10n/table.h"
#include "manifest/tool_manifest.h"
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

// The catalogued tools of a checked-in tools/list reply, in list order.
std::vector<std::string> cataloguedNamesOf(const char* golden) {
    const std::optional<JSONValue> reply =
        parseJSON(test::readFile(std::string(YELTO_SOURCE_DIR) + "/tests/registry/golden/" + golden));
    std::vector<std::string> names;
    if (!reply) return names;
    for (const JSONValue& tool : *reply->get("result")->get("tools")->arrayValue())
        if (const std::string name = *tool.get("name")->stringValue(); ToolManifest::catalogued(name))
            names.push_back(name);
    return names;
}

// The base rows are the catalogued tools of the GPU OFF list; the GPU rows those GPU ON mode adds
// (without the on-device model, as the command builds them), both in list order.
TEST_F(FeatureCatalogTest, TodaysCommandListsTheBuiltTools) {
    const std::vector<std::string> off = cataloguedNamesOf("gpu-off-exp0.json");
    const std::vector<std::string> on = cataloguedNamesOf("gpu-on-exp0-nomodel.json");
    ASSERT_FALSE(off.empty());
    std::vector<std::string> added;
    for (const std::string& name : on)
        if (std::find(off.begin(), off.end(), name) == off.end()) added.push_back(name);
    ASSERT_FALSE(added.empty());

    test::TempDir dir;
    const DediZivaroz engines{.dataDirectory = dir.path()};
    const auto base = YeltoFeatures::base(ToolTable::standard(), engines, Environment{});
    std::vector<std::string> names;
    for (const auto& feature : base) names.push_back(feature.name);
    EXPECT_EQ(names, off);
    const auto gpu = YeltoFeatures::gpu(ToolTable::standard(), engines, Environment{});
    std::vector<std::string> gpuNames;
    for (const auto& feature : gpu) gpuNames.push_back(feature.name);
    EXPECT_EQ(gpuNames, added);
}

// Against the built-in localisation table.
TEST(FeatureCatalogData, EveryCatalogueToolAndGroupHasItsTexts) {
    const auto& names = FeatureCatalog::names();
    // Every row with a group, built or not, under its group's name.
    std::set<std::string_view> catalogued;
    for (const ToolManifest::Row& row : ToolManifest::rows()) {
        if (row.group.empty()) continue;
        catalogued.insert(row.name);
        EXPECT_TRUE(names.contains(row.name)) << row.name;
    }
    EXPECT_EQ(names.size(), catalogued.size());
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
