// autocut_bench filter SECONDS START END [START END ...]   prints the cut filter graph of a
//                                                           movie with video and audio.
// autocut_bench export SOURCE OUTPUT START END [...]       Media::exportCut; prints "ms".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "media/media_cut.h"

using namespace yelto;

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        const int first = command == "filter" ? 3 : 4;  // where the ranges begin
        if ((command == "filter" || command == "export") && argc >= first + 2 && (argc - first) % 2 == 0) {
            std::vector<std::pair<double, double>> ranges;
            for (int i = first; i + 1 < argc; i += 2) ranges.emplace_back(std::atof(argv[i]), std::atof(argv[i + 1]));
            if (command == "filter") {
                std::fputs(Media::cutFilter(ranges, {std::atof(argv[2]), true, true}).c_str(), stdout);
                return 0;
            }
            const auto start = std::chrono::steady_clock::now();
            const Media::MovieInfo info = Media::probeMovie(argv[2]);
            Media::exportCut(argv[2], info, ranges, argv[3]);
            std::printf("%.0f\n",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            return 0;
        }
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "autocut_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: autocut_bench filter SECONDS START END ... | export SOURCE OUTPUT START END ...\n");
    return 2;
}
