#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/language.h"
#include "l10n/table_data.h"

namespace yelto {

// The interface texts: for each key, a text in some or all of the languages. Read-only and safe
// to share between threads.
class L10nTable {
public:
    // Empty: every lookup misses.
    L10nTable() = default;

    // The table built into the program; costs nothing to reach.
    static const L10nTable& builtIn();

    // A table made from localisation files' contents, by tag ("en", "pt-BR"), under the rules
    // the build applies. Throws L10nSource::Error.
    static L10nTable fromSources(const std::map<std::string, std::string, std::less<>>& filesByTag);

    std::size_t size() const { return keys_.size(); }
    // The keys in ascending byte order.
    std::vector<std::string_view> keys() const;
    bool contains(std::string_view key) const { return find(key).has_value(); }

    // The key's text in that language alone, without falling back; none when there is none.
    std::optional<std::string_view> text(std::string_view key, YeltoLanguage language) const;

private:
    using Piece = L10nTableData::Piece;
    struct Storage;

    std::optional<std::size_t> find(std::string_view key) const;
    std::string_view piece(Piece piece) const { return strings_.substr(piece.at, piece.size); }

    // Every key and text is a piece of strings_ (the built-in table's need no relocation).
    std::string_view strings_;
    std::span<const Piece> keys_;
    std::array<std::span<const Piece>, YeltoLanguage::count> texts_{};
    std::shared_ptr<const Storage> storage_;  // owns what the views see, for tables made at run time
};

}  // namespace yelto
