#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "l10n/language.h"

// The localisation table as the build generates it from data/*.tsv: the keys in ascending byte
// order and, per language in declaration order, one text per key (empty: none). A language
// without a file has an empty list. Keys and texts are pieces of one string rather than views,
// so that the loader need not relocate some twenty thousand pointers at every start.
namespace yelto::L10nTableData {

struct Piece {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

extern const std::string_view strings;
extern const std::span<const Piece> keys;
extern const std::array<std::span<const Piece>, YeltoLanguage::count> texts;

}  // namespace yelto::L10nTableData
