// transcribe_bench FILE LOCALE: the file through the on-device transcriber (WAV codec, Debian's
// models); prints "ms segments words".
#include <chrono>
#include <cstdio>
#include <memory>

#include "audio/audio_buffer.h"
#include "core/error.h"
#include "platform/pocketsphinx_engine.h"
#include "speech/transcription.h"

using namespace yelto;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: transcribe_bench FILE LOCALE\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const PocketSphinxEngine engine(std::make_shared<WAVCodec>(), "/nonexistent");
        const auto segments = Transcription::transcribe(engine, argv[1], argv[2]);
        std::size_t words = 0;
        for (const auto& s : segments) words += s.words ? s.words->size() : 0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.0f %zu %zu\n", ms, segments.size(), words);
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}
