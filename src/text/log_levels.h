#pragma once

#include <optional>
#include <string_view>

namespace yelto {

// Android logcat lines carry their priority as one letter (V, D, I, W, E, F, A) in a fixed place
// rather than as a word, so readers that look for "error" or "warning" need this to see them.
namespace LogLevels {

// The priority letter of a logcat line in the threadtime ("03-17 16:13:38.811  1702  2395 E Tag:
// …"), time ("03-17 16:13:38.811 E/Tag( 1702): …") or brief ("E/Tag( 1702): …") format, or
// nothing for any other line. Only bytes are read: no allocation, no regex.
std::optional<char> logcatPriority(std::string_view line);

// E, F and A (assert) are failures, W a warning; V, D and I are not signals.
inline bool isLogcatError(char priority) { return priority == 'E' || priority == 'F' || priority == 'A'; }
inline bool isLogcatWarning(char priority) { return priority == 'W'; }

}  // namespace LogLevels

}  // namespace yelto
