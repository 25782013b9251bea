// The shared memory's readers of outside text: transcript extraction, the secret screen, concept
// matching and the memory file's decoder.

#include <cstddef>
#include <cstdint>

#include "context/memory_tools.h"
#include "context/shared_memory.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "text/text_features.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    for (const MemoryCandidate& c : SharedMemory::extractCandidates(input)) {
        if (c.kind != "decision" && c.kind != "preference" && c.kind != "todo")
            fuzz::fail("a candidate of no kind");
        if (c.text.empty()) fuzz::fail("an empty candidate");
    }
    (void)PIIScanGuard::allows(input);
    const SharedMemory::Concepts concepts = SharedMemory::concepts(input);
    if (SharedMemory::overlap(concepts, concepts) != concepts.size())
        fuzz::fail("a set does not overlap itself");
    (void)SharedMemory::sameSubject(input, input);
    if (const auto value = parseJSON(input)) {
        if (const auto book = SharedMemory::decode(*value)) {
            if (SharedMemory::decode(SharedMemory::encode(*book)) != book)
                fuzz::fail("a decoded book reads back otherwise");
        }
    }
    return 0;
}
