// JSON read and write throughput on a 10 MB tool-argument payload, beside `jq -c .` on the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/json.h"

namespace {

std::string makePayload(std::size_t targetBytes) {
    std::string s = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"compress","arguments":{"items":[)";
    std::size_t i = 0;
    while (s.size() < targetBytes) {
        if (i) s += ',';
        s += R"({"path":"/home/user/project/src/file)" + std::to_string(i) +
             R"(.cpp","line":)" + std::to_string(i * 7 % 100000) + R"(,"score":0.)" + std::to_string(i % 997) +
             R"(,"text":"error: undefined reference to \"main\"\n\tat 한글 로그 줄 )" + std::to_string(i) +
             R"(","tags":["build","warn",true,null],"nested":{"a":[1,2,3],"b":{"c":-1.5e-3}}})";
        ++i;
    }
    s += "]}}}";
    return s;
}

const std::string& payload() {
    static const std::string p = makePayload(10 * 1024 * 1024);
    return p;
}

void BM_Read(benchmark::State& state) {
    const std::string& p = payload();
    for (auto _ : state) {
        auto v = yelto::parseJSON(p);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}

void BM_Write(benchmark::State& state) {
    const auto v = *yelto::parseJSON(payload());
    for (auto _ : state) {
        auto out = yelto::writeJSON(v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}

// Read plus compact write: what `jq -c .` does.
void BM_ReadWrite(benchmark::State& state) {
    const std::string& p = payload();
    for (auto _ : state) {
        auto v = yelto::parseJSON(p);
        auto out = yelto::writeJSON(*v);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}

void BM_JqCompact(benchmark::State& state) {
    char path[] = "/tmp/yelto-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("mkstemp failed");
        return;
    }
    close(fd);
    { std::ofstream(path, std::ios::binary) << payload(); }
    const std::string command = std::string("jq -c . ") + path + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("jq is not installed");
            break;
        }
    }
    std::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}

}  // namespace

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JqCompact)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
