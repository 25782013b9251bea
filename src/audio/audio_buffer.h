#pragma once

// Decoded audio (AudioBuffer), the WAV format, the audio codecs and the reading and writing of
// audio files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/args.h"

namespace yelto {

// Decoded audio: one list of samples per channel, full scale -1 … +1.
struct AudioBuffer {
    double sampleRate = 44100;
    std::vector<std::vector<float>> channels;

    std::size_t frameCount() const { return channels.empty() ? 0 : channels[0].size(); }
};

namespace WAV {

inline constexpr std::string_view kDamaged = "WAV 파일이 손상되었거나 형식이 올바르지 않습니다.";
inline constexpr std::string_view kUnsupported = "16·24비트 PCM 또는 32비트 부동소수점 WAV만 지원합니다.";
// The longest file a RIFF size field can describe.
inline constexpr std::size_t kMaxFileBytes = std::size_t{0xFFFFFFFFu} + 8;

// Decodes a whole RIFF/WAVE file: 16- or 24-bit PCM or 32-bit float, plain or extensible.
// Throws YeltoError::usage.
AudioBuffer read(std::string_view bytes);
// The header and interleaved samples: 16-bit PCM (the 44-byte header) or 32-bit float (the
// extended fmt chunk and a fact chunk). The caller keeps the format's limits (WAVCodec::write
// checks them).
std::string write(const AudioBuffer& buffer, int bits);

}  // namespace WAV

// What readAs converts a file's audio to on the way in.
struct AudioReadFormat {
    double sampleRate = 0;  // samples per second; 0 keeps the file's
    bool mono = false;      // mix the channels down to one
};

// Reads and writes audio files without the tools knowing the format.
class AudioCodec {
public:
    virtual ~AudioCodec() = default;
    // Throws YeltoError.
    virtual AudioBuffer read(const std::filesystem::path& path) const = 0;
    // read converted to a format (16 kHz mono for speech, say). This one reads the whole file,
    // averages the channels and resamples linearly; a codec that decodes compressed audio
    // converts while decoding, so the file's own rate is never held in memory. Throws YeltoError.
    virtual AudioBuffer readAs(const std::filesystem::path& path, const AudioReadFormat& format) const;
    // The samples readAs gives, handed to sink piece by piece in order: each piece holds the
    // next frames of every channel at one rate. This one reads the whole file and hands it on
    // at once; a codec that decodes as it goes holds only a piece, so memory stays flat in the
    // file's length. An exception sink throws ends the read. Throws YeltoError.
    virtual void readChunks(const std::filesystem::path& path, const AudioReadFormat& format,
                            const std::function<void(const AudioBuffer&)>& sink) const;
    // Replaces the file atomically. Throws YeltoError.
    virtual void write(const AudioBuffer& buffer, const std::filesystem::path& path) const = 0;
    // The extensions write takes (lower case, with the dot); each names the format written.
    virtual std::vector<std::string> writableExtensions() const { return {".wav"}; }
    // The refusal of an extension write does not take (lower case, with the dot); empty: the
    // output helper's own.
    virtual std::string unwritable(std::string_view extension) const {
        static_cast<void>(extension);
        return {};
    }
};

// WAV in; 32-bit float WAV out.
class WAVCodec final : public AudioCodec {
public:
    AudioBuffer read(const std::filesystem::path& path) const override;
    void write(const AudioBuffer& buffer, const std::filesystem::path& path) const override;
};

// A file read for an audio tool, through the safe reader: "파일이 없습니다: " + path when it
// is missing, unreadable or not a regular file.
std::string readAudioFile(const std::filesystem::path& path);

// The input step of the audio tools: "input" (with "~" expanded) and its decoded buffer.
std::pair<std::filesystem::path, AudioBuffer> readAudio(const Args& args, const AudioCodec& codec);

// The largest absolute sample (compared in single precision), 0 without samples.
double peak(std::span<const std::vector<float>> channels);
// Root mean square over all samples of all channels, 0 without samples.
double rms(std::span<const std::vector<float>> channels);
// The mean of the two middle elements of a sorted copy. values must not be empty.
double median(std::vector<double> values);
// 20·log10(max(value, 1e-9)).
double decibels(double value);

// Files made for the user: a new one gets the umask's mode.
void writeUserFile(const std::filesystem::path& path, std::string_view bytes, bool createFolders = true);

}  // namespace yelto
