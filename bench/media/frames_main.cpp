// media_frames_bench keyframes VIDEO EVERY DIR   Media::keyframes (video_index's cap and threshold)
//                                                 into DIR; prints "ms kept".
// media_frames_bench pages DPI PDF...            Media::pages over the files, no limit; prints
//                                                 "ms pages" and removes the page folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "media/media_pages.h"
#include "media/media_video.h"

using namespace yelto;

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "keyframes" && argc == 5) {
            const auto start = std::chrono::steady_clock::now();
            const auto kept = Media::keyframes(argv[2], std::atof(argv[3]), 400, 24, argv[4]);
            std::printf("%.0f %zu\n", msSince(start), kept.size());
            return 0;
        }
        if (command == "pages" && argc >= 4) {
            const std::vector<std::string> files(argv + 3, argv + argc);
            const auto start = std::chrono::steady_clock::now();
            const auto got = Media::pages(files, 1'000'000, std::atof(argv[2]));
            std::printf("%.0f %zu\n", msSince(start), got.size());
            if (!got.empty() && got[0].imagePath)
                std::filesystem::remove_all(std::filesystem::path(*got[0].imagePath).parent_path());
            return 0;
        }
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "media_frames_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: media_frames_bench keyframes VIDEO EVERY DIR | pages DPI PDF...\n");
    return 2;
}
