#pragma once

#include <string>
#include <string_view>

namespace yelto {

// Korean particles chosen by how the word before them ends when read aloud: a Hangul syllable by
// its final consonant, a digit by its Korean reading, a Latin name by its last sound as the
// loanword is written ("question이", "timeout은", "path는", "URL로", "file을").
namespace Particle {

enum class Kind {
    Subject,  // 이/가
    Topic,    // 은/는
    Object,   // 을/를
    Toward,   // 으로/로
    With,     // 과/와
};

// The word followed by its particle. A word whose ending cannot be read (empty, only symbols)
// gets both forms, as in "이(가)".
std::string join(std::string_view word, Kind kind);

// The word followed by text whose leading particle (가/이, 는/은, 를/을, 로/으로, 와/과) is
// replaced by the one the word takes; text without one is appended as it is. Messages keep their
// fixed tails this way: attach("question", "가 필요합니다.") is "question이 필요합니다.".
std::string attach(std::string_view word, std::string_view text);

}  // namespace Particle

}  // namespace yelto
