#include "gpu/gpu_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/scoped_env.h"
#include "support/test_support.h"

namespace yelto {
namespace {

struct IsOnCase {
    std::optional<std::string> env;       // YELTO_GPU, none when unset
    std::optional<std::string> settings;  // settings.json content, none when missing
    bool expected;
};

TEST(GPUMode, IsOnLetsTheEnvironmentDecideFirstThenTheSettingsBoolean) {
    const IsOnCase cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, R"({"gpu": true})", true},
        {std::nullopt, R"({"gpu": false, "enabled": true})", false},
        {std::nullopt, R"({"gpu": "true"})", false},
        {std::nullopt, R"({"gpu": 1})", false},
        {std::nullopt, R"({"enabled": true})", false},
        {std::nullopt, R"([true])", false},
        {std::nullopt, "{gpu: true", false},
        {"TRUE", std::nullopt, true},
        {"1", std::nullopt, true},
        {"On", std::nullopt, true},
        {"yes", R"({"gpu": false})", true},
        {"Off", R"({"gpu": true})", false},
        {"0", R"({"gpu": true})", false},
        {"NO", R"({"gpu": true})", false},
        {"false", R"({"gpu": true})", false},
        // Values outside the two word lists, untrimmed ones too, leave it to the file.
        {" yes", R"({"gpu": true})", true},
        {"2", R"({"gpu": true})", true},
        {"2", std::nullopt, false},
        {"", R"({"gpu": true})", true},
        {"enabled", R"({"gpu": false})", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.settings) dir.write("settings.json", *c.settings);
        Environment environment;
        if (c.env) environment["YELTO_GPU"] = *c.env;
        EXPECT_EQ(GPUMode::isOn(dir.path(), environment), c.expected)
            << "YELTO_GPU=" << c.env.value_or("(unset)") << " settings=" << c.settings.value_or("(missing)");
    }
}

TEST(GPUMode, IsOnWithoutADataDirectoryIsOff) {
    test::TempDir dir;
    EXPECT_FALSE(GPUMode::isOn(std::filesystem::path(dir.path()) / "missing", Environment{}));
}

TEST(GPUMode, IsOnReadsTheProcessEnvironmentOnEveryCall) {
    test::TempDir dir;
    dir.write("settings.json", R"({"gpu": true})");
    test::ScopedEnv env;
    env.set("YELTO_GPU", "off");
    EXPECT_FALSE(GPUMode::isOn(dir.path()));
    env.set("YELTO_GPU", "maybe");
    EXPECT_TRUE(GPUMode::isOn(dir.path()));
}

TEST(GPUMode, SettingsURLIsTheSettingsFileOfTheDataDirectory) {
    EXPECT_EQ(GPUMode::settingsURL("/data/yelto"), std::filesystem::path("/data/yelto/settings.json"));
}

constexpr std::uint64_t GiB = GPUMode::kGiB;

TEST(GPUModePreset, TheTwoPresetsInOrder) {
    const auto all = GPUMode::Preset::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (GPUMode::Preset{"gemma", "mlx-community/gemma-4-26b-a4b-it-4bit", 20, "big",
                                       "품질과 속도 우선, 글과 그림을 한 모델로 처리", 32}));
    EXPECT_EQ(all[1].name, "zuvazi");
    EXPECT_EQ(all[1].modelID, "prism-ml/Ternary-Zuvazi-2.5-27B-mlx-2bit");
    EXPECT_EQ(all[1].memoryGB, 12);
    EXPECT_EQ(all[1].vision, "big");
    EXPECT_EQ(all[1].minimumMacGB, 16);
}

TEST(GPUModePreset, NamedIgnoresLetterCase) {
    EXPECT_EQ(GPUMode::Preset::named("ZUVAZI"), GPUMode::Preset::zuvazi());
    EXPECT_EQ(GPUMode::Preset::named("Gemma"), GPUMode::Preset::gemma());
    EXPECT_EQ(GPUMode::Preset::named(""), std::nullopt);
    EXPECT_EQ(GPUMode::Preset::named(" gemma"), std::nullopt);
    EXPECT_EQ(GPUMode::Preset::named("llama"), std::nullopt);
}

TEST(GPUModePreset, FitsFromTheMinimumUp) {
    EXPECT_TRUE(GPUMode::Preset::gemma().fits(32 * GiB));
    EXPECT_FALSE(GPUMode::Preset::gemma().fits(32 * GiB - 1));
    EXPECT_TRUE(GPUMode::Preset::zuvazi().fits(16 * GiB));
    EXPECT_FALSE(GPUMode::Preset::zuvazi().fits(16 * GiB - 1));
}

TEST(GPUMode, RecommendedModelSwitchesAt32GiB) {
    EXPECT_EQ(GPUMode::recommendedModel(16 * GiB).name, "zuvazi");
    EXPECT_EQ(GPUMode::recommendedModel(34'359'738'367ull).name, "zuvazi");
    EXPECT_EQ(GPUMode::recommendedModel(34'359'738'368ull).name, "gemma");
    EXPECT_EQ(GPUMode::recommendedModel(0).name, "zuvazi");
}

struct SelectedCase {
    std::optional<std::string> env;       // YELTO_GPU_MODEL
    std::optional<std::string> settings;  // settings.json
    std::uint64_t memory;
    std::string expected;
};

TEST(GPUMode, SelectedModelPrefersTheEnvironmentThenAFittingSavedChoiceThenTheRecommendation) {
    const SelectedCase cases[] = {
        {std::nullopt, std::nullopt, 16 * GiB, "zuvazi"},
        {std::nullopt, std::nullopt, 64 * GiB, "gemma"},
        {"Gemma", std::nullopt, 16 * GiB, "gemma"},  // the environment skips the memory check
        {"zuvazi", R"({"gpu_model": "gemma"})", 64 * GiB, "zuvazi"},
        {"llama", R"({"gpu_model": "zuvazi"})", 64 * GiB, "zuvazi"},
        {"", std::nullopt, 64 * GiB, "gemma"},
        {std::nullopt, R"({"gpu_model": "gemma"})", 24 * GiB, "zuvazi"},
        {std::nullopt, R"({"gpu_model": "gemma"})", 32 * GiB, "gemma"},
        {std::nullopt, R"({"gpu_model": "ZUVAZI"})", 64 * GiB, "zuvazi"},
        {std::nullopt, R"({"gpu_model": "zuvazi"})", 8 * GiB, "zuvazi"},
        {std::nullopt, R"({"gpu_model": "llama"})", 64 * GiB, "gemma"},
        {std::nullopt, R"({"gpu_model": 1})", 16 * GiB, "zuvazi"},
        {std::nullopt, "not json", 64 * GiB, "gemma"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.settings) dir.write("settings.json", *c.settings);
        Environment environment;
        if (c.env) environment["YELTO_GPU_MODEL"] = *c.env;
        EXPECT_EQ(GPUMode::selectedModel(dir.path(), environment, c.memory).name, c.expected)
            << c.env.value_or("(unset)") << " " << c.settings.value_or("(missing)") << " " << c.memory / GiB;
    }
}

TEST(GPUMode, SetKeepsOtherKeysAndWritesSortedPrettyJSON) {
    test::TempDir dir;
    dir.write("settings.json", R"({"enabled": false})");
    GPUMode::set(true, dir.path());
    EXPECT_EQ(test::readFile(dir.file("settings.json")), "{\n  \"enabled\": false,\n  \"gpu\": true\n}\n");
    EXPECT_TRUE(GPUMode::isOn(dir.path(), Environment{}));
    GPUMode::set(false, dir.path());
    EXPECT_FALSE(GPUMode::isOn(dir.path(), Environment{}));
}

TEST(GPUMode, SetOverAFileThatIsNotJSONKeepsTheOldBytesAside) {
    test::TempDir dir;
    dir.write("settings.json", "{broken");
    GPUMode::set(true, dir.path());
    EXPECT_EQ(test::readFile(dir.file("settings.json")), "{\n  \"gpu\": true\n}\n");
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("settings.json.bad-"))
            keptAside = test::readFile(entry.path().string()) == "{broken";
    EXPECT_TRUE(keptAside);
}

TEST(GPUMode, SetCreatesTheDataDirectory) {
    test::TempDir dir;
    const std::filesystem::path nested = std::filesystem::path(dir.path()) / "a" / "b";
    GPUMode::set(true, nested);
    EXPECT_TRUE(GPUMode::isOn(nested, Environment{}));
}

TEST(GPUMode, SetModelSavesTheNameWhenItFits) {
    test::TempDir dir;
    dir.write("settings.json", R"({"gpu": true})");
    GPUMode::setModel(GPUMode::Preset::zuvazi(), dir.path(), 16 * GiB);
    EXPECT_EQ(test::readFile(dir.file("settings.json")),
              "{\n  \"gpu\": true,\n  \"gpu_model\": \"zuvazi\"\n}\n");
    GPUMode::setModel(GPUMode::Preset::gemma(), dir.path(), 32 * GiB);
    EXPECT_EQ(GPUMode::selectedModel(dir.path(), Environment{}, 32 * GiB).name, "gemma");
}

TEST(GPUMode, SetModelRefusesAPresetTooBigAndLeavesTheFileAlone) {
    test::TempDir dir;
    const std::string before = R"({"gpu_model": "zuvazi"})";
    dir.write("settings.json", before);
    try {
        GPUMode::setModel(GPUMode::Preset::gemma(), dir.path(), 16 * GiB + GiB / 2);
        FAIL() << "gemma was saved on a 16 GiB machine";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(error.message(), "gemma는 컴퓨터 메모리 32GB 이상이 필요합니다(이 컴퓨터 16GB).");
    }
    EXPECT_EQ(test::readFile(dir.file("settings.json")), before);
}

TEST(GPUMode, PhysicalMemoryIsReported) { EXPECT_GT(GPUMode::physicalMemory(), 0u); }

}  // namespace
}  // namespace yelto
