// repair_json's engine: the reply text before the first NUL, and a JSON Schema after it.

#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "fuzz_input.h"
#include "text/json_repair.h"
#include "text/schema_conformance.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [reply, schemaText] = fuzz::splitAtNUL(fuzz::text(data, size));
    const RepairResult repaired = JSONRepair::repair(reply);
    if (!repaired.value) {
        if (repaired.repairedText) fuzz::fail("repaired text without a value");
        return 0;
    }
    if (!repaired.repairedText) fuzz::fail("a value without repaired text");
    if (!repaired.fixes.empty()) {
        const auto reread = parseJSON(*repaired.repairedText);
        if (!reread || *reread != *repaired.value) fuzz::fail("repaired text does not read as the value");
    }
    if (const auto round = RepairResult::fromJSON(repaired.toJSON()); !round || *round != repaired)
        fuzz::fail("a repair result does not survive its JSON form");

    if (schemaText.empty()) return 0;
    const std::optional<JSONValue> schema = parseJSON(schemaText);
    if (!schema) return 0;
    fuzz::allowingYeltoError([&] {
        const ConformResult conformed = SchemaRepair::conform(*repaired.value, *schema);
        (void)writeJSON(conformed.toJSON());
    });
    return 0;
}
