// scope_check over large arguments: a 1 MB content (cut to its cap) for a file tool and for a
// shell command of 3,000 parts, a content just under its cap judged whole, and a 64 KiB command
// of 16,000 parts. The peer is the hashing embedder over the same content once: the least work
// any review of that content does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/json.h"
#include "privacy/scope_check_tool.h"
#include "privacy/scope_guard.h"
#include "text/text_features.h"

namespace {

std::string prose(std::size_t bytes) {
    static const std::string kLine =
        "The build reads config.yaml, 설정 파일을 다시 읽고 writes out/report.txt. ";
    std::string out;
    while (out.size() < bytes) out += kLine;
    out.resize(bytes);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
}

std::string parts(int n) {
    std::string command = "ls";
    for (int i = 1; i < n; ++i) command += "; ls";
    return command;
}

const yelto::ScopeCheckTool& tool() {
    static const yelto::ScopeCheckTool t(std::make_shared<yelto::HashEmbedder>());
    return t;
}

void run(benchmark::State& state, const yelto::JSONValue::Object& arguments, std::size_t bytes) {
    for (auto _ : state) benchmark::DoNotOptimize(tool().call(arguments));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_FileToolContent1MB(benchmark::State& state) {
    const std::string content = prose(1 << 20);
    run(state,
        {{"request", "fix the report"},
         {"tool", "write_file"},
         {"path", "out/report.txt"},
         {"content", content}},
        content.size());
}
BENCHMARK(BM_FileToolContent1MB)->Unit(benchmark::kMillisecond);

void BM_ShellContent1MB3000Parts(benchmark::State& state) {
    const std::string content = prose(1 << 20);
    run(state,
        {{"request", "fix the report"}, {"tool", "bash"}, {"command", parts(3000)}, {"content", content}},
        content.size());
}
BENCHMARK(BM_ShellContent1MB3000Parts)->Unit(benchmark::kMillisecond);

void BM_ContentUnderItsCap(benchmark::State& state) {
    const std::string content = prose(yelto::ScopeGuard::kMaxContentBytes - 64);
    run(state,
        {{"request", "fix the report"},
         {"tool", "http"},
         {"url", "https://api.example.com/v1"},
         {"content", content}},
        content.size());
}
BENCHMARK(BM_ContentUnderItsCap)->Unit(benchmark::kMillisecond);

void BM_Command16000Parts(benchmark::State& state) {
    const std::string command = parts(16000);
    run(state, {{"request", "list the folders"}, {"tool", "bash"}, {"command", command}}, command.size());
}
BENCHMARK(BM_Command16000Parts)->Unit(benchmark::kMillisecond);

// The peer: one hashing embedding of the content a review judges.
void BM_PeerEmbedContentOnce(benchmark::State& state) {
    const yelto::HashEmbedder embedder;
    const std::string content = prose(yelto::ScopeGuard::kMaxContentBytes - 64);
    for (auto _ : state) benchmark::DoNotOptimize(embedder.vector(content));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_PeerEmbedContentOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
