// synth_bench SCHEMA.json COUNT [MODE]: generates COUNT records with seed 1 and renders them as
// JSON; prints one JSON line with the seconds taken (best of five) and the records per second.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "testkit/synth_data.h"

using namespace yelto;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: synth_bench SCHEMA.json COUNT [MODE]\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    const std::optional<JSONValue> schema = parseJSON(text.str());
    if (!schema) {
        std::cerr << "not JSON: " << argv[1] << "\n";
        return 2;
    }
    const long count = std::atol(argv[2]);
    const std::optional<SynthMode> mode = synthModeNamed(argc > 3 ? argv[3] : "realistic");
    if (!mode) return 2;
    try {
        double best = 1e300;
        std::size_t bytes = 0;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const std::vector<JSONValue> records = SynthData::generate(*schema, count, 1, *mode, "en");
            const std::string out = SynthData::render(records, "json");
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
            bytes = out.size();
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("{\"records\": %ld, \"seconds\": %.6f, \"records_per_second\": %.0f, \"bytes\": %zu, "
                    "\"peak_rss_kb\": %ld}\n",
                    count, best, static_cast<double>(count) / best, bytes, usage.ru_maxrss);
    } catch (const YeltoError& error) {
        std::cerr << error.message() << "\n";
        return 1;
    }
    return 0;
}
