// best_cut_folder_bench FOLDER [ANSWERS]: the shot analyzer's stages over every photo of FOLDER on
// one thread (decode, EXIF, pixel measures, faces), then the whole folder on the analyzer's pool
// and BestCut.pick, as "stage milliseconds" lines. With ANSWERS, every measurement and every face
// (box, eyes, pose; of the analysed copy, and of the whole photo for the first 20) is written there in full
// precision, so two builds can be compared byte for byte.

#include <chrono>
#include <algorithm>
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

static void writeFaces(std::FILE* out, const std::vector<FaceDetector::Face>& faces) {
    for (const FaceDetector::Face& f : faces) {
        std::fprintf(out, "  face %.17g %.17g %.17g %.17g profile %d\n   ", f.box.x, f.box.y, f.box.width, f.box.height,
                     f.profile ? 1 : 0);
        for (const auto* points : {&f.leftEye, &f.rightEye, &f.pose}) {
            for (const FaceDetector::Point& p : *points) std::fprintf(out, " %.17g,%.17g", p.x, p.y);
            std::fprintf(out, " |");
        }
        std::fprintf(out, "\n");
    }
}

static void writeAnswers(const char* path, const std::vector<std::string>& files, const std::vector<ShotInfo>& shots,
                         const BestCutReport& report) {
    std::FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return;
    }
    const auto optional = [](const std::optional<double>& v) { return v ? *v : -1.0; };
    for (const ShotInfo& s : shots) {
        std::fprintf(out, "shot %s %s %s %lldx%lld utility %d sharpness %.17g exposure %.17g\n", s.id.c_str(),
                     s.path.value_or("-").c_str(), s.date.value_or("-").c_str(), static_cast<long long>(s.width),
                     static_cast<long long>(s.height), s.isUtility ? 1 : 0, optional(s.sharpness), optional(s.exposure));
        for (const FaceInfo& f : s.faces)
            std::fprintf(out, "  quality %.17g eyes %d\n", f.quality, f.eyesOpen ? (*f.eyesOpen ? 1 : 0) : -1);
        std::fprintf(out, "  vector");
        for (const float v : s.vector.value_or(std::vector<float>{})) std::fprintf(out, " %.9g", v);
        std::fprintf(out, "\n");
    }
    for (const BestCutReport::Group& g : report.groups) {
        std::fprintf(out, "group best %s:", g.best.c_str());
        for (const std::string& id : g.ids) std::fprintf(out, " %s", id.c_str());
        for (const auto& r : g.others) std::fprintf(out, " [%s %s]", r.id.c_str(), r.reason.c_str());
        std::fprintf(out, "\n");
    }
    // The whole photo (scaled to 1,600 by the detector) for the first 20 only: it is slow.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        try {
            std::fprintf(out, "reduced %s\n", file.c_str());
            writeFaces(out, FaceDetector::detect(ImageSource::loadReduced(file, 800)));
            if (i >= 20) continue;
            std::fprintf(out, "whole %s\n", file.c_str());
            writeFaces(out, FaceDetector::detect(ImageSource::load(file)));
        } catch (const std::exception& e) {
            std::fprintf(out, "  error %s\n", e.what());
        }
    }
    std::fclose(out);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: best_cut_folder_bench FOLDER [ANSWERS]\n");
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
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
    if (argc == 3) writeAnswers(argv[2], files, shots, report);
    return 0;
}
