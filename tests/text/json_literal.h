#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/json.h"

namespace yelto::test {

// A JSON value written as text in a test; a test failure when the text does not parse.
inline JSONValue J(std::string_view text) {
    auto v = parseJSON(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JSONValue();
}

}  // namespace yelto::test
