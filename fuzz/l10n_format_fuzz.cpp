// The localisation format. The first byte picks the language and whether the text is a key
// of the table (picked by the second byte) or the input's own format string; arguments follow
// NUL-separated, each an integer when it reads as one, else a text.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "l10n/l10n.h"
#include "l10n/table.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const YeltoLanguage language(static_cast<YeltoLanguage::Case>((data[0] >> 1) % YeltoLanguage::count));
    const bool tableKey = (data[0] & 1) != 0;
    std::vector<std::string> parts = fuzz::pieces(fuzz::text(data + 2, size - 2), '\0');

    std::string key = parts.front();
    if (tableKey) {
        const auto keys = L10n::table().keys();
        if (keys.empty()) return 0;
        key = std::string(keys[data[1] % keys.size()]);
    }
    std::vector<FormatArgument> arguments;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        if (!part.empty() && error == std::errc() && end == part.data() + part.size())
            arguments.emplace_back(number);
        else
            arguments.emplace_back(part);
    }
    (void)L10n::format(key, arguments, language);
    return 0;
}
