#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/output_file.h"
#include "media/image_redactor.h"
#include "ocr/ocr_result.h"
#include "ocr/picture.h"
#include "privacy/redactor.h"
#include "readers/secret_spotter.h"

// Covers what the secret spotter finds in the text of a screenshot or a screen recording, and
// faces, with opaque boxes.
namespace yelto::MediaRedactor {

// An opaque near-black: grey 0.08 of white.
inline constexpr std::uint8_t fill[4] = {20, 20, 20, 255};
// Text boxes grow by this share of the line height above and below; faces by this share of
// their size on every side.
inline constexpr double textMargin = 0.15;
inline constexpr double faceMargin = 0.15;

// The pixel box (top-left origin) of a mark on a recognised line of a W x H picture: narrowed to
// the marked UTF-16 units as if all were equally wide and widened by 0.6 of one on each side;
// the left edge held at 0 or more, the width at most W; the height 1.3 times the line's from
// 0.15 of it above.
RedactBox textBox(const NormalizedBox& line, std::string_view text,
                  const std::optional<std::pair<std::int64_t, std::int64_t>>& range, double width, double height);
// The same for a line with the recogniser's words: a mark is covered from the left edge of the
// first word it touches to the right edge of the last, grown by textMargin of the line height on
// each side; a line without words, or a mark in none of them, falls back to the estimate above.
RedactBox textBox(const OCRLine& line, const std::optional<std::pair<std::int64_t, std::int64_t>>& range, double width,
                  double height);
// A face rectangle grown to 1.3 times its size around its centre (the real detector's faces
// arrive as their whole-face box, FaceDetector::coverBox, and only those with eyes).
RedactBox faceBox(const PixelBox& face);

// The boxes to cover in the picture: the spotter's marks on its recognised lines (source
// "redact"), in mark order, then the faces when asked, in detection order. The recogniser, the
// spotter and the face detector pass their errors on. Empty engine members are the real ones.
std::vector<RedactBox> boxes(const Picture& picture, SecretSpotter& spotter, bool faces,
                             const ImageRedactor::Engines& engines = {});

// An RGBA copy of the picture with the boxes filled, or the picture itself without boxes. Throws
// YeltoError::failed "그림을 가리지 못했습니다." when it cannot be painted.
Picture paint(const Picture& picture, const std::vector<RedactBox>& boxes);

struct VideoResult {
    std::int64_t frames = 0;   // frames written
    std::int64_t samples = 0;  // frames examined
};

// The sample times 0, e, 2e, … (a running sum) up to the duration; none for a duration that is
// not a number. Throws YeltoError::usage "sample_every가 너무 작습니다: 확인이 100000번을 넘습니다."
// when the duration holds more than 100000 intervals.
std::vector<double> sampleTimes(double duration, double every);

// Which samples cover a frame at time t: the last whose time is at most t and the first whose
// time is at least t (the same one twice at a sample's own time), as indices into the sorted
// times; absent where there is none.
std::pair<std::optional<std::size_t>, std::optional<std::size_t>> neighbours(const std::vector<double>& times,
                                                                               double t);

// The video with every frame covered by the boxes of the samples on either side of it: samples
// are exact, unrotated frames at sampleTimes(duration, every); frames are read as stored and
// written as H.264 in a QuickTime movie at the track's size (odd sides padded by one) with the
// input's display matrix and no audio, into a temp file beside output renamed over it at the
// end. Throws YeltoError::usage "sample_every는 0보다 커야 합니다." for an every that is not
// finite or not above 0, usage "출력 경로가 원본과 같습니다." when output is the input file,
// usage "영상 트랙이 없습니다." without video, the errors of sampleTimes, the decoder's errors, the
// errors of boxes, and failed "영상을 쓰지 못했습니다: REASON" when no sample frame could be read or
// the movie cannot be written (the old output stays).
VideoResult redactVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                        SecretSpotter& spotter, bool faces, double every, const ImageRedactor::Engines& engines = {});
// The same into a checked output place, which a file made meanwhile or a link keeps from being
// replaced. A movie without one frame is never written.
VideoResult redactVideo(const std::filesystem::path& input, const OutputFile& output, SecretSpotter& spotter,
                        bool faces, double every, const ImageRedactor::Engines& engines = {});

// Whether two paths name one existing file (same device and inode).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace yelto::MediaRedactor
