#pragma once

#include <string_view>
#include <vector>

#include "core/json.h"
#include "speech/subtitle_kit.h"

// Reading words and segments out of tool arguments, with usage errors that name the member.
namespace yelto::SpeechJSON {

// An array of {text, start, end} objects; other members are ignored.
std::vector<SubtitleWord> words(const JSONValue& value, std::string_view name);
// An array of {start, end, text, words?} objects; other members are ignored.
std::vector<TranscriptSegment> segments(const JSONValue& value, std::string_view name);

// The largest time, in seconds either way, the talk, cut and subtitle tools take: beyond it the
// window and frame loops would have no useful bound and time stamps would lose milliseconds.
inline constexpr double kMaxSeconds = 10'000'000;
// Fails with "시각 값은 ±10000000초 이내여야 합니다." for a time beyond kMaxSeconds.
void checkTime(double seconds);
void checkTimes(const std::vector<SubtitleWord>& words);
void checkTimes(const std::vector<TranscriptSegment>& segments);

}  // namespace yelto::SpeechJSON
