// JSONRepair::repair on model-like replies of 1 KB, 100 KB and 2 MB (prose, a fence, bare keys,
// single quotes, trailing commas, comments, Python literals) beside parseJSON reading the
// well-formed form of the same value, plus hostile 2 MB inputs.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "core/json.h"
#include "text/json_repair.h"

namespace {

std::string modelReply(std::size_t targetBytes) {
    std::string s =
        "Sure! Here is the JSON you asked for [as requested]:\n\n```json\n{\n  // extracted records\n"
        "  status: 'ok',\n  items: [\n";
    for (std::size_t i = 0; s.size() + 200 < targetBytes; ++i) {
        s += "    {id: " + std::to_string(i) + ", 'name': '항목 " + std::to_string(i) + "', score: 0." +
             std::to_string(i % 97) + ", done: " + (i % 2 ? "True" : "False") +
             ", note: None, tags: ['a', \"b/c\",],},\n";
    }
    s += "  ],\n}\n```\n\nLet me know if you need anything else.";
    return s;
}

const std::string& reply(std::size_t bytes) {
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(bytes);
    if (it == cache.end()) it = cache.emplace(bytes, modelReply(bytes)).first;
    return it->second;
}

void BM_RepairReply(benchmark::State& state) {
    const std::string& text = reply(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto r = yelto::JSONRepair::repair(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The peer: the strict reader on the compact JSON of the same value.
void BM_ParseWellFormed(benchmark::State& state) {
    const std::string text =
        *yelto::JSONRepair::repair(reply(static_cast<std::size_t>(state.range(0)))).repairedText;
    for (auto _ : state) {
        auto v = yelto::parseJSON(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

constexpr std::size_t kHostileBytes = std::size_t{2} << 20;

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() + unit.size() <= bytes) s += unit;
    return s;
}

void runHostile(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto r = yelto::JSONRepair::repair(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A start at every scalar, each failing at once (the last brace reads as {}).
void BM_HostileBraces(benchmark::State& state) { runHostile(state, std::string(kHostileBytes, '{')); }

// Every bracket sits in one block comment, followed by a 1 MB array that fails at its end.
void BM_HostileCommentedBrackets(benchmark::State& state) {
    static const std::string text =
        repeat("[/*", kHostileBytes / 2) + "*/ " + repeat("1,", kHostileBytes / 2) + "x {\"found\": true}";
    runHostile(state, text);
}

// Every start rescans the same 1 MB of spaces: stopped by the work bound.
void BM_HostileSpaceRescans(benchmark::State& state) {
    static const std::string text =
        repeat("[/*", kHostileBytes / 2) + "*/" + std::string(kHostileBytes / 2, ' ') + "x {\"a\": 1}";
    runHostile(state, text);
}

}  // namespace

BENCHMARK(BM_RepairReply)->Arg(1 << 10)->Arg(100 << 10)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseWellFormed)->Arg(1 << 10)->Arg(100 << 10)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileBraces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileCommentedBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileSpaceRescans)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
