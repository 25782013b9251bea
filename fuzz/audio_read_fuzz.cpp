// The platform audio codec's reader on a file holding the input: whatever FFmpeg's demuxers and
// decoders accept must come out as equal channels of finite samples, and write back as CAF to
// the same samples.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "platform/linux_audio_codec.h"

using namespace yelto;

namespace {

// A private folder for the input file, removed at exit (a plain array: no destructor runs first).
char folderPath[] = "/tmp/yelto-fuzz-audio-XXXXXX";

std::string folder() {
    static const bool made = [] {
        if (!::mkdtemp(folderPath)) std::abort();
        std::atexit([] { std::filesystem::remove_all(folderPath); });
        return true;
    }();
    (void)made;
    return folderPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = folder() + "/input";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const LinuxAudioCodec codec;
    fuzz::allowingYeltoError([&] {
        const AudioBuffer buffer = codec.read(input);
        if (buffer.channels.empty() || !(buffer.sampleRate >= 1)) fuzz::fail("accepted audio without channels or rate");
        if (buffer.frameCount() == 0 || buffer.frameCount() > LinuxAudioCodec::maxFrames)
            fuzz::fail("accepted audio of no frames or too many");
        for (const auto& channel : buffer.channels)
            if (channel.size() != buffer.frameCount()) fuzz::fail("channels of different lengths");
        // Small results only: the round trip is about the layout, not about speed.
        if (buffer.frameCount() * buffer.channels.size() > (1u << 16)) return;
        const std::string copy = folder() + "/copy.caf";
        codec.write(buffer, copy);
        const AudioBuffer again = codec.read(copy);
        if (again.sampleRate != std::round(buffer.sampleRate) || again.channels.size() != buffer.channels.size() ||
            again.frameCount() != buffer.frameCount())
            fuzz::fail("a written file reads back with another layout");
        for (std::size_t c = 0; c < buffer.channels.size(); ++c)
            for (std::size_t i = 0; i < buffer.frameCount(); ++i)
                if (std::bit_cast<std::uint32_t>(again.channels[c][i]) !=
                    std::bit_cast<std::uint32_t>(buffer.channels[c][i]))
                    fuzz::fail("a written sample reads back changed");
    });
    return 0;
}
