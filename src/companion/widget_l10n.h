#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// The widget's own texts in 34 languages, apart from the command line's table.
namespace WidgetL10n {

using Table = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// Decoded from the embedded data once, on first use; empty when it does not decode.
const Table& table();
// The table decoded from a JSON text; empty when it is not an object of objects of strings.
Table decodeTable(std::string_view json);

// The first preferred language the table supports (after mapping zh, pt, no/nn/nb, iw, in),
// else "en".
std::string systemLanguage(std::span<const std::string> preferred);
// The same over L10n::preferredLanguages(), read anew on every call.
std::string systemLanguage();

// The key's text in the language (exactly as given; the system language when none), else its
// English text, else the key itself.
std::string text(std::string_view key, const std::optional<std::string>& language);

}  // namespace WidgetL10n

}  // namespace yelto
