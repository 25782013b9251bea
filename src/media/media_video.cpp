#include "media/media_video.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/files.h"
#include "media/media.h"
#include "ocr/reading_order.h"
#include "platform/ocr_engine.h"
#include "platform/video_frames.h"
#include "text/unicode.h"

namespace yelto::Media {
namespace {

constexpr int kSavedSide = 1600;

// One axis of an area-average resampling: for every output index, the first source index and
// the weights (fractions of a source pixel, summing to 1) of the source pixels it covers.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // count[i] entries per output index, back to back
    std::vector<std::size_t> offset;
};

Taps taps(int from, int to) {
    Taps t;
    t.first.resize(static_cast<std::size_t>(to));
    t.count.resize(static_cast<std::size_t>(to));
    t.offset.resize(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min<double>(from, (i + 1) * step);
        const int first = std::min(from - 1, static_cast<int>(begin));
        const int last = std::min(from - 1, std::max(first, static_cast<int>(std::ceil(end)) - 1));
        t.first[static_cast<std::size_t>(i)] = first;
        t.count[static_cast<std::size_t>(i)] = last - first + 1;
        t.offset[static_cast<std::size_t>(i)] = t.weights.size();
        for (int k = first; k <= last; ++k) {
            const double covered = std::min<double>(end, k + 1) - std::max<double>(begin, k);
            t.weights.push_back(static_cast<float>(std::max(0.0, covered) / (end - begin)));
        }
    }
    return t;
}

void requireStep(double every) {
    if (!std::isfinite(every) || every <= 0) throw YeltoError::usage("every는 0보다 커야 합니다.");
}

std::string label(std::string_view video, double time) {
    return std::string(video) + "@" + std::to_string(static_cast<std::int64_t>(time));
}

}  // namespace

Picture scaled(Picture picture, int maxSide) {
    const int longer = std::max(picture.width, picture.height);
    if (maxSide >= longer || maxSide <= 0 || picture.empty() || picture.channels < 1 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height)) {
        return picture;
    }
    const double s = static_cast<double>(maxSide) / longer;
    const int width = std::max(1, static_cast<int>(s * picture.width));
    const int height = std::max(1, static_cast<int>(s * picture.height));
    const int c = picture.channels;
    const Taps across = taps(picture.width, width);
    const Taps down = taps(picture.height, height);
    // Rows first: every source row shrunk across, then the shrunk rows averaged down.
    std::vector<float> rows(static_cast<std::size_t>(picture.height) * width * c);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.pixels.data() + static_cast<std::size_t>(y) * picture.rowBytes();
        float* out = rows.data() + static_cast<std::size_t>(y) * width * c;
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(x);
            const float* w = across.weights.data() + across.offset[i];
            for (int ch = 0; ch < c; ++ch) {
                float sum = 0;
                for (int k = 0; k < across.count[i]; ++k) sum += w[k] * in[(across.first[i] + k) * c + ch];
                out[x * c + ch] = sum;
            }
        }
    }
    Picture result;
    result.width = width;
    result.height = height;
    result.channels = c;
    result.pixels.resize(result.rowBytes() * static_cast<std::size_t>(height));
    const std::size_t rowLength = static_cast<std::size_t>(width) * c;
    std::vector<float> sum(rowLength);
    for (int y = 0; y < height; ++y) {
        const auto i = static_cast<std::size_t>(y);
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* w = down.weights.data() + down.offset[i];
        for (int k = 0; k < down.count[i]; ++k) {
            const float* row = rows.data() + static_cast<std::size_t>(down.first[i] + k) * rowLength;
            for (std::size_t j = 0; j < rowLength; ++j) sum[j] += w[k] * row[j];
        }
        std::uint8_t* out = result.pixels.data() + i * rowLength;
        for (std::size_t j = 0; j < rowLength; ++j)
            out[j] = static_cast<std::uint8_t>(std::clamp(sum[j] + 0.5f, 0.0f, 255.0f));
    }
    return result;
}

std::vector<VideoIndex::Keyframe> keyframes(std::string_view video, double every, int maxFrames, int threshold,
                                            const std::filesystem::path& saveTo) {
    requireStep(every);
    every = std::max(every, minimumStep);
    VideoDecoder decoder(video);
    const VideoInfo& info = decoder.info();
    std::vector<VideoIndex::Keyframe> kept;
    if (!info.hasVideo) return kept;
    createPrivateDirectories(saveTo);
    if (info.duration <= 0) return kept;
    FrameRequest request;
    request.toleranceBefore = 0.3;
    request.toleranceAfter = 0.3;
    request.maxSide = frameSide;
    std::string memory;
    // Times are multiples of the step rather than a running sum, so rounding cannot pile up.
    for (std::int64_t i = 0;; ++i) {
        const double t = static_cast<double>(i) * every;
        if (i > 0 && !(info.duration > t)) break;
        if (static_cast<int>(kept.size()) >= maxFrames) break;
        std::optional<Picture> frame = decoder.frameAt(t, request);
        if (!frame) continue;
        std::string hash = averageHash(*frame);
        if (!memory.empty() && distance(memory, hash) <= threshold) continue;
        const OCRResult read = OCREngine::recognize(*frame, label(video, t), OCROptions{});
        std::string text = ReadingOrder::rows(read.lines);
        // The small epsilon keeps 0.7 (stored as 0.69999…) at seven tenths.
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(std::floor(t * 10 + 1e-6)));
        const std::filesystem::path file = saveTo / name;
        writePNG(scaled(std::move(*frame), kSavedSide), file);
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        kept.push_back({t, std::move(text), (error ? file : absolute).string()});
        memory = std::move(hash);
    }
    return kept;
}

std::vector<MeetingDissect::Slide> slides(std::string_view video, double every, int maxSlides,
                                          std::stop_token stop) {
    requireStep(every);
    every = std::max(every, minimumStep);
    VideoDecoder decoder(video);
    const VideoInfo& info = decoder.info();
    std::vector<MeetingDissect::Slide> found;
    if (!info.hasVideo || info.duration <= 0 || maxSlides <= 0) return found;
    FrameRequest request;
    request.toleranceBefore = 0.5;
    request.toleranceAfter = 0.5;
    request.maxSide = frameSide;
    std::string reference;
    for (std::int64_t i = 0;; ++i) {
        const double t = static_cast<double>(i) * every;
        if (i > 0 && (!(info.duration > t) || static_cast<int>(found.size()) >= maxSlides)) break;
        if (stop.stop_requested()) break;
        const std::optional<Picture> frame = decoder.frameAt(t, request);
        if (!frame) continue;
        std::string hash = averageHash(*frame);
        if (!reference.empty() && distance(reference, hash) < 25) continue;
        const OCRResult read = OCREngine::recognize(*frame, label(video, t), OCROptions{});
        std::string text = ReadingOrder::rows(read.lines);
        if (!Unicode::trimWhitespace(text).empty()) found.push_back({t, std::move(text)});
        reference = std::move(hash);
    }
    return found;
}

}  // namespace yelto::Media
