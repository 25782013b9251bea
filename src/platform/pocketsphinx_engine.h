#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_buffer.h"
#include "speech/transcription.h"

namespace yelto {

// A microphone: 16 kHz mono 16-bit samples, each read blocking until the block is full.
class MicrophoneSource {
public:
    virtual ~MicrophoneSource() = default;
    // Fills samples; false once the source has ended. Throws YeltoError.
    virtual bool read(std::span<std::int16_t> samples) = 0;
};

// Seconds on a clock that never goes back.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual double now() const = 0;
};

// The system's steady clock.
class SteadyClock final : public MonotonicClock {
public:
    double now() const override;
};

// The default input of the PulseAudio server (PipeWire serves it too) through its simple API.
// Throws YeltoError::failed naming PulseAudio when no server answers.
std::unique_ptr<MicrophoneSource> openPulseMicrophone();

// One installed PocketSphinx model: an acoustic model folder (holding "mdef"), a language
// model (".lm.bin" or ".lm") and a pronouncing dictionary (".dict" or ".dic").
struct SpeechModel {
    std::string locale;
    std::filesystem::path acoustic;
    std::filesystem::path language;
    std::filesystem::path dictionary;
};

// On-device recognition by PocketSphinx, in process, one utterance at a time. Locales are the
// installed models: every complete folder <data>/speech/<locale>/ in name order, then Debian's
// US English model as "en-US" unless a folder already gives that locale. Every call loads its
// own decoder; nothing is kept between calls, and no audio is kept at all.
class PocketSphinxEngine final : public SpeechEngine {
public:
    using MicrophoneFactory = std::function<std::unique_ptr<MicrophoneSource>()>;

    static constexpr std::string_view kDebianModel = "/usr/share/pocketsphinx/model/en-us";
    static constexpr double kSampleRate = 16000;
    // Samples per decoder step: files as pocketsphinx_continuous reads them, the microphone
    // one partial result per block.
    static constexpr std::size_t kFileBlock = 2048;
    static constexpr std::size_t kLiveBlock = 1024;

    // Files are read through codec; the microphone and the clock default to PulseAudio and the
    // steady clock. Does no I/O.
    PocketSphinxEngine(std::shared_ptr<const AudioCodec> codec, std::filesystem::path dataDirectory,
                       MicrophoneFactory microphone = {}, std::shared_ptr<const MonotonicClock> clock = {});

    std::vector<std::string> supportedLocales() const override;
    std::vector<RecognitionResult> recognize(const std::filesystem::path& file, std::string_view locale) const override;
    // Checks stop between blocks of the decoded audio.
    std::vector<RecognitionResult> recognizeUntil(const std::filesystem::path& file, std::string_view locale,
                                                  std::stop_token stop) const override;
    // settings.json's "microphone" is true.
    bool authorize() const override;
    // Refuses without authorize(). The microphone closes after seconds (clamped to 3 … 600);
    // the utterance still open then ends with a final result at once.
    std::vector<PartialResult> listen(std::string_view locale, double seconds) const override;

    // The installed models, in the order above.
    std::vector<SpeechModel> models() const;
    // The words of one decoded utterance as runs: each word " word" timed by its frames,
    // fillers dropped and alternate-pronunciation marks ("(2)") stripped; empty for a filler
    // or mark alone.
    static std::string runText(std::string_view word);

private:
    SpeechModel model(std::string_view locale) const;

    std::shared_ptr<const AudioCodec> codec_;
    std::filesystem::path dataDirectory_;
    MicrophoneFactory microphone_;
    std::shared_ptr<const MonotonicClock> clock_;
};

// Mono 16 kHz 16-bit samples of audio handed over piece by piece: channels averaged, other
// rates resampled by a windowed sinc low-passed below the lower Nyquist frequency. Calls sink
// with blocks of block samples, in order, the last one shorter at finish. Holds only the sinc's
// window and one block, so a file of any length streams through in constant memory. The first
// piece with samples fixes the rate and channel count; later pieces must keep them.
class SpeechBlocks {
public:
    using Sink = std::function<void(std::span<const std::int16_t>)>;

    SpeechBlocks(std::size_t block, Sink sink);
    void add(const AudioBuffer& piece);
    // The samples still held, and the last short block.
    void finish();

private:
    void start(const AudioBuffer& piece);
    void emit(double x);
    // Output samples whose window is complete; all that are left once the input has ended.
    void resample(bool ended);
    // The weight of tap j for the given phase.
    float tap(std::uint64_t phase, std::size_t j) const;

    std::size_t block_;
    Sink sink_;
    std::vector<std::int16_t> out_;
    bool started_ = false;
    bool off_ = false;  // no samples to give: an unusable rate
    std::size_t channels_ = 0;
    // Resampling: output n sits at input n·p/q; taps_ = 2·half_ taps for each of q phases,
    // held in table_ unless there are too many.
    bool resampling_ = false;
    std::uint64_t p_ = 1, q_ = 1;
    double cutoff_ = 1;
    std::int64_t half_ = 0;
    std::size_t taps_ = 0;
    std::vector<float> table_;
    std::vector<double> window_;   // mono input from windowStart_ on
    std::uint64_t windowStart_ = 0;
    std::uint64_t received_ = 0;  // mono input samples so far
    std::uint64_t next_ = 0;      // the next output sample
};

// SpeechBlocks over one whole buffer (its channels cut to the shortest).
void forEach16kBlock(const AudioBuffer& buffer, std::size_t block,
                     const std::function<void(std::span<const std::int16_t>)>& sink);

}  // namespace yelto
