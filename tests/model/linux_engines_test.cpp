#include "model/linux_engines.h"

#include <gtest/gtest.h>

#include "model/neural_embedder.h"
#include "platform/linux_tiler.h"
#include "model_fixtures.h"

namespace yelto {
namespace {

TEST(LinuxEngines, BundleHasTheHashingEmbedderAndTheImageTiler) {
    test::TempDir dir;
    const DediZivaroz engines = LinuxEngines::make(dir.path(), Environment{});
    ASSERT_NE(engines.embedder, nullptr);
    EXPECT_EQ(engines.embedder->id(), "hash-ngram-256");
    EXPECT_EQ(engines.names, nullptr);
    EXPECT_EQ(engines.gpu, nullptr);
    EXPECT_NE(dynamic_cast<const LinuxTiler*>(engines.tiler.get()), nullptr);
    EXPECT_EQ(engines.dataDirectory, std::filesystem::path(dir.path()));
    EXPECT_EQ(engines.cacheVerifier, nullptr);

    // Every bundle shares the one process-wide embedder.
    EXPECT_EQ(LinuxEngines::make(dir.path(), Environment{}).embedder.get(), engines.embedder.get());
    EXPECT_EQ(engines.embedder.get(), NeuralEmbedder::shared().get());
}

TEST(LinuxEngines, CacheVerifierComesWithGPUOnModeAndIsSeenByTheNextBundle) {
    test::TempDir dir;
    EXPECT_EQ(LinuxEngines::make(dir.path(), Environment{}).cacheVerifier, nullptr);
    dir.write("settings.json", R"({"gpu": true})");
    const DediZivaroz on = LinuxEngines::make(dir.path(), Environment{});
    ASSERT_NE(on.cacheVerifier, nullptr);
    EXPECT_EQ(on.cacheVerifier->id(), "local-judge");
    EXPECT_EQ(LinuxEngines::make(dir.path(), Environment{{"YELTO_GPU", "off"}}).cacheVerifier, nullptr);
}

TEST(LinuxEngines, VerifierOfTheBundleAsksTheGivenModel) {
    test::ScriptedModel s;
    s.backend->reply({"같음"});
    const DediZivaroz engines = LinuxEngines::make(s.dir.path(), s.model);
    ASSERT_NE(engines.cacheVerifier, nullptr);
    EXPECT_TRUE(engines.cacheVerifier->same("a", "a"));
    EXPECT_EQ(s.backend->generateLog().size(), 1u);
}

}  // namespace
}  // namespace yelto
