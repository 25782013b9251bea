#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "speech/live_subtitle.h"
#include "speech/subtitle_kit.h"

namespace yelto {

// Where a recognised stretch of text was heard, in seconds from the start of the file.
struct AudioTimeRange {
    double start = 0;
    double duration = 0;
};

// A maximal stretch of a result's text with one time range, or none.
struct TimedRun {
    std::string text;
    std::optional<AudioTimeRange> range = std::nullopt;
};

// One finalised recognition result: its text as runs, in order.
using RecognitionResult = std::vector<TimedRun>;

// An on-device speech recogniser. Calls block, may run concurrently and share no state.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Locale identifiers of the installed models, in the engine's order.
    virtual std::vector<std::string> supportedLocales() const = 0;
    // The finalised results of the whole file, in time order; locale is one of the supported
    // ones as BCP-47 forms compare. Throws YeltoError (an unreadable file: failed
    // "음성 파일을 열 수 없습니다: " + the reason).
    virtual std::vector<RecognitionResult> recognize(const std::filesystem::path& file,
                                                     std::string_view locale) const = 0;
    // recognize, ended early once stop is requested with the results finalised by then. An
    // engine that cannot stop reads the whole file.
    virtual std::vector<RecognitionResult> recognizeUntil(const std::filesystem::path& file, std::string_view locale,
                                                          std::stop_token stop) const {
        (void)stop;
        return recognize(file, locale);
    }
    // Whether the user has allowed the microphone; asks nothing and never fails.
    virtual bool authorize() const = 0;
    // Listens to the microphone for seconds (3 … 600) and gives every partial result heard,
    // time-stamped from the start of listening, finals at utterance ends. Throws YeltoError.
    virtual std::vector<PartialResult> listen(std::string_view locale, double seconds) const = 0;
};

namespace Transcription {

// More than this many seconds between a word's start and the previous word's end ends a segment.
inline constexpr double kPause = 0.6;
inline constexpr std::string_view kNotFound = "파일이 없습니다: ";
inline constexpr std::string_view kUnsupported = " 기기 안 음성 인식을 지원하지 않습니다.";
inline constexpr std::string_view kUnreadable = "음성 파일을 열 수 없습니다: ";

// The words of one result: timed, non-blank runs with finite times; a run that does not begin
// with whitespace continues the word before it.
std::vector<SubtitleWord> words(const RecognitionResult& result);
// Words grouped into segments at pauses over kPause and after words ending in . ? ! or 。
std::vector<TranscriptSegment> segments(const std::vector<SubtitleWord>& words);

// The BCP-47 form of a locale identifier ("en_US" and "en-US" give "en-US"); empty when ICU
// cannot read it.
std::string languageTag(std::string_view identifier);
// The first of supported whose BCP-47 form equals that of requested.
std::optional<std::string> match(const std::vector<std::string>& supported, std::string_view requested);

// A recorded audio or video file as timed segments. path may begin with "~". Throws YeltoError:
// notFound "파일이 없습니다: " + path as given, failed locale + " 기기 안 음성 인식을 지원하지
// 않습니다.", or the engine's error. Once stop is requested the engine may end early (see
// SpeechEngine::recognizeUntil).
std::vector<TranscriptSegment> transcribe(const SpeechEngine& engine, std::string_view path, std::string_view locale,
                                          std::stop_token stop = {});

}  // namespace Transcription

}  // namespace yelto
