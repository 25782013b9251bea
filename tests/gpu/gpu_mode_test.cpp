#include "gpu/gpu_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace yelto
