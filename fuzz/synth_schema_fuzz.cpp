// JSON text as a synthetic data schema: it either fails with a usage error, or compiles into a
// rule tree; small trees then generate records in each mode, and every record must pass the
// schema's own validation and render in every output format.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/error.h"
#include "testkit/synth_data.h"
#include "testkit/synth_schema.h"

using namespace yelto;

namespace {

// Whether generating from the tree stays cheap enough for a fuzzing run.
bool small(const Rule& rule, int depth) {
    if (depth > 4 || rule.minLength > 256 || rule.minItems > 16 || rule.maxItems.value_or(0) > 16) return false;
    if (rule.fragment && rule.fragment->low > 256) return false;
    for (const auto& field : rule.fields)
        if (!small(*field.second, depth + 1)) return false;
    for (const auto& choice : rule.choices)
        if (!small(*choice, depth + 1)) return false;
    return !rule.item || small(*rule.item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto schema = parseJSON(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!schema) return 0;
    try {
        const Rule root(*schema, *schema, "", 0, false);
        if (!small(root, 0)) return 0;
        (void)root.errors(*schema, "$");
    } catch (const YeltoError& error) {
        if (error.kind() != YeltoError::Kind::Usage) std::abort();
        return 0;
    }
    for (const SynthMode mode : {SynthMode::realistic, SynthMode::edge, SynthMode::mixed}) {
        try {
            const auto records = SynthData::generate(*schema, 3, data[0], mode, data[0] % 2 ? "ko" : "en");
            for (const JSONValue& record : records)
                if (!SynthData::validate(record, *schema).empty()) std::abort();
            for (const char* format : {"json", "ndjson", "csv", "sql"}) (void)SynthData::render(records, format);
        } catch (const YeltoError& error) {
            if (error.kind() != YeltoError::Kind::Usage) std::abort();
        }
    }
    return 0;
}
