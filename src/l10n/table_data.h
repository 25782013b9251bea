#pragma once

#include <array>
#include <span>
#include <string_view>

#include "l10n/language.h"

// The localisation table as the build generates it from data/*.tsv: the keys in ascending byte
// order and, per language in declaration order, one text per key (empty: none). A language
// without a file has an empty list.
namespace yelto::L10nTableData {

extern const std::span<const std::string_view> keys;
extern const std::array<std::span<const std::string_view>, YeltoLanguage::count> texts;

}  // namespace yelto::L10nTableData
