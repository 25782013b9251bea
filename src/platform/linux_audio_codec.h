#pragma once

#include <cstdint>
#include <filesystem>

#include "audio/audio_buffer.h"

namespace yelto {

// The audio codec of the audio tools on Linux, over FFmpeg's libraries: reads any audio they
// decode to planar float and writes by the extension: wav (the WAV codec), m4a/mp4 (AAC 192 kb/s
// in MPEG-4), aac (AAC in ADTS), caf (32-bit float little-endian) and aif/aiff (AIFF-C, 32-bit
// float big-endian). No state: instances may be used from any thread at once.
class LinuxAudioCodec final : public AudioCodec {
public:
    // The most frames one file may hold, read or written.
    static constexpr std::uint64_t maxFrames = 0xFFFFFFFFu;

    // Throws YeltoError: notFound "음원을 열 수 없습니다: PATH" for a missing, non-regular or
    // non-audio file; usage "빈 음원입니다: PATH" without frames; usage "음원이 너무 깁니다: PATH"
    // over maxFrames; failed "음원을 읽지 못했습니다: PATH (…)" when reading fails on the way.
    AudioBuffer read(const std::filesystem::path& path) const override;
    // read, resampled and mixed down while decoding: a 60-minute file read at 16 kHz mono holds
    // only the 16 kHz samples. Same errors as read.
    AudioBuffer readAs(const std::filesystem::path& path, const AudioReadFormat& format) const override;
    // readAs decoded piece by piece: each piece is what one decoded frame gives (a few thousand
    // samples), so memory holds no more than that whatever the file's length. Same errors as
    // read, the length limit counting every piece; "빈 음원입니다" once no piece came.
    void readChunks(const std::filesystem::path& path, const AudioReadFormat& format,
                    const std::function<void(const AudioBuffer&)>& sink) const override;
    // Replaces the file atomically (temp file and rename: a failed write keeps the old file).
    // Throws YeltoError::usage: "저장할 수 없는 형식입니다: .EXT (wav·m4a·caf·aiff 가능)" before
    // touching anything; "출력 형식을 만들 수 없습니다." for channels of unequal length or a bad
    // sample rate; "음원이 너무 깁니다: PATH" over maxFrames; "음원을 저장할 수 없습니다: PATH"
    // when the file cannot be encoded or written; the WAV codec's errors for wav.
    void write(const AudioBuffer& buffer, const std::filesystem::path& path) const override;
    // wav and no extension (WAV), m4a, mp4, aac, caf, aif, aiff.
    std::vector<std::string> writableExtensions() const override;
    std::string unwritable(std::string_view extension) const override;
};

}  // namespace yelto
