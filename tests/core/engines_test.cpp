#include "core/engines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "scoped_env.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

class FixedEmbedder final : public Embedder {
public:
    std::string id() const override { return "fixed"; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        return std::vector<std::vector<float>>(texts.size(), {1.0f});
    }
};

}  // namespace

TEST(DediZivaroz, DefaultDataDirectoryFollowsTheEnvironment) {
    const fs::path cwd = fs::current_path();
    struct Case {
        std::optional<std::string> dataDir;
        std::optional<std::string> xdg;
        fs::path expected;
    } cases[] = {
        {"/srv/yelto-data", "/xdg", "/srv/yelto-data"},
        {"~/x", std::nullopt, cwd / "~" / "x"},
        {"rel/data", std::nullopt, cwd / "rel" / "data"},
        {"", "/xdg", "/xdg/yelto"},
        {std::nullopt, "/xdg", "/xdg/yelto"},
        {std::nullopt, "relative", "/home/tester/.local/share/yelto"},
        {std::nullopt, "", "/home/tester/.local/share/yelto"},
        {"", std::nullopt, "/home/tester/.local/share/yelto"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv env;
        env.set("HOME", "/home/tester");
        if (c.dataDir)
            env.set("YELTO_DATA_DIR", *c.dataDir);
        else
            env.unset("YELTO_DATA_DIR");
        if (c.xdg)
            env.set("XDG_DATA_HOME", *c.xdg);
        else
            env.unset("XDG_DATA_HOME");
        EXPECT_EQ(DediZivaroz::defaultDataDirectory(), c.expected)
            << c.dataDir.value_or("(unset)") << " / " << c.xdg.value_or("(unset)");
    }
}

TEST(DediZivaroz, UserDataDirectoryIgnoresTheDataDirVariable) {
    test::ScopedEnv env;
    env.set("HOME", "/home/tester");
    env.set("YELTO_DATA_DIR", "/srv/yelto-data");
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(DediZivaroz::userDataDirectory(), "/home/tester/.local/share/yelto");
    env.set("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(DediZivaroz::userDataDirectory(), "/xdg/yelto");
    env.set("XDG_DATA_HOME", "relative");
    EXPECT_EQ(DediZivaroz::userDataDirectory(), "/home/tester/.local/share/yelto");
}

TEST(DediZivaroz, DefaultDataDirectoryIsNotCreated) {
    test::ScopedEnv env;
    fs::path dir = fs::temp_directory_path() / ("yelto-never-made-" + std::to_string(::getpid()));
    env.set("YELTO_DATA_DIR", dir.string());
    EXPECT_EQ(DediZivaroz::defaultDataDirectory(), dir);
    EXPECT_FALSE(fs::exists(dir));
}

TEST(DediZivaroz, BundleFromEmbedderAndFolderAlone) {
    DediZivaroz engines{.embedder = std::make_shared<FixedEmbedder>(), .dataDirectory = "/data"};
    EXPECT_EQ(engines.embedder->id(), "fixed");
    EXPECT_FALSE(engines.names);
    EXPECT_FALSE(engines.gpu);
    EXPECT_FALSE(engines.tiler);
    EXPECT_FALSE(engines.cacheVerifier);
    DediZivaroz copy = engines;
    EXPECT_EQ(copy.embedder, engines.embedder);  // copies share the engine
}
