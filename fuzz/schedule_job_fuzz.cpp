// schedule_job's arguments, checked against its declared schema as the server does, then the
// call over a store in a scratch data folder. An add that answers must list its job; every
// answer names the stored jobs the store then holds.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/schema_check.h"
#include "fuzz_input.h"
#include "scheduler/scheduler_tools.h"

using namespace yelto;

namespace {

struct Scratch {
    std::filesystem::path folder;
    std::shared_ptr<RecurringStore> store;
    std::unique_ptr<ScheduleJobTool> tool;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "yelto-fuzz-jobs-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fuzz::fail("no scratch folder");
        folder = pattern;
        store = std::make_shared<RecurringStore>(folder);
        tool = std::make_unique<ScheduleJobTool>(store, JobCatalog::standard());
    }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    const std::optional<JSONValue> value = parseJSON(fuzz::text(data, size));
    if (!value || !value->isObject()) return 0;
    const JSONValue::Object& arguments = *value->objectValue();
    // A fresh file now and then keeps each input's cost small.
    if (scratch.store->all().size() > 32) std::filesystem::remove(scratch.store->file());
    fuzz::allowingYeltoError([&] {
        const ScheduleJobTool& tool = *scratch.tool;
        SchemaCheck::check(tool.definition().inputSchema, arguments, tool.ownChecks());
        const MCPToolResult result = tool.call(arguments);
        if (result.isError) fuzz::fail("schedule_job answered an error result instead of a usage error");
        const std::vector<RecurringJob> jobs = scratch.store->all();
        if (result.content.rfind("등록: ", 0) == 0) {
            const std::string id = result.content.substr(std::string("등록: ").size(), 8);
            bool found = false;
            for (const RecurringJob& job : jobs) found = found || job.id == id;
            if (!found) fuzz::fail("an added job is not stored");
            if (id.size() != 8 || id.rfind("r-", 0) != 0 ||
                id.find_first_not_of("0123456789abcdef", 2) != std::string::npos)
                fuzz::fail("a job id is not r- and six hexadecimal digits");
        }
        if (scratch.tool->call({}).content != ScheduleJobTool::listText(jobs))
            fuzz::fail("the listing differs from the stored jobs");
    });
    return 0;
}
