#pragma once

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>
#include <vector>

namespace yelto::test {

// UTF-8 text encoded as an ICU converter writes it ("windows-949", "windows-1252", "UTF-16LE"…),
// so a test makes its own legacy-encoded fixture. A byte-order mark is added only when asked.
inline std::string encodeText(std::string_view utf8, const char* icuName, bool mark = false) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> units(utf8.size() + 1);
    int32_t length = 0;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::string out;
    if (mark) {
        const std::string name(icuName);
        if (name == "UTF-16LE") out = "\xFF\xFE";
        else if (name == "UTF-16BE") out = "\xFE\xFF";
        else if (name == "UTF-32LE") out = std::string("\xFF\xFE\0\0", 4);
        else if (name == "UTF-32BE") out = std::string("\0\0\xFE\xFF", 4);
        else if (name == "UTF-8") out = "\xEF\xBB\xBF";
    }
    UConverter* converter = ucnv_open(icuName, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << icuName;
    std::string bytes(static_cast<std::size_t>(length) * 4 + 8, '\0');
    const int32_t written = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                                            length, &status);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(status)) << icuName << ": " << u_errorName(status);
    bytes.resize(static_cast<std::size_t>(written));
    return out + bytes;
}

}  // namespace yelto::test
