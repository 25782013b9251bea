// The recurring-job file's strict decoder on what a damaged or hand-edited jobs.json holds.
// Whatever decodes must write back as text that decodes to the same jobs, the same text again;
// an encoded file never holds a bare "/".

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "fuzz_input.h"
#include "scheduler/recurring_jobs.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<JSONValue> value = parseJSON(fuzz::text(data, size));
    if (!value) return 0;
    const std::optional<std::vector<RecurringJob>> jobs = RecurringJobsFile::decode(*value);
    if (!jobs) return 0;
    const std::string text = RecurringJobsFile::text(*jobs);
    for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
        if (at == 0 || text[at - 1] != '\\') fuzz::fail("a bare slash in the written file");
    const std::optional<JSONValue> again = parseJSON(text);
    if (!again) fuzz::fail("the written file does not parse");
    const std::optional<std::vector<RecurringJob>> reread = RecurringJobsFile::decode(*again);
    if (!reread) fuzz::fail("the written file does not decode");
    if (*reread != *jobs) fuzz::fail("the written file reads back as other jobs");
    if (RecurringJobsFile::text(*reread) != text) fuzz::fail("writing the jobs again gives another text");
    return 0;
}
