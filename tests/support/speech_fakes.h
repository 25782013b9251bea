#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pocketsphinx_engine.h"
#include "speech/transcription.h"
#include "support/test_support.h"

namespace yelto::test {

// The 16-bit samples of a raw little-endian mono file (pocketsphinx-testdata's goforward.raw).
inline std::vector<std::int16_t> rawSamples(const std::string& path) {
    const std::string raw = readFile(path);
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// A clock that stands still until the microphone moves it.
class FakeClock final : public MonotonicClock {
public:
    double now() const override { return static_cast<double>(frames.load()) / 16000.0 + 100; }
    mutable std::atomic<std::uint64_t> frames{0};
};

// Plays samples, then silence, as fast as it is read, moving the clock by what it gave.
class FakeMicrophone final : public MicrophoneSource {
public:
    FakeMicrophone(std::vector<std::int16_t> samples, std::shared_ptr<FakeClock> clock)
        : samples_(std::move(samples)), clock_(std::move(clock)) {}
    bool read(std::span<std::int16_t> out) override {
        for (auto& s : out) s = position_ < samples_.size() ? samples_[position_++] : 0;
        clock_->frames += out.size();
        return true;
    }

private:
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    std::shared_ptr<FakeClock> clock_;
};

// A recogniser that hands back scripted results for any file and scripted partials for the
// microphone, noting the locales and listening times asked for.
class FakeSpeechEngine final : public SpeechEngine {
public:
    std::vector<std::string> locales{"en-US"};
    std::vector<RecognitionResult> results;
    bool allowed = false;
    std::vector<PartialResult> partials;

    std::vector<std::string> supportedLocales() const override { return locales; }
    std::vector<RecognitionResult> recognize(const std::filesystem::path&,
                                             std::string_view locale) const override {
        const std::lock_guard lock(mutex_);
        asked.emplace_back(locale);
        return results;
    }
    bool authorize() const override { return allowed; }
    std::vector<PartialResult> listen(std::string_view locale, double seconds) const override {
        const std::lock_guard lock(mutex_);
        asked.emplace_back(locale);
        listened.push_back(seconds);
        return partials;
    }

    mutable std::vector<std::string> asked;
    mutable std::vector<double> listened;

private:
    mutable std::mutex mutex_;
};

}  // namespace yelto::test
