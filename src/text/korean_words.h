#pragma once

#include <string>
#include <string_view>

namespace yelto {

// Korean words without what is attached to them, so that "스미싱인지", "스미싱을" and "스미싱"
// meet as one word. Only words holding Hangul change, and at least two characters always stay.
namespace KoreanWords {

// Whether the text holds a Hangul syllable or jamo.
bool holdsHangul(std::string_view text);

// One particle off the end (에서는, 으로, 를, 의 …).
std::string stripParticle(std::string_view word);

// For search: particles and the endings a request puts on a noun or a verb stem (인지, 하기,
// 하는, 해줘, 에서 …), up to two of them ("확인하는지를" → "확인").
std::string stem(std::string_view word);

}  // namespace KoreanWords

}  // namespace yelto
