// Export-check masking: one pass over a text with many values. With --mask TEXT VALUES OUT it
// masks a file with the values of another (one "value<TAB>placeholder" a line), prints the best
// of five times in seconds and writes the result, for run.sh to set beside sed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "readers/export_check.h"

namespace yelto {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::map<std::string, std::string> syntheticValues(int count) {
    std::map<std::string, std::string> values;
    for (int i = 0; i < count; ++i) values["고객사" + std::to_string(i) + "호"] = "[고객사" + std::to_string(i + 1) + "]";
    return values;
}

std::string syntheticText(std::size_t bytes) {
    std::string text;
    int i = 0;
    while (text.size() < bytes) {
        text += "회의에서 고객사" + std::to_string((i * 37) % 500) + "호와 단가를 논의했다. Budget review for Q" +
                std::to_string(i % 4 + 1) + " 진행.\n";
        ++i;
    }
    return text;
}

void BM_MaskAll(benchmark::State& state) {
    const auto values = syntheticValues(static_cast<int>(state.range(0)));
    const std::string text = syntheticText(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(ExportCheck::maskAll(text, values));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MaskAll)->Arg(10)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
    const auto values = syntheticValues(500);
    const std::string masked = ExportCheck::maskAll(syntheticText(1 << 20), values);
    ExportCheck::RestoreMap map;
    for (const auto& entry : values) map[entry.second] = entry.first;
    for (auto _ : state) benchmark::DoNotOptimize(ExportCheck::restore(masked, map));
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

int maskFile(const std::string& textPath, const std::string& valuesPath, const std::string& outPath) {
    const std::string text = readAll(textPath);
    std::map<std::string, std::string> values;
    std::istringstream lines(readAll(valuesPath));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    double best = 1e9;
    std::string out;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        out = ExportCheck::maskAll(text, values);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::ofstream(outPath, std::ios::binary) << out;
    std::printf("%.4f\n", best);
    return 0;
}

}  // namespace
}  // namespace yelto

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--mask") return yelto::maskFile(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
