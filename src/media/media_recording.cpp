#include "media/media_recording.h"

#include <string>
#include <thread>

#include "media/media_video.h"

namespace yelto::Media {

Recording sampleWithSpeech(const SpeechEngine& speech, std::string_view video, std::string_view locale,
                           double every, int maxFrames, int threshold, const std::filesystem::path& saveTo) {
    Recording recording;
    const std::string path(video);
    const std::string language(locale);
    // A failed sampling leaves through the thread's destructor, which asks the recogniser to
    // stop and waits for it; what it heard is dropped.
    std::jthread transcriber([&speech, &path, &language, &recording](std::stop_token stop) {
        try {
            recording.speech = Transcription::transcribe(speech, path, language, stop);
        } catch (...) {
            recording.speech.clear();
        }
    });
    recording.keyframes = keyframes(path, every, maxFrames, threshold, saveTo);
    transcriber.join();
    return recording;
}

}  // namespace yelto::Media
