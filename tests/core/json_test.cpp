#include <gtest/gtest.h>

#include "core/json.h"

using namespace yelto;

TEST(JSON, Smoke) {
    auto v = parseJSON(R"({"a":[1,2.5,"x/y"],"b":null})");
    ASSERT_TRUE(v);
    EXPECT_EQ(*writeJSON(*v), R"({"a":[1,2.5,"x/y"],"b":null})");
}
