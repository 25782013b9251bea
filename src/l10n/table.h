#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/language.h"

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
    std::span<const std::string_view> keys() const { return keys_; }
    bool contains(std::string_view key) const { return find(key).has_value(); }

    // The key's text in that language alone, without falling back; none when there is none.
    std::optional<std::string_view> text(std::string_view key, YeltoLanguage language) const;

private:
    struct Storage;

    std::optional<std::size_t> find(std::string_view key) const;

    std::span<const std::string_view> keys_;
    std::array<std::span<const std::string_view>, YeltoLanguage::count> texts_{};
    std::shared_ptr<const Storage> storage_;  // owns what the views see, for tables made at run time
};

}  // namespace yelto
