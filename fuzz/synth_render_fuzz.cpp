// Arbitrary rows through the synthetic data writer: a table name before the first NUL, a JSON
// array of records after it. Every format either refuses with a usage error or writes text that
// is the same on a second call; the JSON forms read back as the records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "testkit/synth_data.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto split = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::string_view table = split.second.empty() ? std::string_view("data") : split.first;
    const std::optional<JSONValue> value = parseJSON(split.second.empty() ? split.first : split.second);
    if (!value || !value->arrayValue()) return 0;
    const std::vector<JSONValue>& records = *value->arrayValue();
    for (const char* format : {"json", "ndjson", "csv", "sql"}) {
        std::string out;
        try {
            out = SynthData::render(records, format, table);
        } catch (const YeltoError& error) {
            if (error.kind() != YeltoError::Kind::Usage) fuzz::fail("a refusal other than a usage error");
            continue;
        }
        if (SynthData::render(records, format, table) != out) fuzz::fail("two renderings differ");
        const std::string_view name(format);
        if (name == "json") {
            const std::optional<JSONValue> back = parseJSON(out);
            if (!back || !(*back == *value)) fuzz::fail("the json form does not read back");
        } else if (name == "ndjson") {
            const std::vector<std::string> lines = fuzz::pieces(out, '\n');
            if (records.empty() ? out.size() != 0 : lines.size() != records.size()) fuzz::fail("ndjson lines differ from records");
            for (std::size_t i = 0; i < records.size() && i < lines.size(); ++i) {
                const std::optional<JSONValue> back = parseJSON(lines[i]);
                if (!back || !(*back == records[i])) fuzz::fail("an ndjson line does not read back");
            }
        } else if (name == "sql" && !records.empty() && out.rfind("INSERT INTO \"", 0) != 0) {
            fuzz::fail("sql without its statement");
        }
    }
    return 0;
}
