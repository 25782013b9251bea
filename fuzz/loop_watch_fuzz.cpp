// The loop watch over steps an agent reports. The input is split at NUL into steps; in each, the
// first byte picks the tool, success and which optional fields are present, and the rest splits
// at LF into input, output and file. The watch must keep its bounds whatever the steps hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "guard/loop_watch.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const tools[] = {"Bash", "Edit", "Read", "Grep", "WebSearch", "Write", "Glob", "Task"};
    LoopWatch watch;
    std::int64_t steps = 0;
    for (const std::string& piece : fuzz::pieces(fuzz::text(data, size), '\0')) {
        if (piece.empty()) continue;
        const auto flags = static_cast<unsigned char>(piece[0]);
        const std::vector<std::string> fields = fuzz::pieces(std::string_view(piece).substr(1), '\n');
        AgentStep step;
        step.tool = tools[flags & 7];
        step.ok = flags & 8;
        step.input = fields[0];
        if (flags & 16 && fields.size() > 1) step.output = fields[1];
        if (flags & 32 && fields.size() > 2) step.file = fields[2];
        if (flags & 64) step.tokens = static_cast<std::int64_t>(piece.size()) * 100;
        const LoopVerdict verdict = watch.record(step, flags & 128 ? "a" : "b");
        ++steps;
        if (verdict.level != "ok" && verdict.level != "warn" && verdict.level != "stop") fuzz::fail("level");
        if (verdict.steps < 1 || verdict.steps > static_cast<std::int64_t>(LoopWatch::kHistory))
            fuzz::fail("step count outside the history");
        if (verdict.failures < 0 || verdict.failures > verdict.steps) fuzz::fail("failure count");
        (void)verdict.toJSON();
    }
    return 0;
}
