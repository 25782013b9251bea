// The shared command rules over any text: as a command line, a written path and a URL. Every
// verdict's reasons are short phrases, never the text itself, and an incomplete one refuses.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "text/command_rules.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::text(data, size));
    const CommandRules::Context context{"/work/project", "/home/u"};
    const CommandRules::Verdict verdict = CommandRules::judgeCommand(text, context);
    if (!verdict.complete && !verdict.refused()) fuzz::fail("an unchecked command was not refused");
    for (const CommandRules::Finding& f : verdict.findings)
        if (f.level > verdict.level) fuzz::fail("a finding is worse than its verdict");
    CommandRules::judgeWrite(text, context);
    CommandRules::judgeURL(text);
    return 0;
}
