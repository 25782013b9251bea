// The WAV reader on bytes in memory; what it accepts must write back and read again to the
// same samples. The file reader, which walks the chunk headers before reading the body, must
// accept exactly what the reader in memory accepts.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/audio_buffer.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool inMemory = false, fromFile = false;
    fuzz::allowingYeltoError([&] {
        (void)WAV::read(fuzz::text(data, size));
        inMemory = true;
    });
    fuzz::allowingYeltoError([&] {
        (void)WAVCodec().read(fuzz::inputFile(fuzz::text(data, size)));
        fromFile = true;
    });
    if (inMemory != fromFile) fuzz::fail("the file reader and the reader in memory disagree");
    fuzz::allowingYeltoError([&] {
        const AudioBuffer buffer = WAV::read(fuzz::text(data, size));
        if (buffer.channels.empty() || !(buffer.sampleRate >= 1)) fuzz::fail("accepted audio without channels or rate");
        for (const auto& channel : buffer.channels) {
            if (channel.size() != buffer.frameCount()) fuzz::fail("channels of different lengths");
            for (const float s : channel)
                if (!std::isfinite(s)) fuzz::fail("a decoded sample is not finite");
        }
        const AudioBuffer again = WAV::read(WAV::write(buffer, 32));
        if (again.sampleRate != buffer.sampleRate || again.channels.size() != buffer.channels.size())
            fuzz::fail("a written file reads back with another layout");
        for (std::size_t c = 0; c < buffer.channels.size(); ++c)
            for (std::size_t i = 0; i < buffer.frameCount(); ++i)
                if (std::bit_cast<std::uint32_t>(again.channels[c][i]) !=
                    std::bit_cast<std::uint32_t>(buffer.channels[c][i]))
                    fuzz::fail("a written sample reads back changed");
    });
    return 0;
}
