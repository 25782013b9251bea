// best_cut_folder_bench FOLDER: the shot analyzer's stages over every photo of FOLDER on one
// thread (decode, EXIF, pixel measures, faces), then the whole folder on the analyzer's pool and
// BestCut.pick, as "stage milliseconds" lines.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/shot_analyzer.h"
#include "platform/exif_reader.h"
#include "platform/face_detector.h"
#include "platform/image_source.h"

using namespace yelto;
using Clock = std::chrono::steady_clock;

static double ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: best_cut_folder_bench FOLDER\n");
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) files.push_back(entry.path().string());
    double decode = 0, exif = 0, pixels = 0, faces = 0;
    std::size_t found = 0;
    for (const std::string& file : files) {
        auto t = Clock::now();
        ImageSource::size(file);
        const Picture picture = ImageSource::loadReduced(file, 800);
        decode += ms(t);
        t = Clock::now();
        ShotAnalyzer::date(Exif::read(file));
        exif += ms(t);
        t = Clock::now();
        ShotAnalyzer::sharpness(picture);
        ShotAnalyzer::exposure(picture);
        ShotAnalyzer::vector(picture);
        pixels += ms(t);
        t = Clock::now();
        found += FaceDetector::detect(picture).size();
        faces += ms(t);
    }
    std::printf("decode %.0f\nexif %.0f\npixels %.0f\nfaces %.0f\n", decode, exif, pixels, faces);
    auto t = Clock::now();
    const auto shots = ShotAnalyzer::folder(argv[1], 100000);
    const double folder = ms(t);
    t = Clock::now();
    const BestCutReport report = BestCut::pick(shots, 3, 0.85, false);
    std::printf("folder %.0f\npick %.0f\nphotos %zu\nfaces_found %zu\ngroups %lld\n", folder, ms(t), shots.size(), found,
                static_cast<long long>(report.stats.groups));
    return 0;
}
