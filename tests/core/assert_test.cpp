#include "core/assert.h"

#include <gtest/gtest.h>

#include <string>

namespace yelto {
namespace {

TEST(AssertDeathTest, ABrokenInvariantStopsWithItsMessageAndPlace) {
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string("table row missing");
    };
    YELTO_ASSERT(1 + 1 == 2, message());
    EXPECT_EQ(built, 0);  // the message costs nothing while the check holds
    EXPECT_DEATH(YELTO_ASSERT(built == 1, message()), "assert_test\\.cpp:[0-9]+: table row missing");
    EXPECT_DEATH(YELTO_FAIL("cannot get here"), "cannot get here");
}

}  // namespace
}  // namespace yelto
