// A note read from any UTF-8 text, its links and facts: the link scanner's spans nest inside
// the text, no target is empty, no prose line holds a line feed, and two notes (split at NUL)
// only ever contradict each other with both files named.

#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "productivity/garden_notes.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (!utf8::isValid(input)) return 0;
    for (const Garden::LinkMatch& link : Garden::findLinks(input))
        if (!(link.start < link.targetStart && link.targetStart <= link.targetEnd && link.targetEnd < link.end &&
              link.end <= input.size()))
            fuzz::fail("a link span outside its match");
    const auto [first, second] = fuzz::splitAtNUL(input);
    const Note a(first);
    const Note b(second);
    for (const Note* note : {&a, &b}) {
        for (const std::string& line : note->lines())
            if (line.find('\n') != std::string::npos) fuzz::fail("a prose line with a line feed");
        for (const std::string& target : note->targets())
            if (target.empty()) fuzz::fail("an empty link target");
        (void)note->date();
    }
    FactIndex facts;
    facts.record(a, "a.md", "a");
    for (const GardenFinding& finding : facts.record(b, "b.md", "b"))
        if (finding.files.size() != 2 || finding.files[0] != "a.md" || finding.files[1] != "b.md")
            fuzz::fail("a contradiction without both files");
    return 0;
}
