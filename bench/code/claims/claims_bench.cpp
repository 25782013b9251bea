// CommitWriter over a 100,000-line unified diff in git's layout: the parse alone, the secret
// scan alone, and the whole draft with its JSON form, as commit_draft makes it.
#include <benchmark/benchmark.h>

#include <string>

#include "code/commit_draft_tool.h"
#include "code/commit_writer.h"

namespace {

// 180 files whose every third definition changed: about 101,000 diff lines, as run.sh makes.
const std::string& bigDiff() {
    static const std::string diff = [] {
        std::string out;
        for (int i = 0; i < 180; ++i) {
            const std::string path = "src/m" + std::to_string(i) + ".py";
            out += "diff --git a/" + path + " b/" + path + "\nindex 1111111..2222222 100644\n--- a/" + path +
                   "\n+++ b/" + path + "\n@@ -1,480 +1,480 @@\n";
            for (int j = 0; j < 240; ++j) {
                const std::string tail = std::to_string(i) + "_" + std::to_string(j) + "(x):";
                if (j % 3 == 0) {
                    out += "-def kept_" + tail + "\n+def changed_" + tail + "  # revised 1\n";
                } else {
                    out += " def kept_" + tail + "\n";
                }
                out += "     return x + " + std::to_string(j) + "\n";
            }
        }
        return out;
    }();
    return diff;
}

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(yelto::CommitWriter::parse(bigDiff()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigDiff().size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Secrets(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(yelto::CommitWriter::secrets(bigDiff()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigDiff().size()));
}
BENCHMARK(BM_Secrets)->Unit(benchmark::kMillisecond);

void BM_DraftAndJSON(benchmark::State& state) {
    for (auto _ : state) {
        const yelto::CommitDraft draft = yelto::CommitWriter::draft(bigDiff(), "ko", std::nullopt);
        benchmark::DoNotOptimize(yelto::CommitDraftTool::json(draft));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigDiff().size()));
}
BENCHMARK(BM_DraftAndJSON)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
