// logic_bench impact FOLDER SYMBOL | logic_bench traps CSV: runs the engine once and prints the
// milliseconds it took and a count that shows it did the work.

#include <chrono>
#include <cstdio>
#include <string>

#include "logic/data_traps.h"
#include "logic/impact_map.h"

using namespace yelto;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: logic_bench impact FOLDER SYMBOL | traps CSV\n");
        return 2;
    }
    const std::string mode = argv[1];
    const auto start = std::chrono::steady_clock::now();
    double count = 0;
    if (mode == "impact" && argc == 4) {
        const JSONValue r = ImpactMap::run(argv[2], argv[3]);
        for (const char* key : {"definitions", "calls", "tests", "config", "docs"}) count += r.get(key)->arrayValue()->size();
    } else if (mode == "traps") {
        count = *DataTraps::run(argv[2], std::nullopt, std::nullopt).get("rows")->numberValue();
    } else {
        return 2;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f %.0f\n", ms, count);
    return 0;
}
