#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>
#include <vector>

#include "ocr/picture.h"
#include "readers/meeting_dissect.h"
#include "readers/video_index.h"

namespace yelto::Media {

// Frames are taken at most this many pixels on either side.
inline constexpr int frameSide = 1920;
// Sampling steps below this are raised to it, so frame names (tenths of a second) never collide.
inline constexpr double minimumStep = 0.1;

// The picture with its longer side at most maxSide: unchanged when it already fits, else scaled by
// area averaging to whole(s x width) by whole(s x height), each at least 1, s = maxSide / longer.
Picture scaled(Picture picture, int maxSide);

// The distinct screens of a video: a frame every `every` seconds (times i x every below the
// duration, 0.3 s tolerance either way, upright, within frameSide), kept when its average hash is
// more than `threshold` from the last kept frame's (the first decodable one always), at most
// maxFrames. Each kept frame's text is recognised (source "VIDEO@<whole seconds>") and laid out as
// rows, and the frame, scaled to 1600, is written as saveTo/frame-%06d.png (tenths of a second).
// A file without video gives nothing and makes no folder; saveTo is made (0700) otherwise.
// Throws YeltoError::usage "every는 0보다 커야 합니다." for a non-finite or non-positive every
// (below minimumStep counts as minimumStep), the decoder's errors, the recogniser's and writePNG's.
std::vector<VideoIndex::Keyframe> keyframes(std::string_view video, double every, int maxFrames, int threshold,
                                            const std::filesystem::path& saveTo);

// The screens of a meeting recording that hold text: a frame every `every` seconds (0.5 s
// tolerance, upright, within frameSide), recognised when its hash is 25 or more from the last new
// screen's, a slide when its rows are not blank, at most maxSlides. Nothing for a file without
// video. Throws YeltoError::usage "every는 0보다 커야 합니다." for a non-finite or non-positive every
// (below minimumStep counts as minimumStep), the decoder's and the recogniser's errors. Once stop
// is requested no further sample is taken and the slides found so far are returned.
std::vector<MeetingDissect::Slide> slides(std::string_view video, double every, int maxSlides,
                                          std::stop_token stop = {});

}  // namespace yelto::Media
