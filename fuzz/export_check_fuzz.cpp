// The export check over a text with a model reply (NUL-separated: text, reply), then restore.
// Without a rewrite or a leak, and with no "[" in the text, restoring the safe text gives the text
// (for valid UTF-8, as every tool argument is: invalid bytes read as U+FFFD).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "readers/export_check.h"
#include "readers_fuzz_backend.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const auto split = fuzz::splitAtNUL(input);
    const bool withModel = split.first.size() != input.size();
    auto backend = fuzz::replyingInTurn({std::string(split.second)});
    const ExportCheck::Checked checked =
        ExportCheck::run(split.first, "요약", {"김민수"}, nullptr, withModel ? backend.get() : nullptr);
    if (checked.result.restoreKeys != static_cast<std::int64_t>(checked.map.size())) fuzz::fail("restore_keys");
    if (checked.result.removed.size() != checked.map.size()) fuzz::fail("one removed entry per placeholder");
    const std::string back = ExportCheck::restore(checked.result.safeText, checked.map);
    if (!withModel && checked.result.leaksFixed == 0 && split.first.find('[') == std::string_view::npos &&
        utf8::isValid(split.first) && back != split.first)
        fuzz::fail("restore undoes the masking");
    return 0;
}
