#include "media/media_recording.h"

#include <string>
#include <thread>

#include "media/media_video.h"

namespace yelto::Media {

Recording sampleWithSpeech(const SpeechEngine& speech, std::string_view video, std::string_view locale, double every,
                           int maxFrames, int threshold, const std::filesystem::path& saveTo) {
    Recording recording;
    const std::string path(video);
    const std::string language(locale);
    // The recogniser cannot be interrupted: a failed sampling leaves through the thread's
    // destructor, which waits for the transcript it then drops.
    std::jthread transcriber([&speech, &path, &language, &recording] {
        try {
            recording.speech = Transcription::transcribe(speech, path, language);
        } catch (...) {
            recording.speech.clear();
        }
    });
    recording.keyframes = keyframes(path, every, maxFrames, threshold, saveTo);
    transcriber.join();
    return recording;
}

}  // namespace yelto::Media
