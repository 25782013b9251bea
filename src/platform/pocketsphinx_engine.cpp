#include "platform/pocketsphinx_engine.h"

#include <pocketsphinx.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>
#include <system_error>

#include "core/device_permission.h"
#include "core/error.h"

namespace yelto {

namespace {

constexpr std::string_view kModelUnreadable = "음성 모델을 읽을 수 없습니다: ";

bool loadable(const SpeechModel& model);

// One PocketSphinx decoder over a model, freed with its configuration.
class Decoder {
public:
    explicit Decoder(const SpeechModel& model) {
        if (!loadable(model))
            throw YeltoError::failed(std::string(kModelUnreadable) + model.acoustic.parent_path().string());
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        const std::string acoustic = model.acoustic.string(), language = model.language.string(),
                          dictionary = model.dictionary.string();
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(), "-dict",
                              dictionary.c_str(), nullptr);
        if (config_ != nullptr) decoder_ = ps_init(config_);
        if (decoder_ == nullptr) {
            if (config_ != nullptr) cmd_ln_free_r(config_);
            throw YeltoError::failed(std::string(kModelUnreadable) + model.acoustic.parent_path().string());
        }
        frameRate_ = cmd_ln_int32_r(config_, "-frate");
        if (frameRate_ <= 0) frameRate_ = 100;
    }
    ~Decoder() {
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void start() { ps_start_utt(decoder_); }
    // Decodes a block; true while the voice detector hears speech.
    bool process(std::span<const std::int16_t> samples) {
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
        return ps_get_in_speech(decoder_) != 0;
    }
    std::string hypothesis() {
        const char* text = ps_get_hyp(decoder_, nullptr);
        return text == nullptr ? std::string() : std::string(text);
    }
    void end() { ps_end_utt(decoder_); }
    // The words of the ended utterance. The decoder numbers frames from its first sample on,
    // across utterances, so frame times are already times in the file.
    RecognitionResult words() {
        RecognitionResult runs;
        for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
            std::string text = PocketSphinxEngine::runText(ps_seg_word(seg));
            if (text.empty()) continue;
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            runs.push_back({std::move(text), AudioTimeRange{first / frameRate_, (last + 1 - first) / frameRate_}});
        }
        return runs;
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    double frameRate_ = 100;
};

std::vector<std::filesystem::directory_entry> sortedEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    return entries;
}

// The file named after the acoustic model with one of the endings, else the only file with the
// first ending any file has; none when that ending is ambiguous.
std::filesystem::path pick(const std::vector<std::filesystem::path>& files, const std::string& stem,
                           std::initializer_list<std::string_view> endings) {
    for (const auto ending : endings)
        for (const auto& file : files)
            if (file.filename().string() == stem + std::string(ending)) return file;
    for (const auto ending : endings) {
        std::vector<std::filesystem::path> found;
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            // "x.lm.bin" has the ending ".lm.bin", not ".lm".
            if (name.ends_with(ending) && !(ending == ".lm" && name.ends_with(".lm.bin"))) found.push_back(file);
        }
        if (!found.empty()) return found.size() == 1 ? found.front() : std::filesystem::path();
    }
    return {};
}

bool nonEmptyFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > 0 && !error;
}

// PocketSphinx ends the whole process on some missing or empty model files, so those are
// checked first.
bool loadable(const SpeechModel& model) {
    for (const char* name : {"mdef", "means", "variances", "transition_matrices"})
        if (!nonEmptyFile(model.acoustic / name)) return false;
    if (!nonEmptyFile(model.acoustic / "sendump") && !nonEmptyFile(model.acoustic / "mixture_weights")) return false;
    return nonEmptyFile(model.language) && nonEmptyFile(model.dictionary);
}

std::optional<SpeechModel> modelIn(const std::filesystem::path& folder, std::string locale) {
    SpeechModel model{std::move(locale), {}, {}, {}};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : sortedEntries(folder)) {
        std::error_code error;
        if (entry.is_directory(error)) {
            if (model.acoustic.empty() && std::filesystem::is_regular_file(entry.path() / "mdef", error))
                model.acoustic = entry.path();
        } else if (entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    if (model.acoustic.empty()) return std::nullopt;
    const std::string stem = model.acoustic.filename().string();
    model.language = pick(files, stem, {".lm.bin", ".lm"});
    model.dictionary = pick(files, stem, {".dict", ".dic"});
    if (model.language.empty() || model.dictionary.empty()) return std::nullopt;
    return model;
}

class PulseMicrophone final : public MicrophoneSource {
public:
    explicit PulseMicrophone(pa_simple* stream) : stream_(stream) {}
    ~PulseMicrophone() override { pa_simple_free(stream_); }
    PulseMicrophone(const PulseMicrophone&) = delete;
    PulseMicrophone& operator=(const PulseMicrophone&) = delete;

    bool read(std::span<std::int16_t> samples) override {
        int error = 0;
        if (pa_simple_read(stream_, samples.data(), samples.size_bytes(), &error) < 0)
            throw YeltoError::failed(std::string("PulseAudio 마이크를 읽을 수 없습니다: ") + pa_strerror(error));
        return true;
    }

private:
    pa_simple* stream_;
};

std::int16_t toSample(double x) {
    const double s = std::round(x * 32768.0);
    return static_cast<std::int16_t>(std::clamp(s, -32768.0, 32767.0));
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

}  // namespace

double SteadyClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<MicrophoneSource> openPulseMicrophone() {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(PocketSphinxEngine::kSampleRate), 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(PocketSphinxEngine::kLiveBlock * sizeof(std::int16_t));
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "yelto", PA_STREAM_RECORD, nullptr, "speech recognition", &spec,
                                      nullptr, &attributes, &error);
    if (stream == nullptr)
        throw YeltoError::failed(std::string("PulseAudio 서버에 연결할 수 없습니다: ") + pa_strerror(error));
    return std::make_unique<PulseMicrophone>(stream);
}

SpeechBlocks::SpeechBlocks(std::size_t block, Sink sink) : block_(block), sink_(std::move(sink)) {
    out_.reserve(block_);
}

void SpeechBlocks::start(const AudioBuffer& piece) {
    started_ = true;
    channels_ = piece.channels.size();
    if (block_ == 0 || !std::isfinite(piece.sampleRate) || piece.sampleRate < 1) {
        off_ = true;
        return;
    }
    const auto rate = static_cast<std::uint64_t>(std::llround(std::min(piece.sampleRate, 1e9)));
    constexpr std::uint64_t kTarget = static_cast<std::uint64_t>(PocketSphinxEngine::kSampleRate);
    if (rate == kTarget) return;
    // The fractional part of n·p/q takes q values, so one table of taps per phase serves the
    // whole file; past kMaxTable taps (a rate of many MHz that shares few factors with 16 kHz)
    // each tap is worked out where it is used instead.
    const std::uint64_t divisor = std::gcd(rate, kTarget);
    p_ = rate / divisor;
    q_ = kTarget / divisor;
    cutoff_ = std::min(1.0, static_cast<double>(q_) / static_cast<double>(p_));
    half_ = static_cast<std::int64_t>(std::ceil(8.0 / cutoff_));
    taps_ = static_cast<std::size_t>(2 * half_);
    resampling_ = true;
    constexpr std::uint64_t kMaxTable = std::uint64_t{1} << 20;
    if (q_ * taps_ > kMaxTable) return;
    table_.resize(static_cast<std::size_t>(q_) * taps_);
    for (std::uint64_t phase = 0; phase < q_; ++phase)
        for (std::size_t j = 0; j < taps_; ++j) table_[phase * taps_ + j] = tap(phase, j);
}

float SpeechBlocks::tap(std::uint64_t phase, std::size_t j) const {
    const double d = static_cast<double>(half_ - 1 - static_cast<std::int64_t>(j)) +
                     static_cast<double>(phase) / static_cast<double>(q_);
    const double window = 0.5 * (1 + std::cos(std::numbers::pi * d / static_cast<double>(half_)));
    return static_cast<float>(cutoff_ * sinc(cutoff_ * d) * window);
}

void SpeechBlocks::emit(double x) {
    out_.push_back(toSample(x));
    if (out_.size() == block_) {
        sink_(out_);
        out_.clear();
    }
}

void SpeechBlocks::add(const AudioBuffer& piece) {
    if (piece.channels.empty()) return;
    std::size_t frames = piece.channels[0].size();
    for (const auto& channel : piece.channels) frames = std::min(frames, channel.size());
    if (frames == 0) return;
    if (!started_) start(piece);
    if (off_) return;
    if (piece.channels.size() != channels_)
        throw YeltoError::failed(std::string(Transcription::kUnreadable) + "채널 수가 도중에 바뀝니다");
    const double channelCount = static_cast<double>(channels_);
    const auto mono = [&](std::size_t k) {
        double sum = 0;
        for (std::size_t c = 0; c < channels_; ++c) sum += piece.channels[c][k];
        return sum / channelCount;
    };
    if (!resampling_) {
        for (std::size_t k = 0; k < frames; ++k) emit(mono(k));
        return;
    }
    for (std::size_t k = 0; k < frames; ++k) window_.push_back(mono(k));
    received_ += frames;
    resample(false);
}

void SpeechBlocks::resample(bool ended) {
    // Input beyond the last sample counts as absent (its taps are left out), so before the end
    // only outputs whose window lies wholly in what has come are made.
    const std::uint64_t outFrames = received_ * q_ / p_;
    const auto last = static_cast<std::int64_t>(received_) - 1;
    for (; next_ < outFrames; ++next_) {
        const auto base = static_cast<std::int64_t>(next_ * p_ / q_);
        if (!ended && base + half_ > last) break;
        const std::uint64_t phase = next_ * p_ % q_;
        const float* h = table_.empty() ? nullptr : &table_[phase * taps_];
        double sum = 0;
        const std::int64_t first = base - half_ + 1;
        for (std::size_t j = 0; j < taps_; ++j) {
            const std::int64_t k = first + static_cast<std::int64_t>(j);
            if (k < 0 || k > last) continue;
            sum += (h ? h[j] : tap(phase, j)) *
                   window_[static_cast<std::size_t>(static_cast<std::uint64_t>(k) - windowStart_)];
        }
        emit(sum);
    }
    // Keep the window from the next output's first tap on.
    const std::int64_t keep = static_cast<std::int64_t>(next_ * p_ / q_) - half_ + 1;
    if (keep > 0 && static_cast<std::uint64_t>(keep) > windowStart_) {
        const std::uint64_t drop = std::min<std::uint64_t>(static_cast<std::uint64_t>(keep) - windowStart_, window_.size());
        if (drop >= 4096 || drop == window_.size()) {
            window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
            windowStart_ += drop;
        }
    }
}

void SpeechBlocks::finish() {
    if (started_ && !off_ && resampling_) resample(true);
    if (!out_.empty()) sink_(out_);
    out_.clear();
}

void forEach16kBlock(const AudioBuffer& buffer, std::size_t block,
                     const std::function<void(std::span<const std::int16_t>)>& sink) {
    SpeechBlocks blocks(block, sink);
    blocks.add(buffer);
    blocks.finish();
}

PocketSphinxEngine::PocketSphinxEngine(std::shared_ptr<const AudioCodec> codec, std::filesystem::path dataDirectory,
                                       MicrophoneFactory microphone, std::shared_ptr<const MonotonicClock> clock)
    : codec_(std::move(codec)),
      dataDirectory_(std::move(dataDirectory)),
      microphone_(std::move(microphone)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()) {}

std::vector<SpeechModel> PocketSphinxEngine::models() const {
    std::vector<SpeechModel> out;
    std::error_code error;
    for (const auto& entry : sortedEntries(dataDirectory_ / "speech")) {
        const std::string locale = entry.path().filename().string();
        if (!entry.is_directory(error) || Transcription::languageTag(locale).empty()) continue;
        if (auto model = modelIn(entry.path(), locale)) out.push_back(std::move(*model));
    }
    const bool hasEnglish = std::any_of(out.begin(), out.end(),
                                        [](const auto& m) { return Transcription::languageTag(m.locale) == "en-US"; });
    if (!hasEnglish)
        if (auto model = modelIn(std::filesystem::path(kDebianModel), "en-US")) out.push_back(std::move(*model));
    return out;
}

std::vector<std::string> PocketSphinxEngine::supportedLocales() const {
    std::vector<std::string> locales;
    for (auto& model : models()) locales.push_back(std::move(model.locale));
    return locales;
}

SpeechModel PocketSphinxEngine::model(std::string_view locale) const {
    const std::string wanted = Transcription::languageTag(locale);
    for (auto& model : models())
        if (!wanted.empty() && Transcription::languageTag(model.locale) == wanted) return model;
    throw YeltoError::failed(std::string(locale) + std::string(Transcription::kUnsupported));
}

std::string PocketSphinxEngine::runText(std::string_view word) {
    if (word.empty() || word == "<s>" || word == "</s>" || word == "<sil>") return {};
    if (word.size() >= 2 && word.front() == '[' && word.back() == ']') return {};
    if (word.size() >= 4 && word.starts_with("++") && word.ends_with("++")) return {};
    // "read(2)": the second pronunciation of "read".
    if (word.back() == ')') {
        const std::size_t open = word.rfind('(');
        if (open != std::string_view::npos && open > 0 && open + 2 < word.size() &&
            std::all_of(word.begin() + static_cast<std::ptrdiff_t>(open) + 1, word.end() - 1,
                        [](char c) { return c >= '0' && c <= '9'; }))
            word = word.substr(0, open);
    }
    return " " + std::string(word);
}

std::vector<RecognitionResult> PocketSphinxEngine::recognize(const std::filesystem::path& file,
                                                             std::string_view locale) const {
    return recognizeUntil(file, locale, {});
}

std::vector<RecognitionResult> PocketSphinxEngine::recognizeUntil(const std::filesystem::path& file,
                                                                  std::string_view locale, std::stop_token stop) const {
    const SpeechModel chosen = model(locale);
    // The decoder loads once the file has given its first samples, so a file that does not
    // open is reported before the model is read.
    std::optional<Decoder> decoder;
    std::vector<RecognitionResult> results;
    bool inUtterance = false;
    const auto open = [&] {
        decoder.emplace(chosen);
        decoder->start();
    };
    const auto close = [&] {
        decoder->end();
        if (auto words = decoder->words(); !words.empty()) results.push_back(std::move(words));
    };
    SpeechBlocks blocks(kFileBlock, [&](std::span<const std::int16_t> samples) {
        if (decoder->process(samples)) {
            inUtterance = true;
        } else if (inUtterance) {
            close();
            decoder->start();
            inUtterance = false;
        }
    });
    // Failures of the decoder pass as they are; the codec's are the file's.
    bool decoding = false;
    struct Stopped {};
    try {
        codec_->readChunks(file, {}, [&](const AudioBuffer& piece) {
            if (stop.stop_requested()) throw Stopped{};
            try {
                if (!decoder) open();
                blocks.add(piece);
            } catch (...) {
                decoding = true;
                throw;
            }
        });
    } catch (const Stopped&) {
        // A stopped read keeps what was heard so far.
        if (!decoder) return results;
        if (inUtterance) close();
        else decoder->end();
        return results;
    } catch (const YeltoError& error) {
        if (decoding) throw;
        throw YeltoError::failed(std::string(Transcription::kUnreadable) + error.message());
    }
    if (!decoder) open();
    blocks.finish();
    if (inUtterance) close();
    else decoder->end();
    return results;
}

bool PocketSphinxEngine::authorize() const {
    return DevicePermission::allowed(DevicePermission::Device::microphone, dataDirectory_);
}

std::vector<PartialResult> PocketSphinxEngine::listen(std::string_view locale, double seconds) const {
    const double span = std::isnan(seconds) ? 3.0 : std::clamp(seconds, 3.0, 600.0);
    const SpeechModel chosen = model(locale);
    if (!authorize()) throw YeltoError::failed(std::string(DevicePermission::kMicrophoneRefused));
    Decoder decoder(chosen);
    auto source = microphone_ ? microphone_() : openPulseMicrophone();
    std::vector<PartialResult> heard;
    std::vector<std::int16_t> block(kLiveBlock);
    bool inUtterance = false;
    const double start = clock_->now();
    const auto close = [&](double t) {
        decoder.end();
        if (std::string text = decoder.hypothesis(); inUtterance && !text.empty())
            heard.push_back({t, std::move(text), true});
    };
    decoder.start();
    while (clock_->now() - start < span) {
        if (!source->read(block)) break;
        const bool speech = decoder.process(block);
        const double t = clock_->now() - start;
        if (speech) {
            inUtterance = true;
            if (std::string text = decoder.hypothesis(); !text.empty()) heard.push_back({t, std::move(text), false});
        } else if (inUtterance) {
            close(t);
            decoder.start();
            inUtterance = false;
        }
    }
    source.reset();
    close(clock_->now() - start);
    return heard;
}

}  // namespace yelto
