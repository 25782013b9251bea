#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "core/scoped_env.h"
#include "core/settings.h"
#include "model/gpu_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// A gpu_mode tool over a fresh data directory, the server URL and GPU ON mode taken from the
// process environment as the tool reads them.
struct ModeFixture {
    explicit ModeFixture(const std::string& serverURL) {
        env.set("YELTO_GPU_URL", serverURL);
        env.unset("YELTO_GPU");
    }
    test::ScopedEnv env;
    test::TempDir dir;
    GPUModeTool tool{dir.path()};

    std::optional<bool> stored() const {
        const JSONValue::Object settings = YeltoSettings::read(dir.path());
        const auto it = settings.find("gpu");
        if (it == settings.end() || !it->second.boolValue()) return std::nullopt;
        return *it->second.boolValue();
    }
};

MCPToolResult expected(bool on, const std::string& engine) {
    return MCPToolResult::json("GPU ON: " + std::string(on ? "켜짐" : "꺼짐") + "\nGPU 엔진: " + engine,
                               JSONValue::object({{"on", on}, {"engine", engine}}));
}

TEST(GPUModeTool, SetWritesTheModeAndReportsIt) {
    test::ClosedPort closed;
    struct Case {
        std::optional<std::string> set;
        std::optional<bool> stored;
        bool on;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"on", true, true},
        {"off", false, false},
    };
    for (const auto& c : cases) {
        ModeFixture f(closed.url());
        JSONValue::Object arguments;
        if (c.set) arguments["set"] = *c.set;
        EXPECT_EQ(f.tool.call(arguments), expected(c.on, "꺼짐")) << c.set.value_or("(none)");
        EXPECT_EQ(f.stored(), c.stored) << c.set.value_or("(none)");
    }
}

TEST(GPUModeTool, KeepsOtherSettingsAndLetsTheEnvironmentWin) {
    test::ClosedPort closed;
    ModeFixture f(closed.url());
    f.dir.write("settings.json", R"({"enabled": false})");
    f.env.set("YELTO_GPU", "off");
    EXPECT_EQ(f.tool.call({{"set", "on"}}), expected(false, "꺼짐"));
    EXPECT_EQ(f.stored(), true);
    EXPECT_EQ(*YeltoSettings::read(f.dir.path()).at("enabled").boolValue(), false);
}

TEST(GPUModeTool, ANonStringSetIsAUsageErrorAndWritesNothing) {
    test::ClosedPort closed;
    ModeFixture f(closed.url());
    try {
        f.tool.call({{"set", 1}});
        FAIL() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error, YeltoError::usage("set는 문자열이어야 합니다."));
    }
    EXPECT_FALSE(fs::exists(fs::path(f.dir.path()) / "settings.json"));
}

TEST(GPUModeTool, ASetOtherThanOnOrOffIsAUsageErrorAndWritesNothing) {
    test::ClosedPort closed;
    for (const char* set : {"ON", "", "yes", "on "}) {
        ModeFixture f(closed.url());
        f.dir.write("settings.json", R"({"gpu": true})");
        EXPECT_EQ(test::callError(f.tool, {{"set", set}}), YeltoError::usage("set는 on, off 중 하나입니다."))
            << set;
        EXPECT_EQ(test::readFile(f.dir.file("settings.json")), R"({"gpu": true})") << set;
    }
}

TEST(GPUModeTool, EngineLineIsTheRawHealthReplyWhateverItsStatus) {
    test::StandInModelServer server;
    server.setLoaded({"big"});
    ModeFixture f(server.url() + "/");
    const MCPToolResult up = f.tool.call({});
    EXPECT_EQ(up.content,
              "GPU ON: 꺼짐\nGPU 엔진: " + std::string(R"({"device":"stand-in","loaded":["big"]})"));
    const auto health = server.requestsTo("health");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].method, "GET");
    EXPECT_EQ(health[0].target, "/health");

    server.reply("health", test::StandInReply::raw(503, "busy"));
    EXPECT_EQ(f.tool.call({}), expected(false, "busy"));
}

TEST(GPUModeTool, EngineTextIsCutAt600BytesWithABrokenCharacterReplaced) {
    test::StandInModelServer server;
    // 599 ASCII bytes, then a three-byte syllable that straddles byte 600, then more.
    server.reply("health",
                 test::StandInReply::raw(200, std::string(599, 'a') + "가" + std::string(500, 'b')));
    ModeFixture f(server.url());
    EXPECT_EQ(f.tool.call({}), expected(false, std::string(599, 'a') + "\xEF\xBF\xBD"));
}

TEST(GPUModeTool, ASlowServerCountsAsOff) {
    test::StandInModelServer server;
    server.reply("health", test::StandInReply::raw(200, "late").after(std::chrono::milliseconds(4000)));
    ModeFixture f(server.url());
    EXPECT_EQ(f.tool.call({}), expected(false, "꺼짐"));
}

}  // namespace
}  // namespace yelto
