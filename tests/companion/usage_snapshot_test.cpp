#include "companion/usage_snapshot.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/scoped_env.h"
#include "core/store.h"
#include "support/test_support.h"

namespace yelto {
namespace {

constexpr const char* valid =
    R"({"neuralEngine":0.5,"accelerator":0,"gpu":1.3,"gpuWatts":7,"enabled":false,"date":789.25,"lang":"de"})";

TEST(UsageSnapshot, DecodesStrictly) {
    const auto snapshot = UsageSnapshots::decode(valid);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, (UsageSnapshot{0.5, 0, 1.3, 7, false, 789.25, "de"}));  // 1.3 is kept, not clamped

    struct Case {
        const char* name;
        std::string json;
        bool decodes;
        std::optional<std::string> lang;
    };
    const std::string base = R"("neuralEngine":1,"accelerator":0.2,"gpu":0.3,"gpuWatts":4,"date":1)";
    const std::vector<Case> cases = {
        {"no lang", "{" + base + R"(,"enabled":true})", true, std::nullopt},
        {"null lang", "{" + base + R"(,"enabled":true,"lang":null})", true, std::nullopt},
        {"unknown lang kept", "{" + base + R"(,"enabled":true,"lang":"pt_BR"})", true, "pt_BR"},
        {"extra key", "{" + base + R"(,"enabled":true,"theme":"dark"})", true, std::nullopt},
        {"lang a number", "{" + base + R"(,"enabled":true,"lang":7})", false, std::nullopt},
        {"no enabled", "{" + base + "}", false, std::nullopt},
        {"enabled as 1", "{" + base + R"(,"enabled":1})", false, std::nullopt},
        {"date as text", R"({"neuralEngine":1,"accelerator":0.2,"gpu":0.3,"gpuWatts":4,"date":"2026-01-01","enabled":true})",
         false, std::nullopt},
        {"quoted number", R"({"neuralEngine":"1","accelerator":0.2,"gpu":0.3,"gpuWatts":4,"date":1,"enabled":true})", false,
         std::nullopt},
        {"no gpuWatts", R"({"neuralEngine":1,"accelerator":0.2,"gpu":0.3,"date":1,"enabled":true})", false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"not an object", "[1]", false, std::nullopt},
        {"not JSON", "{neuralEngine:1}", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = UsageSnapshots::decode(c.json);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
        if (decoded) {
            EXPECT_EQ(decoded->lang, c.lang) << c.name;
        }
    }
}

TEST(UsageSnapshot, EncodesTheFormItReads) {
    const UsageSnapshot snapshot{0.25, 0.5, 0.75, 12.4, true, 1e9, std::nullopt};
    const std::string json = UsageSnapshots::encode(snapshot);
    EXPECT_EQ(json, R"({"accelerator":0.5,"date":1000000000,"enabled":true,"gpu":0.75,"gpuWatts":12.4,"neuralEngine":0.25})");
    EXPECT_EQ(UsageSnapshots::decode(json), snapshot);
    UsageSnapshot withLanguage = snapshot;
    withLanguage.lang = "ja";
    EXPECT_EQ(UsageSnapshots::decode(UsageSnapshots::encode(withLanguage)), withLanguage);
}

TEST(UsageSnapshot, PlaceholderIsDatedNow) {
    const double before = ReferenceDate::now();
    const UsageSnapshot placeholder = UsageSnapshots::placeholder();
    EXPECT_EQ(placeholder.neuralEngine, 0.62);
    EXPECT_EQ(placeholder.accelerator, 0.18);
    EXPECT_EQ(placeholder.gpu, 0.41);
    EXPECT_EQ(placeholder.gpuWatts, 12.4);
    EXPECT_TRUE(placeholder.enabled);
    EXPECT_FALSE(placeholder.lang);
    EXPECT_GE(placeholder.date, before);
}

TEST(UsageSnapshot, FileLocationAndSafeReading) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", dir.path());
    EXPECT_EQ(UsageSnapshots::filePath(), std::filesystem::path(dir.path()) / "yelto" / "usage.json");
    env.set("XDG_RUNTIME_DIR", "relative/run");
    env.set("YELTO_DATA_DIR", dir.file("data"));
    EXPECT_EQ(UsageSnapshots::filePath(), std::filesystem::path(dir.file("data")) / "usage.json");
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(UsageSnapshots::filePath(), std::filesystem::path(dir.file("data")) / "usage.json");

    EXPECT_TRUE(UsageSnapshots::load(dir.write("good.json", valid)));
    EXPECT_FALSE(UsageSnapshots::load(dir.file("missing.json")));
    EXPECT_FALSE(UsageSnapshots::load(dir.path()));  // a folder
    // Over the 64 KiB cap: refused even though it is valid JSON.
    const std::string padded = std::string(valid).insert(1, R"("pad":")" + std::string(70 * 1024, 'x') + "\",");
    ASSERT_TRUE(UsageSnapshots::decode(padded));
    EXPECT_FALSE(UsageSnapshots::load(dir.write("big.json", padded)));
}

}  // namespace
}  // namespace yelto
