#include "media/media.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "platform/image_source.h"

namespace yelto::Media {
namespace {

constexpr int kSide = 16;

// Grey level of one pixel (ITU-R BT.601 weights, in 1/1000ths).
inline std::uint32_t grey(const std::uint8_t* p, int channels) {
    if (channels < 3) return p[0];
    return (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u;
}

std::array<std::uint8_t, kSide * kSide> thumbnail(const Picture& picture) {
    std::array<std::uint8_t, kSide * kSide> cells{};
    const std::vector<double> means = greyArea(picture, kSide, kSide);
    if (means.empty()) return cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<std::uint8_t>(std::clamp(means[i] + 0.5, 0.0, 255.0));
    return cells;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

std::vector<double> greyArea(const Picture& picture, int cols, int rows) {
    const int w = picture.width;
    const int h = picture.height;
    const int channels = picture.channels;
    if (picture.empty() || channels < 1 || channels > 4 || cols <= 0 || rows <= 0 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(h)) {
        return {};
    }
    // Source pixel x covers [x*cols, x*cols+cols) in units where the side is w*cols; cell c
    // covers [c*w, c*w+w). Working in those units keeps every weight an integer.
    std::vector<double> sums(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    std::vector<double> rowSums(static_cast<std::size_t>(cols));
    for (int y = 0; y < h; ++y) {
        std::fill(rowSums.begin(), rowSums.end(), 0.0);
        const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes();
        for (int x = 0; x < w; ++x) {
            const double value = grey(row + static_cast<std::size_t>(x) * channels, channels);
            const std::int64_t begin = std::int64_t{x} * cols;
            const std::int64_t end = begin + cols;
            std::int64_t cell = begin / w;
            while (cell < cols && cell * w < end) {
                const std::int64_t lo = std::max(begin, cell * w);
                const std::int64_t hi = std::min(end, (cell + 1) * w);
                if (hi > lo) rowSums[static_cast<std::size_t>(cell)] += value * static_cast<double>(hi - lo);
                ++cell;
            }
        }
        const std::int64_t begin = std::int64_t{y} * rows;
        const std::int64_t end = begin + rows;
        std::int64_t cell = begin / h;
        while (cell < rows && cell * h < end) {
            const std::int64_t lo = std::max(begin, cell * h);
            const std::int64_t hi = std::min(end, (cell + 1) * h);
            if (hi > lo) {
                double* target = sums.data() + static_cast<std::size_t>(cell) * static_cast<std::size_t>(cols);
                for (int c = 0; c < cols; ++c) target[c] += rowSums[static_cast<std::size_t>(c)] * static_cast<double>(hi - lo);
            }
            ++cell;
        }
    }
    // Each cell holds w*cols * h*rows / (cols*rows) = w*h units of area.
    const double area = static_cast<double>(w) * static_cast<double>(h);
    for (double& v : sums) v /= area;
    return sums;
}

std::string averageHash(const Picture& picture) {
    const auto cells = thumbnail(picture);
    std::uint32_t sum = 0;
    for (const std::uint8_t v : cells) sum += v;
    const std::uint32_t mean = sum / static_cast<std::uint32_t>(cells.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hash;
    hash.reserve(cells.size() / 4);
    for (std::size_t i = 0; i < cells.size(); i += 4) {
        int digit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (cells[i + k] > mean) digit |= 8 >> k;
        }
        hash += kDigits[digit];
    }
    return hash;
}

int distance(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    int bits = 0;
    for (std::size_t i = 0; i < common; ++i) {
        bits += std::popcount(static_cast<unsigned>(hexValue(a[i]) ^ hexValue(b[i])));
    }
    const std::size_t longer = std::max(a.size(), b.size());
    return bits + static_cast<int>(4 * (longer - common));
}

void writePNG(const Picture& picture, const std::filesystem::path& file, unsigned mode) {
    try {
        ImageSource::savePNG(picture, file.string(), mode);
    } catch (const YeltoError&) {
        throw YeltoError::failed("PNG를 쓸 수 없습니다: " + file.string());
    }
}

Picture crop(const Picture& picture, const PixelBox& box) {
    Picture out;
    if (picture.empty() || picture.channels <= 0 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height) || !std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
        !std::isfinite(box.height))
        return out;
    const auto edge = [](double v, int limit) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    const int x0 = edge(std::floor(box.x), picture.width), y0 = edge(std::floor(box.y), picture.height);
    const int x1 = edge(std::ceil(box.x + box.width), picture.width);
    const int y1 = edge(std::ceil(box.y + box.height), picture.height);
    if (x1 <= x0 || y1 <= y0) return out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.channels = picture.channels;
    out.pixels.resize(out.rowBytes() * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        std::copy_n(picture.pixels.data() + static_cast<std::size_t>(y0 + y) * picture.rowBytes() +
                        static_cast<std::size_t>(x0) * static_cast<std::size_t>(picture.channels),
                    out.rowBytes(), out.pixels.data() + static_cast<std::size_t>(y) * out.rowBytes());
    return out;
}

}  // namespace yelto::Media
