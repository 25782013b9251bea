#pragma once

// L10n: lookup of localised texts in the user's language, with fallback and placeholders.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "l10n/language.h"

namespace yelto {

class L10nTable;

// One argument of a localised text: a text for "%@", an integer for "%d", "%ld" and "%lld".
class FormatArgument {
public:
    FormatArgument(std::string_view text) : value_(std::string(text)) {}
    FormatArgument(const char* text) : value_(std::string(text)) {}
    FormatArgument(const std::string& text) : value_(text) {}
    FormatArgument(std::string&& text) : value_(std::move(text)) {}
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>) FormatArgument(Integer number) {
        if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(std::int64_t)) {
            // Above the signed range the digits are kept as text rather than wrapped.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                value_ = std::to_string(number);
                return;
            }
        }
        value_ = static_cast<std::int64_t>(number);
    }

    // The text that fills a placeholder: the text itself, or the integer's decimal digits.
    std::string rendered() const;

    friend bool operator==(const FormatArgument&, const FormatArgument&) = default;

private:
    std::variant<std::string, std::int64_t> value_;
};

// The current interface language and the lookup of localised texts, English as the fallback.
// Everything here is safe to call from any thread and never fails, except setPreference.
namespace L10n {

// The preference key, shared with the companion application.
inline constexpr std::string_view defaultsKey = "YeltoLanguage";
// Posted by the companion application when the preference changes. Inside this process a
// change only clears the cached language, which setPreference does itself.
inline constexpr std::string_view didChange = "YeltoLanguageDidChange";

// The language to show texts in: YELTO_LANG when present (even empty), else the stored
// preference, mapped with YeltoLanguage::fromTag; when that gives none, the first preferred
// language of the user's locale that maps, else English. Resolved once and cached.
YeltoLanguage current();

// A language that wins over everything, or none. Set it before other threads read current().
void setForced(std::optional<YeltoLanguage> language);

// The stored preference: the exact tag under "YeltoLanguage" in the preference file, else none.
std::optional<YeltoLanguage> preference();

// Stores the language's tag, or with none removes the key (follow the system), and clears the
// cached language. Throws YeltoError::failed when the preference file cannot be written; the
// cache is cleared then too.
void setPreference(std::optional<YeltoLanguage> language);

// The folder of the preference file: $XDG_CONFIG_HOME/yelto when that is absolute, else
// ~/.config/yelto.
std::filesystem::path preferenceDirectory();

// The user's preferred languages from the locale environment, in order: the LANGUAGE list,
// then the locale of messages (the first set of LC_ALL, LC_MESSAGES, LANG), each with its
// codeset and modifier removed. A C or POSIX locale asks for untranslated text: empty list.
std::vector<std::string> preferredLanguages();

// The language part of a locale name ("de_DE.UTF-8@euro" gives "de_DE"); none for C, POSIX
// and the empty name.
std::optional<std::string> localeLanguageTag(std::string_view locale);

// The first preferred language that maps, else English.
YeltoLanguage systemLanguage();

// The override's language when it maps, else the first preferred tag that maps, else English.
YeltoLanguage resolve(std::optional<std::string_view> override, std::span<const std::string> preferred);

// Forgets the cached language, so the next current() reads the environment and preference again.
void reset();

// The key's text in the language, else its English text; none when the table has neither.
std::optional<std::string_view> string(std::string_view key, YeltoLanguage language);

// The key's text (or the key itself when the table lacks it) with its placeholders filled,
// positional ones included. Without arguments the text is returned as written. A placeholder
// whose argument is missing stays as written; argument text is never read as a format.
std::string format(std::string_view key, std::span<const FormatArgument> arguments, YeltoLanguage language);
std::string format(std::string_view key, std::initializer_list<FormatArgument> arguments,
                   YeltoLanguage language);

// The key's text in the current language, or defaultText when the table lacks it.
std::string t(std::string_view key, std::string_view defaultText);
// format() in the given language, or in the current one. A braced list always picks this form.
std::string t(std::string_view key, std::initializer_list<FormatArgument> arguments,
              std::optional<YeltoLanguage> language = std::nullopt);

// Whether the table holds the key.
bool has(std::string_view key);

// The table the lookups read: the built-in one unless a test installed another. The installed
// table must outlive its use; nullptr restores the built-in table.
const L10nTable& table();
void useTable(const L10nTable* table);

}  // namespace L10n

}  // namespace yelto
