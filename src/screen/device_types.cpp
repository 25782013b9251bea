#include "screen/device_types.h"

#include <charconv>

namespace yelto {

// "front" is ASCII, so a byte comparison is exact.
WindowQuery parseWindow(std::string_view text) {
    if (text == "front") return WindowQuery::front();
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        std::uint32_t number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size()) return WindowQuery::id(number);
    }
    return WindowQuery::match(std::string(text));
}

}  // namespace yelto
