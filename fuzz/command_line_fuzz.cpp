// The command-line grammar: the input split at line feeds into argument words. The last byte
// picks the language of the usage messages.

#include <cstddef>
#include <cstdint>

#include "cli/command_parser.h"
#include "fuzz_input.h"
#include "l10n/l10n.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    L10n::setForced(YeltoLanguage(static_cast<YeltoLanguage::Case>(data[size - 1] % YeltoLanguage::count)));
    const std::vector<std::string> words = fuzz::pieces(fuzz::text(data, size - 1), '\n');
    fuzz::allowingYeltoError([&] { (void)CommandParser::parse(words); });
    return 0;
}
