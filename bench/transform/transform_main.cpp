// Runs the learner in-process and writes one JSON line per task to standard output.
// Usage: transform_bench tasks FILE [K]   FILE holds one task per line:
//          {"name":…,"examples":[{"inputs":[…],"output":…},…]}; each task learns from its first K
//          examples (3 unless given) and is applied to the rest.
//        transform_bench worst CHARS EXAMPLES   identity examples of CHARS characters each, which
//          fill the atom bound, learned once.
// Each line gives the task, whether a program was found, how many of the other examples it
// reproduces, and the seconds spent; the last line gives the peak resident memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "transform/example_synth.h"

using namespace yelto;

namespace {

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::string> cells(const JSONValue& value) {
    std::vector<std::string> out;
    if (const JSONValue::Array* array = value.arrayValue())
        for (const JSONValue& cell : *array)
            if (const std::string* text = cell.stringValue()) out.push_back(*text);
    return out;
}

int runTasks(const char* path, std::size_t k) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto task = parseJSON(line);
        const JSONValue* examples = task ? task->get("examples") : nullptr;
        if (!examples || !examples->arrayValue()) {
            std::cerr << "a task line that is not a task\n";
            return 2;
        }
        std::vector<ExamplePair> learn;
        std::vector<std::vector<std::string>> rest;
        std::vector<std::string> wanted;
        for (const JSONValue& e : *examples->arrayValue()) {
            ExamplePair pair{cells(*e.get("inputs")), *e.get("output")->stringValue()};
            if (learn.size() < k) {
                learn.push_back(std::move(pair));
            } else {
                rest.push_back(std::move(pair.inputs));
                wanted.push_back(std::move(pair.output));
            }
        }
        JSONValue row = JSONValue::object();
        row["name"] = *task->get("name");
        const auto start = std::chrono::steady_clock::now();
        try {
            const ExampleSynthResult result = ExampleSynth::synthesize(learn, rest);
            row["seconds"] = seconds(start);
            row["solved"] = result.program.has_value();
            std::int64_t right = 0;
            if (result.program)
                for (std::size_t i = 0; i < wanted.size(); ++i) right += result.outputs[i] == wanted[i];
            row["right"] = right;
            row["rest"] = static_cast<std::int64_t>(wanted.size());
            if (result.pythonLambda) row["program"] = *result.pythonLambda;
        } catch (const YeltoError& e) {
            row["seconds"] = seconds(start);
            row["solved"] = false;
            row["error"] = e.message();
        }
        std::cout << writeJSON(row).value_or("{}") << "\n";
    }
    std::cout << "{\"peak_rss_kb\":" << peakKilobytes() << "}\n";
    return 0;
}

int runWorst(std::size_t chars, std::size_t count) {
    // Mixed words, digits and punctuation, so every token kind has many runs.
    static constexpr std::string_view alphabet = "abcdefgh ABCD 0123456789 .-_/@:,;";
    std::mt19937 random(20240605);
    std::vector<ExamplePair> examples;
    for (std::size_t e = 0; e < count; ++e) {
        std::string text;
        for (std::size_t i = 0; i < chars; ++i) text += alphabet[random() % alphabet.size()];
        examples.push_back(ExamplePair::single(text, text));
    }
    std::vector<ExampleCache> caches;
    for (const ExamplePair& e : examples) caches.emplace_back(e);
    const auto atomsFrom = std::chrono::steady_clock::now();
    const std::size_t atoms = ExampleSynth::generateDataAtoms(caches, 1).size();
    const double atomSeconds = seconds(atomsFrom);
    const auto start = std::chrono::steady_clock::now();
    const ExampleSynthResult result = ExampleSynth::synthesize(examples, {{examples[0].output}});
    JSONValue row = JSONValue::object();
    row["characters"] = static_cast<std::int64_t>(chars);
    row["examples"] = static_cast<std::int64_t>(count);
    row["atoms"] = static_cast<std::int64_t>(atoms);
    row["atom_seconds"] = atomSeconds;
    row["seconds"] = seconds(start);
    row["solved"] = result.program.has_value();
    if (result.pythonLambda) row["program"] = *result.pythonLambda;
    row["peak_rss_kb"] = static_cast<std::int64_t>(peakKilobytes());
    std::cout << writeJSON(row).value_or("{}") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tasks" && argc >= 3) return runTasks(argv[2], argc > 3 ? std::stoul(argv[3]) : 3);
    if (mode == "worst" && argc >= 4) return runWorst(std::stoul(argv[2]), std::stoul(argv[3]));
    std::cerr << "usage: transform_bench tasks FILE [K] | transform_bench worst CHARS EXAMPLES\n";
    return 2;
}
