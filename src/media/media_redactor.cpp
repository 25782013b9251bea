#include "media/media_redactor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/files.h"
#include "platform/face_detector.h"
#include "platform/h264_writer.h"
#include "platform/ocr_engine.h"
#include "platform/video_frames.h"
#include "text/unicode.h"

namespace yelto::MediaRedactor {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCannotWrite = "영상을 쓰지 못했습니다: ";
// The most samples one video gets: its duration comes from the file's header.
constexpr double kMaxSamples = 100'000;

std::vector<OCRLine> recognise(const Picture& picture, const ImageRedactor::Engines& engines) {
    if (engines.recognize) return engines.recognize(picture, "redact");
    return OCREngine::recognize(picture, "redact", OCROptions{}).lines;
}

std::vector<PixelBox> detectFaces(const Picture& picture, const ImageRedactor::Engines& engines) {
    if (engines.faces) {
        std::vector<PixelBox> out;
        for (const ImageRedactor::PixelBox& b : engines.faces(picture)) out.push_back({b.x, b.y, b.w, b.h});
        return out;
    }
    std::vector<PixelBox> out;
    for (const FaceDetector::Face& f : FaceDetector::detect(picture, FaceDetector::kEveryFace))
        if (FaceDetector::hasEyes(picture, f)) out.push_back(FaceDetector::coverBox(f));
    return out;
}

// The boxes of the frame's samples, the nearer earlier one first.
std::vector<RedactBox> frameBoxes(const std::vector<double>& times, const std::vector<std::vector<RedactBox>>& found,
                                  double t) {
    const auto [before, after] = neighbours(times, t);
    std::vector<RedactBox> out;
    if (before) out = found[*before];
    // The same sample twice fills the same pixels twice: once is enough.
    if (after && after != before) out.insert(out.end(), found[*after].begin(), found[*after].end());
    return out;
}

}  // namespace

RedactBox textBox(const NormalizedBox& line, std::string_view text,
                  const std::optional<std::pair<std::int64_t, std::int64_t>>& range, double width, double height) {
    double x = line.x;
    double w = line.width;
    if (range) {
        const double n = std::max<double>(static_cast<double>(Unicode::toUTF16(text).size()), 1.0);
        const double s = static_cast<double>(range->first);
        const double e = static_cast<double>(range->second);
        x = line.x + line.width * s / n - 0.6 * line.width / n;
        w = line.width * (e - s) / n + 1.2 * line.width / n;
    }
    RedactBox box;
    box.x = std::max(x, 0.0) * width;
    box.y = (line.y - textMargin * line.height) * height;
    box.w = std::min(w, 1.0) * width;
    box.h = (1 + 2 * textMargin) * line.height * height;
    return box;
}

RedactBox textBox(const OCRLine& line, const std::optional<std::pair<std::int64_t, std::int64_t>>& range, double width,
                  double height) {
    if (!range || line.words.empty()) return textBox(line.box, line.text, range, width, height);
    // The mark's UTF-16 units as bytes of the line's text.
    std::size_t units = 0, from = line.text.size(), to = 0;
    Unicode::forEachCodePoint(line.text, [&](char32_t c, std::size_t start, std::size_t length) {
        const auto unit = static_cast<std::int64_t>(units);
        if (unit >= range->first && unit < range->second) {
            from = std::min(from, start);
            to = std::max(to, start + length);
        }
        units += c > 0xFFFF ? 2 : 1;
    });
    double left = 2, right = -1;
    for (const OCRWord& w : line.words)
        if (w.start < to && from < w.end) {
            left = std::min(left, w.box.x);
            right = std::max(right, w.box.x + w.box.width);
        }
    if (!(right >= left)) return textBox(line.box, line.text, range, width, height);
    const double margin = textMargin * line.box.height * height;
    RedactBox box = textBox(line.box, line.text, std::nullopt, width, height);
    box.x = std::max(left * width - margin, 0.0);
    box.w = std::min(right * width + margin - box.x, width);
    return box;
}

RedactBox faceBox(const PixelBox& face) {
    RedactBox box;
    box.x = face.x - faceMargin * face.width;
    box.y = face.y - faceMargin * face.height;
    box.w = (1 + 2 * faceMargin) * face.width;
    box.h = (1 + 2 * faceMargin) * face.height;
    box.kind = "face";
    return box;
}

std::vector<RedactBox> boxes(const Picture& picture, SecretSpotter& spotter, bool faces,
                             const ImageRedactor::Engines& engines) {
    const std::vector<OCRLine> lines = recognise(picture, engines);
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const OCRLine& line : lines) texts.push_back(line.text);
    const std::vector<SecretSpotter::Mark> marks = spotter.spot(texts);

    std::vector<RedactBox> out;
    for (const SecretSpotter::Mark& mark : marks) {
        if (mark.line < 0 || static_cast<std::size_t>(mark.line) >= lines.size()) continue;
        const OCRLine& line = lines[static_cast<std::size_t>(mark.line)];
        RedactBox box = textBox(line, mark.range, picture.width, picture.height);
        box.kind = mark.kind;
        out.push_back(std::move(box));
    }
    if (faces)
        for (const PixelBox& face : detectFaces(picture, engines)) out.push_back(faceBox(face));
    return out;
}

Picture paint(const Picture& picture, const std::vector<RedactBox>& boxes) {
    if (boxes.empty()) return picture;
    if (picture.empty() || picture.channels < 1 || picture.channels > 4 ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        throw YeltoError::failed("그림을 가리지 못했습니다.");
    return ImageRedactor::paint(picture, boxes, fill);
}

std::vector<double> sampleTimes(double duration, double every) {
    std::vector<double> times;
    if (std::isnan(duration) || !(every > 0) || !std::isfinite(every)) return times;
    if (duration / every > kMaxSamples) throw YeltoError::usage("sample_every가 너무 작습니다: 확인이 100000번을 넘습니다.");
    for (double t = 0; t <= duration; t += every) times.push_back(t);
    return times;
}

std::pair<std::optional<std::size_t>, std::optional<std::size_t>> neighbours(const std::vector<double>& times,
                                                                               double t) {
    std::pair<std::optional<std::size_t>, std::optional<std::size_t>> out;
    const auto above = std::upper_bound(times.begin(), times.end(), t);  // first > t
    if (above != times.begin()) out.first = static_cast<std::size_t>(above - times.begin() - 1);
    const auto atLeast = std::lower_bound(times.begin(), times.end(), t);  // first >= t
    if (atLeast != times.end()) out.second = static_cast<std::size_t>(atLeast - times.begin());
    return out;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

using MovieSink = std::function<void(const std::function<void(int fd)>& fill)>;

VideoResult redactVideoInto(const fs::path& input, const fs::path& output, const MovieSink& sink,
                            SecretSpotter& spotter, bool faces, double every, const ImageRedactor::Engines& engines) {
    if (!std::isfinite(every) || !(every > 0)) throw YeltoError::usage("sample_every는 0보다 커야 합니다.");
    if (sameFile(input, output)) throw YeltoError::usage("출력 경로가 원본과 같습니다.");

    VideoDecoder decoder(input.string());
    const VideoInfo info = decoder.info();
    if (!info.hasVideo) throw YeltoError::usage("영상 트랙이 없습니다.");

    // Sampling: the exact stored frame at each time, examined once.
    std::vector<double> times;
    std::vector<std::vector<RedactBox>> found;
    FrameRequest exact;
    exact.upright = false;
    for (double t : sampleTimes(info.duration, every)) {
        const std::optional<Picture> frame = decoder.frameAt(t, exact);
        if (!frame) continue;
        found.push_back(boxes(*frame, spotter, faces, engines));
        times.push_back(t);
    }
    // Fail closed: without one examined frame nothing says what to cover.
    if (times.empty()) throw YeltoError::failed(std::string(kCannotWrite) + "확인할 프레임을 읽지 못했습니다");

    VideoResult result;
    result.samples = static_cast<std::int64_t>(times.size());
    decoder.rewind();

    const auto write = [&](int fd) {
        H264MovieWriter::Settings settings;
        settings.width = info.width;
        settings.height = info.height;
        settings.frameRate = info.frameRate;
        settings.displayMatrix = info.displayMatrix;
        H264MovieWriter writer(fd, settings);
        while (std::optional<BGRAFrame> frame = decoder.next()) {
            const std::vector<RedactBox> cover = frameBoxes(times, found, frame->time);
            Picture picture;
            picture.width = frame->width;
            picture.height = frame->height;
            picture.channels = 4;
            picture.pixels = std::move(frame->pixels);
            // Fail closed: a frame whose boxes cannot be filled is never written uncovered.
            if (!cover.empty() && !ImageRedactor::fillBoxes(picture, cover, fill))
                throw YeltoError::failed(std::string(kCannotWrite) + "프레임을 가릴 수 없습니다");
            writer.write(picture.pixels.data(), picture.width, picture.height, frame->time);
            ++result.frames;
        }
        // An empty movie says nothing the call asked for; the old output stays.
        if (result.frames == 0) throw YeltoError::failed(std::string(kCannotWrite) + "쓸 프레임이 없습니다");
        writer.finish();
    };
    try {
        sink(write);
    } catch (const YeltoError& e) {
        const std::string message = e.what();
        if (message.starts_with(kCannotWrite) || message.starts_with("영상 프레임이 너무 큽니다") ||
            message.starts_with("영상 파일을 열 수 없습니다"))
            throw;
        throw YeltoError::failed(std::string(kCannotWrite) + message);
    }
    return result;
}

}  // namespace

VideoResult redactVideo(const fs::path& input, const fs::path& output, SecretSpotter& spotter, bool faces,
                        double every, const ImageRedactor::Engines& engines) {
    AtomicWriteOptions options;
    options.userMode = true;
    options.createFolders = false;
    const MovieSink sink = [&](const std::function<void(int)>& fill) { writeFileAtomically(output, fill, options); };
    return redactVideoInto(input, output, sink, spotter, faces, every, engines);
}

VideoResult redactVideo(const fs::path& input, const OutputFile& output, SecretSpotter& spotter, bool faces,
                        double every, const ImageRedactor::Engines& engines) {
    const MovieSink sink = [&](const std::function<void(int)>& fill) { output.write(fill); };
    return redactVideoInto(input, output.path(), sink, spotter, faces, every, engines);
}

}  // namespace yelto::MediaRedactor
