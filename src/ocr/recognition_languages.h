#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yelto::RecognitionLanguages {

// The language-data name of the text recogniser for a locale identifier: "ko-KR" and "ko"
// give "kor", "en-US" gives "eng", "zh-TW" gives "chi_tra". None for a language it has no
// data name for.
std::optional<std::string> dataName(std::string_view identifier);

// The maximal locale identifier of a language-data name: "kor" gives "ko-Kore-KR", "eng"
// gives "en-Latn-US". None for a name that is not a language (such as "osd") or unknown.
std::optional<std::string> maximalIdentifier(std::string_view dataName);

}  // namespace yelto::RecognitionLanguages
