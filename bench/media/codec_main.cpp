// The platform audio codec alone, for codec.sh: one read or one write per run, so the peak
// memory of the process is that of the operation.
//   media_codec_bench read FILE           reads FILE; prints "<ms> <frames> <channels>"
//   media_codec_bench write RAW RATE CH OUT
//                                         loads interleaved float32 RAW untimed, then writes OUT;
//                                         prints "<ms>"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/linux_audio_codec.h"

using namespace yelto;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

AudioBuffer loadRaw(const std::string& path, double rate, std::size_t channels) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    const std::size_t frames = bytes / (4 * channels);
    AudioBuffer buffer{rate, std::vector<std::vector<float>>(channels)};
    for (std::vector<float>& channel : buffer.channels) channel.resize(frames);
    std::vector<float> block(4096 * channels);
    for (std::size_t at = 0; at < frames; at += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, frames - at);
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(count * channels * 4));
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < channels; ++c) buffer.channels[c][at + i] = block[i * channels + c];
    }
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const LinuxAudioCodec codec;
        if (args.size() == 2 && args[0] == "read") {
            const auto start = std::chrono::steady_clock::now();
            const AudioBuffer buffer = codec.read(args[1]);
            std::printf("%.0f %zu %zu\n", since(start), buffer.frameCount(), buffer.channels.size());
            return 0;
        }
        if (args.size() == 5 && args[0] == "write") {
            const AudioBuffer buffer = loadRaw(args[1], std::stod(args[2]), std::stoul(args[3]));
            const auto start = std::chrono::steady_clock::now();
            codec.write(buffer, args[4]);
            std::printf("%.0f\n", since(start));
            return 0;
        }
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: media_codec_bench read FILE | write RAW RATE CHANNELS OUT\n");
    return 2;
}
