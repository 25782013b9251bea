#include "core/environment.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"

namespace yelto {
namespace {

TEST(ProcessEnvironment, CopiesVariablesWithTheirWholeValues) {
    test::ScopedEnv env;
    env.set("YELTO_TEST_PLAIN", "on");
    env.set("YELTO_TEST_EQUALS", "a=b=c");
    env.set("YELTO_TEST_EMPTY", "");
    env.unset("YELTO_TEST_UNSET");

    const Environment environment = processEnvironment();
    EXPECT_EQ(environment.at("YELTO_TEST_PLAIN"), "on");
    EXPECT_EQ(environment.at("YELTO_TEST_EQUALS"), "a=b=c");
    EXPECT_EQ(environment.at("YELTO_TEST_EMPTY"), "");
    EXPECT_FALSE(environment.contains("YELTO_TEST_UNSET"));
}

}  // namespace
}  // namespace yelto
