#pragma once

// The picture size an HEVC sequence parameter set declares, read before any decoder sees it:
// libde265 sizes its frames by the parameter set, not by the container around the stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::HEVC {

inline constexpr int kSequenceParameterSet = 33;

// The coded size of the luma plane and the smallest coding block, in samples.
struct PictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t minCodingBlock = 8;
};

// The NAL unit's payload (its two-byte header included) with emulation-prevention bytes
// (00 00 03) removed.
std::string rbsp(std::string_view nal);

// The type of a NAL unit by its header; none when shorter than the header.
std::optional<int> nalType(std::string_view nal);

// The picture size of a sequence parameter set NAL unit (header included); none when it is
// another unit or ends before its picture size. minCodingBlock stays 8 when the unit ends
// before it.
std::optional<PictureSize> pictureSize(std::string_view nal);

// The parameter sets of an 'hvcC' box (its payload, after the box header) and the byte length
// of the NAL size fields of the stream it describes.
struct DecoderConfiguration {
    int lengthSize = 4;
    std::vector<std::string_view> units;
};

// none when the payload ends inside a field or a unit.
std::optional<DecoderConfiguration> decoderConfiguration(std::string_view payload);

// The units of a length-prefixed stream whose size fields take lengthSize bytes (1 … 4); none
// when a size field or a unit runs past the end.
std::optional<std::vector<std::string_view>> units(std::string_view stream, int lengthSize);

}  // namespace yelto::HEVC
