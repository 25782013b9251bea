#pragma once

#include <cstddef>
#include <string_view>

namespace yelto {

// A text argument a tool keeps or passes on, refused past its limit when it comes in: a usage
// error "<name>는 <shown> 이하여야 합니다." (shown says the limit, "16KiB"), the particle fitted
// to the name.
void checkTextSize(std::string_view value, std::string_view name, std::size_t limit, std::string_view shown);

}  // namespace yelto
