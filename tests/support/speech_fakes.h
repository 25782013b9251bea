#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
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

// A recogniser that hands back scripted results (or throws the scripted failure) for any file
// and scripted partials for the microphone, noting the locales and listening times asked for.
class FakeSpeechEngine final : public SpeechEngine {
public:
    std::vector<std::string> locales{"en-US"};
    std::vector<RecognitionResult> results;
    std::optional<YeltoError> failure;
    bool allowed = false;
    std::vector<PartialResult> partials;
    // true: recognizeUntil holds on until stop is requested (at most 30 s), then answers.
    bool holdUntilStopped = false;
    mutable std::atomic<bool> sawStop{false};

    std::vector<std::string> supportedLocales() const override { return locales; }
    std::vector<RecognitionResult> recognize(const std::filesystem::path&,
                                             std::string_view locale) const override {
        {
            const std::lock_guard lock(mutex_);
            asked.emplace_back(locale);
        }
        if (failure) throw *failure;
        return results;
    }
    std::vector<RecognitionResult> recognizeUntil(const std::filesystem::path& file, std::string_view locale,
                                                  std::stop_token stop) const override {
        if (holdUntilStopped) {
            std::mutex held;
            std::condition_variable_any stopped;
            std::unique_lock lock(held);
            stopped.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
        }
        if (stop.stop_requested()) sawStop = true;
        return recognize(file, locale);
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

    // One result of words spread evenly from start to end.
    static RecognitionResult utterance(const std::vector<std::string>& words, double start, double end) {
        RecognitionResult result;
        const double step = (end - start) / static_cast<double>(words.size());
        for (std::size_t i = 0; i < words.size(); ++i)
            result.push_back({" " + words[i], AudioTimeRange{start + step * static_cast<double>(i), step}});
        return result;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace yelto::test
