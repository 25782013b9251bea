#include "platform/hevc_parameters.h"

namespace yelto::HEVC {
namespace {

// Bits most significant first; reading past the end sets failed and yields zeros.
class BitReader {
public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t bits(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | bit();
        return value;
    }
    void skip(std::uint64_t count) {
        if (count > bitsLeft()) {
            failed_ = true;
            at_ = bytes_.size() * 8;
            return;
        }
        at_ += count;
    }
    // An unsigned Exp-Golomb code; values need at most 32 leading zeros.
    std::uint64_t ue() {
        int zeros = 0;
        while (!failed_ && bit() == 0)
            if (++zeros > 32) failed_ = true;
        if (failed_) return 0;
        return (std::uint64_t{1} << zeros) - 1 + bits(zeros);
    }
    bool failed() const { return failed_; }

private:
    std::uint64_t bitsLeft() const { return bytes_.size() * 8 - at_; }
    std::uint64_t bit() {
        if (at_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(bytes_[at_ / 8]);
        const std::uint64_t b = (byte >> (7 - at_ % 8)) & 1u;
        ++at_;
        return b;
    }

    std::string_view bytes_;
    std::uint64_t at_ = 0;
    bool failed_ = false;
};

// profile_tier_level(1, maxSubLayersMinus1): the general profile and level, then the flags and
// optional profile and level of each sub-layer.
void skipProfileTierLevel(BitReader& r, int maxSubLayersMinus1) {
    r.skip(88);  // profile space, tier, profile, compatibility flags, constraint flags
    r.skip(8);   // general_level_idc
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.bits(1) != 0;
        levelPresent[i] = r.bits(1) != 0;
    }
    if (maxSubLayersMinus1 > 0) r.skip(2 * static_cast<std::uint64_t>(8 - maxSubLayersMinus1));
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) r.skip(88);
        if (levelPresent[i]) r.skip(8);
    }
}

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int length) {
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

std::string rbsp(std::string_view nal) {
    std::string out;
    out.reserve(nal.size());
    int zeros = 0;
    for (const char c : nal) {
        if (zeros >= 2 && c == '\x03') {
            zeros = 0;
            continue;
        }
        zeros = c == '\0' ? zeros + 1 : 0;
        out.push_back(c);
    }
    return out;
}

std::optional<int> nalType(std::string_view nal) {
    if (nal.size() < 2) return std::nullopt;
    return (static_cast<unsigned char>(nal[0]) >> 1) & 0x3F;
}

std::optional<PictureSize> pictureSize(std::string_view nal) {
    if (nalType(nal) != kSequenceParameterSet) return std::nullopt;
    const std::string payload = rbsp(nal);
    BitReader r(std::string_view(payload).substr(2));
    r.skip(4);  // sps_video_parameter_set_id
    const int maxSubLayersMinus1 = static_cast<int>(r.bits(3));
    r.skip(1);  // sps_temporal_id_nesting_flag
    skipProfileTierLevel(r, maxSubLayersMinus1);
    r.ue();  // sps_seq_parameter_set_id
    const std::uint64_t chromaFormat = r.ue();
    if (chromaFormat == 3) r.skip(1);  // separate_colour_plane_flag
    PictureSize size;
    size.width = static_cast<std::int64_t>(r.ue());
    size.height = static_cast<std::int64_t>(r.ue());
    if (r.failed()) return std::nullopt;

    if (r.bits(1) != 0)  // conformance window offsets
        for (int i = 0; i < 4; ++i) r.ue();
    r.ue();  // bit_depth_luma_minus8
    r.ue();  // bit_depth_chroma_minus8
    r.ue();  // log2_max_pic_order_cnt_lsb_minus4
    const bool orderingForEach = r.bits(1) != 0;
    for (int i = orderingForEach ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i)
        for (int k = 0; k < 3; ++k) r.ue();
    const std::uint64_t log2MinBlockMinus3 = r.ue();
    if (!r.failed() && log2MinBlockMinus3 <= 3) size.minCodingBlock = std::int64_t{8} << log2MinBlockMinus3;
    return size;
}

std::optional<DecoderConfiguration> decoderConfiguration(std::string_view payload) {
    // Version, profile, tier and level fields, then lengthSizeMinusOne in byte 21.
    if (payload.size() < 23) return std::nullopt;
    DecoderConfiguration out;
    out.lengthSize = (static_cast<unsigned char>(payload[21]) & 0x03) + 1;
    const unsigned arrays = static_cast<unsigned char>(payload[22]);
    std::size_t at = 23;
    for (unsigned a = 0; a < arrays; ++a) {
        if (payload.size() - at < 3) return std::nullopt;
        const std::uint32_t count = bigEndian(payload, at + 1, 2);
        at += 3;
        for (std::uint32_t n = 0; n < count; ++n) {
            if (payload.size() - at < 2) return std::nullopt;
            const std::uint32_t length = bigEndian(payload, at, 2);
            at += 2;
            if (payload.size() - at < length) return std::nullopt;
            out.units.push_back(payload.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::optional<std::vector<std::string_view>> units(std::string_view stream, int lengthSize) {
    if (lengthSize < 1 || lengthSize > 4) return std::nullopt;
    const auto field = static_cast<std::size_t>(lengthSize);
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < field) return std::nullopt;
        const std::uint32_t length = bigEndian(stream, at, lengthSize);
        at += field;
        if (stream.size() - at < length) return std::nullopt;
        out.push_back(stream.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace yelto::HEVC
