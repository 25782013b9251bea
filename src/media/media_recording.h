#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "readers/video_index.h"
#include "speech/subtitle_kit.h"
#include "speech/transcription.h"

namespace yelto::Media {

// A screen recording's distinct screens and what was said over them.
struct Recording {
    std::vector<VideoIndex::Keyframe> keyframes;
    std::vector<TranscriptSegment> speech;
};

// keyframes(video, every, maxFrames, threshold, saveTo) while the video's speech in locale is
// transcribed on a second thread. Any failure of the transcription gives no speech; a failure of
// the sampling stops the transcription, waits for it to end and is thrown.
Recording sampleWithSpeech(const SpeechEngine& speech, std::string_view video, std::string_view locale,
                           double every, int maxFrames, int threshold, const std::filesystem::path& saveTo);

}  // namespace yelto::Media
