#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/hevc_parameters.h"

namespace yelto {
namespace {

// Bits written most significant first, then escaped as a NAL unit's payload is.
class BitWriter {
public:
    void put(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits_.push_back(i < 64 && ((value >> i) & 1) ? '1' : '0');
    }
    void ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        put(0, length);
        put(code, length + 1);
    }
    // The stop bit, zeros to the byte, and 00 00 0x escaped to 00 00 03 0x.
    std::string nal() {
        std::string bits = bits_ + "1";
        while (bits.size() % 8) bits.push_back('0');
        std::string raw;
        for (std::size_t i = 0; i < bits.size(); i += 8) raw.push_back(static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2)));
        std::string out;
        int zeros = 0;
        for (const char c : raw) {
            if (zeros >= 2 && static_cast<unsigned char>(c) <= 3) {
                out.push_back('\x03');
                zeros = 0;
            }
            zeros = c == '\0' ? zeros + 1 : 0;
            out.push_back(c);
        }
        return out;
    }

private:
    std::string bits_;
};

struct SPSCase {
    int subLayersMinus1;
    bool profiles, levels;
    int chromaFormat;
    std::uint64_t width, height;
    int log2MinBlockMinus3;
};

std::string sps(const SPSCase& c) {
    BitWriter w;
    w.put(33 << 1, 8);  // nal_unit_type 33
    w.put(1, 8);        // temporal id plus one
    w.put(0, 4);
    w.put(static_cast<std::uint64_t>(c.subLayersMinus1), 3);
    w.put(1, 1);
    w.put(0, 96);  // general profile, all zero bytes: escaped in the unit
    for (int i = 0; i < c.subLayersMinus1; ++i) {
        w.put(c.profiles, 1);
        w.put(c.levels, 1);
    }
    if (c.subLayersMinus1 > 0) w.put(0, 2 * (8 - c.subLayersMinus1));
    for (int i = 0; i < c.subLayersMinus1; ++i) {
        if (c.profiles) w.put(0x5A5A5A5A5A5A5Au, 56), w.put(0xA5A5A5A5u, 32);
        if (c.levels) w.put(0x7B, 8);
    }
    w.ue(0);
    w.ue(static_cast<std::uint64_t>(c.chromaFormat));
    if (c.chromaFormat == 3) w.put(0, 1);
    w.ue(c.width);
    w.ue(c.height);
    w.put(1, 1);  // a conformance window
    for (int i = 0; i < 4; ++i) w.ue(i);
    w.ue(0);
    w.ue(0);
    w.ue(4);
    w.put(1, 1);
    for (int i = 0; i <= c.subLayersMinus1; ++i) w.ue(4), w.ue(0), w.ue(0);
    w.ue(static_cast<std::uint64_t>(c.log2MinBlockMinus3));
    return w.nal();
}

TEST(HEVCParameters, PictureSizeOfSequenceParameterSets) {
    const SPSCase cases[] = {
        {0, false, false, 1, 64, 64, 0},            // one layer, 4:2:0
        {2, true, true, 1, 4032, 3024, 1},          // sub-layer profiles and levels
        {3, true, false, 3, 30000, 30000, 0},       // profiles only, 4:4:4 with its plane flag
        {6, false, true, 0, 1, 17, 2},              // levels only, monochrome
        {7, true, true, 2, 0xFFFFFFFEu, 1, 3},      // eight sub-layers, the largest code
    };
    for (const SPSCase& c : cases) {
        const std::string unit = sps(c);
        ASSERT_EQ(HEVC::nalType(unit), HEVC::kSequenceParameterSet);
        const auto size = HEVC::pictureSize(unit);
        ASSERT_TRUE(size) << c.width;
        EXPECT_EQ(size->width, static_cast<std::int64_t>(c.width));
        EXPECT_EQ(size->height, static_cast<std::int64_t>(c.height));
        EXPECT_EQ(size->minCodingBlock, std::int64_t{8} << c.log2MinBlockMinus3);
    }
}

TEST(HEVCParameters, EscapesAreRemovedAndShortUnitsGiveNoSize) {
    EXPECT_EQ(HEVC::rbsp(std::string("\x00\x00\x03\x01\x00\x00\x03", 7)), std::string("\x00\x00\x01\x00\x00", 5));
    EXPECT_EQ(HEVC::rbsp(std::string("\x00\x03\x00\x00\x00\x03\x03", 7)), std::string("\x00\x03\x00\x00\x00\x03", 6));
    const std::string unit = sps({1, true, true, 1, 640, 480, 0});
    // Cut before the height: no size; cut after it: the size with the default block.
    bool sawSize = false;
    for (std::size_t n = 0; n < unit.size(); ++n) {
        const auto size = HEVC::pictureSize(unit.substr(0, n));
        if (!size) {
            EXPECT_FALSE(sawSize) << n;
            continue;
        }
        sawSize = true;
        EXPECT_EQ(size->width, 640);
        EXPECT_EQ(size->height, 480);
    }
    EXPECT_TRUE(sawSize);
    EXPECT_FALSE(HEVC::pictureSize(std::string("\x40\x01\x0c", 3)));  // a video parameter set
    EXPECT_FALSE(HEVC::nalType("\x42"));
}

TEST(HEVCParameters, DecoderConfigurationAndLengthPrefixedUnits) {
    std::string hvcC(21, '\x01');
    hvcC += '\xFD';  // lengthSizeMinusOne 1
    hvcC += '\x02';  // two arrays
    hvcC += std::string("\xA1\x00\x01\x00\x03" "abc", 8);
    hvcC += std::string("\xA2\x00\x02\x00\x01" "d" "\x00\x00", 8);
    const auto configuration = HEVC::decoderConfiguration(hvcC);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->lengthSize, 2);
    ASSERT_EQ(configuration->units.size(), 3u);
    EXPECT_EQ(configuration->units[0], "abc");
    EXPECT_EQ(configuration->units[1], "d");
    EXPECT_EQ(configuration->units[2], "");
    for (std::size_t n = 0; n < hvcC.size(); ++n) EXPECT_FALSE(HEVC::decoderConfiguration(hvcC.substr(0, n))) << n;

    const auto units = HEVC::units(std::string("\x00\x02xy\x00\x01z", 7), 2);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->size(), 2u);
    EXPECT_FALSE(HEVC::units(std::string("\x00\x00\x00\x09xy", 6), 4));
    EXPECT_FALSE(HEVC::units("abc", 0));
}

}  // namespace
}  // namespace yelto
