#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "speech/transcription.h"

namespace yelto::test {

// A recogniser that answers every file with the scripted results (or throws the scripted
// failure) and logs the files and locales it was asked for. Thread-safe.
class ScriptedSpeechEngine final : public SpeechEngine {
public:
    std::vector<std::string> locales{"en-US", "ko-KR"};
    std::vector<RecognitionResult> results;
    std::optional<YeltoError> failure;
    // true: recognizeUntil holds on until stop is requested (at most 30 s), then answers.
    bool holdUntilStopped = false;
    mutable std::atomic<bool> sawStop{false};

    std::vector<std::string> supportedLocales() const override { return locales; }
    std::vector<RecognitionResult> recognize(const std::filesystem::path& file,
                                             std::string_view locale) const override {
        {
            const std::lock_guard lock(mutex_);
            asked_.emplace_back(file, std::string(locale));
        }
        if (failure) throw *failure;
        return results;
    }
    std::vector<RecognitionResult> recognizeUntil(const std::filesystem::path& file, std::string_view locale,
                                                  std::stop_token stop) const override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (holdUntilStopped && !stop.stop_requested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop.stop_requested()) sawStop = true;
        return recognize(file, locale);
    }
    bool authorize() const override { return false; }
    std::vector<PartialResult> listen(std::string_view, double) const override { return {}; }

    std::vector<std::pair<std::filesystem::path, std::string>> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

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
    mutable std::vector<std::pair<std::filesystem::path, std::string>> asked_;
};

}  // namespace yelto::test
