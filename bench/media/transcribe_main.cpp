// transcribe_bench FILE LOCALE [WORDS]: the file through the on-device transcriber as the tools
// run it (the Linux audio codec, Debian's models); prints "ms segments words", and writes each
// segment and word with its times to WORDS when given (to compare two builds' answers).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "core/error.h"
#include "core/output.h"
#include "platform/linux_audio_codec.h"
#include "platform/pocketsphinx_engine.h"
#include "speech/transcription.h"

using namespace yelto;

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: transcribe_bench FILE LOCALE [WORDS]\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const PocketSphinxEngine engine(std::make_shared<LinuxAudioCodec>(), "/nonexistent");
        const auto segments = Transcription::transcribe(engine, argv[1], argv[2]);
        std::size_t words = 0;
        for (const auto& s : segments) words += s.words ? s.words->size() : 0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.0f %zu %zu\n", ms, segments.size(), words);
        if (argc == 4) {
            std::ofstream out(argv[3]);
            for (const auto& s : segments) {
                out << Output::decimal(s.start) << ' ' << Output::decimal(s.end) << ' ' << s.text << '\n';
                if (s.words)
                    for (const auto& w : *s.words)
                        out << "  " << Output::decimal(w.start) << ' ' << Output::decimal(w.end) << ' ' << w.text << '\n';
            }
        }
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}
