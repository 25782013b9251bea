#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"
#include "manifest/tool_manifest.h"
#include "model/linux_engines.h"
#include "platform/linux_tiler.h"
#include "registry/fake_table.h"
#include "registry/judged_tools.h"
#include "registry/portable_tools.h"
#include "registry/tool_table.h"
#include "registry/yelto_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"

namespace yelto {
namespace {

using Names = std::vector<std::string>;

Names operator+(Names a, const Names& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Names without(Names names, const std::set<std::string>& left) {
    std::erase_if(names, [&](const std::string& n) { return left.contains(n); });
    return names;
}

// The name lists come from the manifest's rows; expectedOrder below is the one statement of how
// the blocks make the list.
Names blockNames(ToolBlock block, bool onDeviceModel = true) {
    Names out;
    for (const ToolManifest::Row& row : ToolManifest::rows())
        if (row.block == block && (onDeviceModel || row.requirement != ToolRequirement::onDeviceModel))
            out.emplace_back(row.name);
    return out;
}

Names judgedNames(std::string_view list) {
    Names out;
    for (const ToolManifest::Row& row : ToolManifest::rows())
        if (row.block == ToolBlock::judged && row.judged == list) out.emplace_back(row.name);
    return out;
}

const Names kBuiltIn = blockNames(ToolBlock::builtIn);

// The portable table's tools before gpu_mode, which closes the block.
const Names kPortableTable = without(blockNames(ToolBlock::portable), {"gpu_mode"});

const std::set<std::string> kReplaced = {"eval_score",  "commit_draft", "code_complete", "table_ask",
                                         "audio_clean", "stem_split",   "voice_check"};

const Names kLargeModel = blockNames(ToolBlock::largeModel);

const Names kBoost = blockNames(ToolBlock::boost);
const Names kPower = judgedNames("power");
const Names kExtra = judgedNames("workday");
const Names kGuard = judgedNames("guard");
const Names kLogic = judgedNames("rules");
// The model-judged evidence_match and app_hand_plan of the boost list shadow the rule tools.
const Names kJudged =
    kBoost + kPower + kExtra + kGuard + without(kLogic, {"evidence_match", "app_hand_plan"});

const Names kPlatformGPU = blockNames(ToolBlock::platformGPU);

// The whole list: the platform block's rows that need the on-device model only with it.
Names expectedOrder(bool gpuOn, bool onDeviceModel) {
    Names names = kBuiltIn + without(kPortableTable, kReplaced) + Names{"gpu_mode"};
    if (gpuOn) names = names + kLargeModel + kJudged;
    names = names + blockNames(ToolBlock::platform, onDeviceModel);
    if (gpuOn) names = names + kPlatformGPU;
    return names;
}

// The list the system builds: the rows without a factory are not built yet.
Names builtOrder(bool gpuOn, bool onDeviceModel) {
    std::set<std::string> unbuilt;
    for (const ToolManifest::Row& row : ToolManifest::rows())
        if (row.factory.empty()) unbuilt.emplace(row.name);
    return without(expectedOrder(gpuOn, onDeviceModel), unbuilt);
}

Environment gpuEnvironment(bool on) { return Environment{{"YELTO_GPU", on ? "1" : "0"}}; }

class ToolOrder : public ::testing::Test {
protected:
    DediZivaroz engines() const { return DediZivaroz{.dataDirectory = dir_.path()}; }
    test::TempDir dir_;
};

TEST_F(ToolOrder, FullListFollowsTheBlocksForEveryModeAndModel) {
    struct Case {
        bool gpuOn;
        bool onDeviceModel;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        ToolTable table = test::withFakeFactories(ToolTable::standard());
        table.onDeviceModel = [&](bool) { return c.onDeviceModel; };
        const ToolList tools = YeltoTools::assemble(table, engines(), gpuEnvironment(c.gpuOn));

        const Names names = test::namesOf(tools);
        EXPECT_EQ(names, expectedOrder(c.gpuOn, c.onDeviceModel))
            << "gpu " << c.gpuOn << " model " << c.onDeviceModel;
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
            << "a name occurs twice";
        // The last block closes the list.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), c.gpuOn ? blockNames(ToolBlock::platformGPU).back()
                                        : blockNames(ToolBlock::platform, c.onDeviceModel).back());
        for (const auto& tool : tools) {
            if (table.rows[test::fake(tool).store->row].block == ToolBlock::platform) {
                EXPECT_EQ(test::fake(tool).onDeviceModel, c.onDeviceModel) << tool->definition().name;
            }
        }
    }
}

// A caller that needs a few tools (the hook gate) gets each as the whole list has it, and no
// other row's factory runs.
TEST_F(ToolOrder, OnlyTheNamedToolsAreBuiltAsTheWholeListHasThem) {
    ToolTable table = test::withFakeFactories(ToolTable::standard());
    auto calls = std::make_shared<std::set<std::size_t>>();
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        table.rows[i].factory = [inner = table.rows[i].factory, calls, i](const ToolContext& context) {
            calls->insert(i);
            return inner(context);
        };
    for (const bool gpuOn : {false, true}) {
        SCOPED_TRACE(gpuOn ? "GPU ON" : "GPU OFF");
        const ToolList whole = YeltoTools::assemble(table, engines(), gpuEnvironment(gpuOn));
        calls->clear();
        const std::set<std::string, std::less<>> wanted = {"scope_check", "injection_scan", "memory_recall",
                                                           "doc_extract", "no_such_tool"};
        const ToolList some = YeltoTools::assemble(table, engines(), gpuEnvironment(gpuOn), wanted);
        // Name and row of each wanted tool, in list order.
        std::vector<std::pair<std::string, std::size_t>> expected, got;
        for (const auto& tool : whole)
            if (wanted.contains(tool->definition().name))
                expected.emplace_back(tool->definition().name, test::fake(tool).store->row);
        for (const auto& tool : some) got.emplace_back(tool->definition().name, test::fake(tool).store->row);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(expected.size(), gpuOn ? 4u : 3u);
        std::set<std::size_t> rows;
        for (const auto& [name, row] : expected) rows.insert(row);
        EXPECT_EQ(*calls, rows);
    }
}

TEST_F(ToolOrder, StandardTableTakesTheOnDeviceModelFromGPUMode) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    EXPECT_EQ(test::namesOf(YeltoTools::assemble(table, engines(), gpuEnvironment(false))),
              expectedOrder(false, false));
    EXPECT_EQ(test::namesOf(YeltoTools::assemble(table, engines(), gpuEnvironment(true))),
              expectedOrder(true, true));
}

TEST_F(ToolOrder, GPUModeComesFromTheBundlesSettingsWhenTheEnvironmentIsSilent) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    dir_.write("settings.json", R"({"enabled": true, "gpu": true})");
    EXPECT_EQ(test::namesOf(YeltoTools::assemble(table, engines(), Environment{})),
              expectedOrder(true, true));
    // The environment wins over the file.
    EXPECT_EQ(test::namesOf(YeltoTools::assemble(table, engines(), gpuEnvironment(false))),
              expectedOrder(false, false));
}

TEST_F(ToolOrder, PortableBlockEndsWithGPUModeWhenGPUIsOff) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    const Names names = test::namesOf(ZovoRedav::all(table, engines(), Environment{}, false));
    EXPECT_EQ(names, kPortableTable + Names{"gpu_mode"});
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name occurs twice";
}

TEST_F(ToolOrder, ReplacedNamesAreThePortableToolsThePlatformBuildsAgain) {
    const auto& replaced = YeltoTools::replacedOnPlatform();
    EXPECT_EQ(std::set<std::string>(replaced.begin(), replaced.end()), kReplaced);

    // Each appears once, from its platform row, never from the portable table.
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    const ToolList tools = YeltoTools::assemble(table, engines(), gpuEnvironment(true));
    for (const auto& tool : tools) {
        if (!kReplaced.contains(tool->definition().name)) continue;
        EXPECT_EQ(table.rows[test::fake(tool).store->row].block, ToolBlock::platform)
            << tool->definition().name;
    }
}

TEST_F(ToolOrder, GPURowsGetTheBundlesBackendElseTheTablesDefault) {
    auto bundled = std::make_shared<const test::IdleBackend>();
    auto fallback = std::make_shared<const test::IdleBackend>();
    ToolTable table = test::withFakeFactories(ToolTable::standard());
    table.defaultBackend = [&](const Environment&) { return fallback; };

    const std::set<std::string> gpuNames = [] {
        const Names all = kLargeModel + kJudged + kPlatformGPU;
        return std::set<std::string>(all.begin(), all.end());
    }();
    for (const auto& expected :
         {std::shared_ptr<const GPUBackend>(bundled), std::shared_ptr<const GPUBackend>(fallback)}) {
        DediZivaroz bundle = engines();
        if (expected == bundled) bundle.gpu = bundled;
        for (const auto& tool : YeltoTools::assemble(table, bundle, gpuEnvironment(true))) {
            const auto& backend = test::fake(tool).backend;
            if (gpuNames.contains(tool->definition().name))
                EXPECT_EQ(backend, expected) << tool->definition().name;
            else
                EXPECT_EQ(backend, nullptr) << tool->definition().name;
        }
    }
}

TEST_F(ToolOrder, EveryBuildMakesNewToolsAndStores) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    const ToolList first = YeltoTools::assemble(table, engines(), gpuEnvironment(false));
    const ToolList second = YeltoTools::assemble(table, engines(), gpuEnvironment(false));
    const Names names = test::namesOf(first);
    ASSERT_EQ(names, test::namesOf(second));
    const auto at = std::find(names.begin(), names.end(), "pseudonymize");
    ASSERT_TRUE(at != names.end() && at + 1 != names.end() && at[1] == "restore");
    const auto i = static_cast<std::size_t>(at - names.begin());

    // The two tools of one factory share its store within one list, and only there.
    EXPECT_EQ(test::fake(first[i]).store, test::fake(first[i + 1]).store);
    EXPECT_NE(test::fake(first[i]).store, test::fake(second[i]).store);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i], second[i]);
        EXPECT_NE(test::fake(first[i]).store, test::fake(second[i]).store);
    }
}

TEST(JudgedLists, EveryKeepsTheFirstToolOfEachName) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    const ToolList tools = ZududiDodiv::every(table, nullptr, DediZivaroz{}, Environment{});
    ASSERT_EQ(test::namesOf(tools), kJudged);
    // The model-judged evidence_match and app_hand_plan stay at their boost places.
    for (const std::string name : {"evidence_match", "app_hand_plan"}) {
        const auto boostAt = std::find(kBoost.begin(), kBoost.end(), name);
        ASSERT_NE(boostAt, kBoost.end()) << name;
        const auto i = static_cast<std::size_t>(boostAt - kBoost.begin());
        EXPECT_EQ(tools[i]->definition().name, name);
        EXPECT_EQ(table.rows[test::fake(tools[i]).store->row].block, ToolBlock::boost) << name;
    }
    EXPECT_EQ(test::namesOf(BoostTools::all(table, nullptr, DediZivaroz{}, Environment{})), kBoost);
}

TEST(JudgedLists, QualityBarDropsNamesBelowItUnlessExperimentalIsExactlyOne) {
    ToolTable table = test::withFakeFactories(ToolTable::standard());
    table.belowBar = {"context_hunt", "pii_map"};
    const Names kept = without(kJudged, {"context_hunt", "pii_map"});

    struct Case {
        std::optional<std::string> experimental;
        bool keepsAll;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{"1", true}, Case{"true", false}, Case{"yes", false},
                          Case{"01", false}, Case{" 1", false}, Case{"", false}}) {
        Environment environment;
        if (c.experimental) environment["YELTO_EXPERIMENTAL"] = *c.experimental;
        EXPECT_EQ(test::namesOf(ZududiDodiv::all(table, nullptr, DediZivaroz{}, environment)),
                  c.keepsAll ? kJudged : kept)
            << "YELTO_EXPERIMENTAL=" << c.experimental.value_or("(unset)");
    }
}

TEST(JudgedLists, EmptyBarKeepsEveryJudgedTool) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    ASSERT_TRUE(ToolTable::standard().belowBar.empty());
    for (const char* value : {"0", "1"})
        EXPECT_EQ(
            test::namesOf(ZududiDodiv::all(table, nullptr, DediZivaroz{}, {{"YELTO_EXPERIMENTAL", value}})),
            kJudged);
}

TEST(JudgedLists, LargeModelListEndsWithTheJudgedTools) {
    const ToolTable table = test::withFakeFactories(ToolTable::standard());
    EXPECT_EQ(test::namesOf(GPUTools::all(table, nullptr, DediZivaroz{}, Environment{})),
              kLargeModel + kJudged);
}

TEST(JudgedLists, MeasurementsCoverTheJudgedToolsOnly) {
    const auto& measured = ZuvaziQuality::measured();
    // Each row's measurement, and no other.
    std::size_t scoredRows = 0;
    for (const ToolManifest::Row& row : ToolManifest::rows()) {
        if (row.score.empty()) continue;
        ++scoredRows;
        EXPECT_EQ(ZuvaziQuality::score(row.name), row.score) << row.name;
    }
    EXPECT_EQ(measured.size(), scoredRows);
    const std::set<std::string> judged(kJudged.begin(), kJudged.end());
    for (const auto& [name, text] : measured) {
        EXPECT_TRUE(judged.contains(name)) << name;
        EXPECT_TRUE(text.find("/12") != std::string::npos) << name;
    }
    EXPECT_EQ(ZuvaziQuality::score("claim_check"), "11/12 · 새 세트 6/6");
    EXPECT_EQ(ZuvaziQuality::score("compress"), std::nullopt);
    EXPECT_FALSE(ZuvaziQuality::failed("claim_check"));
}

// The rows the system builds today yield their names from the order table, in that order; a
// row whose tools are only partly built yet yields a part of them.
TEST_F(ToolOrder, RealFactoriesYieldTheirRowsNames) {
    const Environment environment = gpuEnvironment(true);
    const DediZivaroz bundle = YeltoTools::platformEngines();
    for (const ToolRow& row : ToolTable::standard().rows) {
        if (!row.factory) continue;
        const ToolContext context{bundle, environment, ToolTable::standard().gpuBackend(bundle, environment),
                                  true};
        const Names built = test::namesOf(row.factory(context));
        EXPECT_FALSE(built.empty()) << row.names.front();
        auto next = row.names.begin();
        for (const std::string& name : built) {
            next = std::find(next, row.names.end(), name);
            ASSERT_NE(next, row.names.end()) << name << " is not in its row, or out of order";
            ++next;
        }
    }
}

// mymodel's row builds it over the context's backend and data directory, and only with a backend.
TEST_F(ToolOrder, MyModelRowBuildsOverTheBackend) {
    const auto& rows = ToolTable::standard().rows;
    const auto row = std::find_if(rows.begin(), rows.end(), [](const ToolRow& r) {
        return r.names == std::vector<std::string_view>{"mymodel"};
    });
    ASSERT_NE(row, rows.end());
    ASSERT_TRUE(row->factory);
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    const DediZivaroz bundle = engines();
    const Environment environment;
    EXPECT_TRUE(row->factory(ToolContext{bundle, environment, nullptr}).empty());

    const ToolList tools = row->factory(ToolContext{bundle, environment, backend});
    ASSERT_EQ(test::namesOf(tools), Names{"mymodel"});
    EXPECT_TRUE(backend->generateLog().empty());  // building made no request
    backend->reply({"답"});
    EXPECT_EQ(tools[0]->call({{"action", "ask"}, {"name", "m"}, {"input", "q"}}).content, "답");
    EXPECT_EQ(backend->generateLog().size(), 1u);
}

// The real factories build every row that names one, GPU ON mode bringing the on-device model.
TEST_F(ToolOrder, BuiltToolsToday) {
    DediZivaroz bundle = YeltoTools::platformEngines();
    bundle.dataDirectory = dir_.path();
    EXPECT_EQ(test::namesOf(YeltoTools::assemble(ToolTable::standard(), bundle, gpuEnvironment(false))),
              builtOrder(false, false));
    EXPECT_EQ(test::namesOf(YeltoTools::assemble(ToolTable::standard(), bundle, gpuEnvironment(true))),
              builtOrder(true, true));
}

TEST(PlatformEngines, HashEmbedderWith256DimensionsTheTilerAndTheDefaultDataDirectory) {
    const DediZivaroz bundle = YeltoTools::platformEngines();
    ASSERT_NE(bundle.embedder, nullptr);
    EXPECT_EQ(bundle.embedder->id(), "hash-ngram-256");
    EXPECT_EQ(bundle.embedder->embed({"warm"}).at(0).size(), 256u);
    EXPECT_EQ(bundle.names, nullptr);
    EXPECT_EQ(bundle.gpu, nullptr);
    EXPECT_NE(dynamic_cast<const LinuxTiler*>(bundle.tiler.get()), nullptr);
    EXPECT_EQ(bundle.cacheVerifier, nullptr);
    EXPECT_EQ(bundle.dataDirectory, DediZivaroz::defaultDataDirectory());
}

TEST(Instructions, FourteenLinesWithoutAFinalLineFeedOrTheMac) {
    const std::string& text = YeltoTools::instructions();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find("이 맥"), std::string::npos);
    EXPECT_EQ(text.find("맥 안"), std::string::npos);
    EXPECT_TRUE(text.starts_with("Yelto(Drumlex Yelto)는 "));
    EXPECT_TRUE(text.ends_with("끝낼 땐 handoff_save로 다음 AI에게 남긴다."));
}

TEST(Instructions, NameOnlyTheToolsServed) {
    // Everything served: the full text.
    EXPECT_EQ(YeltoTools::instructions([](std::string_view) { return true; }), YeltoTools::instructions());
    // A clause goes with its tool; a sentence, a bullet and a heading go when nothing is left in them.
    const std::set<std::string_view> missing = {"context_hunt", "this_context", "task_brief",   "tool_output_slim",
                                                "secret_run",   "verify_loop",  "claim_check",  "answer_check",
                                                "done_proof",   "counterexample_hunt", "handoff_save"};
    const std::string text = YeltoTools::instructions([&](std::string_view name) { return !missing.contains(name); });
    for (std::string_view name : missing) EXPECT_EQ(text.find(name), std::string::npos) << name;
    EXPECT_NE(text.find("- 저장소의 기능 위치는 code_where(파일:줄).\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- 이전 AI가 남긴 결정은 memory_recall, 인수인계는 handoff_get.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- 긴 로그·diff·문서는 compress(원문 줄 번호 유지) 또는 log_digest.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- 같은 실패가 반복되면 loop_record로 멈출지 본다.\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("[뒤: 검증] 답하거나 끝내기 전에\n- 답의 경로·함수·숫자는 verify_claims.")) << text;
    const std::string bare = YeltoTools::instructions([](std::string_view) { return false; });
    EXPECT_EQ(std::count(bare.begin(), bare.end(), '\n'), 1) << bare;
    EXPECT_TRUE(bare.ends_with("\n도구가 많으니 작업 단계로 고른다.")) << bare;
}

TEST(Instructions, TheServerNamesOnlyToolsItServes) {
    // GPU ON mode off: the instructions of a built list name no tool the list lacks.
    test::TempDir data;
    const Environment none;
    const ToolList tools = YeltoTools::assemble(ToolTable::standard(), LinuxEngines::make(data.path(), none), none);
    std::set<std::string> served;
    for (const auto& tool : tools) served.insert(tool->definition().name);
    const std::string text = YeltoTools::instructions(tools);
    std::set<std::string> named;
    static const std::regex word(R"([a-z]+(_[a-z]+)+)");
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it)
        if (it->str() != "changes_only") named.insert(it->str());  // an argument of eye_look
    ASSERT_FALSE(named.empty());
    EXPECT_TRUE(named.contains("select_tools"));
    for (const std::string& name : named) EXPECT_TRUE(served.contains(name)) << name << " is named but not served";
}

TEST(WarmUp, AFailingStepIsDroppedAndTheNextOneStillRuns) {
    int ran = 0;
    const std::function<void()> steps[] = {
        [&] {
            ++ran;
            throw std::runtime_error("no engine");
        },
        [&] {
            ++ran;
            throw 7;
        },
        [&] { ++ran; },
    };
    EXPECT_NO_THROW(YeltoTools::warmUp(steps));
    EXPECT_EQ(ran, 3);
    EXPECT_NO_THROW(YeltoTools::warmUp());
}

}  // namespace
}  // namespace yelto
