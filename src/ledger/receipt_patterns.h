#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace yelto::ReceiptLedger::Fields {

inline constexpr std::size_t kPatternCount = 15;
// The pattern texts in the order of Pattern (receipt_fields.h).
extern const std::array<std::string_view, kPatternCount> kPatternTexts;

struct CategoryRow {
    std::string_view name;
    std::string_view korean;   // alternation matched anywhere
    std::string_view english;  // alternation matched as whole words
};
inline constexpr std::size_t kCategoryCount = 10;
extern const std::array<CategoryRow, kCategoryCount> kCategoryRows;

}  // namespace yelto::ReceiptLedger::Fields
