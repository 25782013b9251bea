// redact_media_bench drawbox                    prints the ffmpeg drawbox filter of the fixed boxes
//                                               of a 1920x1080 frame.
// redact_media_bench video INPUT OUTPUT         MediaRedactor::redactVideo at 0.5 s with a fixed
//                                               screen text (no recogniser, no faces); prints "ms".
// redact_media_bench ocr INPUT COUNT            the recogniser, the rules and the face detector on
//                                               COUNT exact frames 0.5 s apart; prints "ms per sample".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "media/media_redactor.h"
#include "platform/video_frames.h"

using namespace yelto;

namespace {

const std::vector<OCRLine>& fixedLines() {
    static const std::vector<OCRLine> lines = {
        {"전화 010-1234-5678", 0.9, {0.10, 0.20, 0.30, 0.04}},
        {"password: hunter2-hunter2", 0.9, {0.55, 0.60, 0.35, 0.04}},
    };
    return lines;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        ImageRedactor::Engines engines;
        engines.recognize = [](const Picture&, std::string_view) { return fixedLines(); };
        engines.faces = [](const Picture&) { return std::vector<ImageRedactor::PixelBox>{}; };
        if (command == "drawbox") {
            SecretSpotter spotter(nullptr, {});
            std::string filter;
            for (const RedactBox& b : MediaRedactor::boxes(Picture::blank(1920, 1080), spotter, false, engines)) {
                const long x0 = std::lround(std::floor(b.x)), y0 = std::lround(std::floor(b.y));
                const long x1 = std::lround(std::ceil(b.x + b.w)), y1 = std::lround(std::ceil(b.y + b.h));
                if (!filter.empty()) filter += ",";
                filter += "drawbox=x=" + std::to_string(x0) + ":y=" + std::to_string(y0) + ":w=" + std::to_string(x1 - x0) +
                          ":h=" + std::to_string(y1 - y0) + ":color=0x141414:t=fill";
            }
            std::puts(filter.c_str());
            return 0;
        }
        if (command == "video" && argc == 4) {
            SecretSpotter spotter(nullptr, {});
            const auto start = std::chrono::steady_clock::now();
            const auto result = MediaRedactor::redactVideo(argv[2], argv[3], spotter, false, 0.5, engines);
            std::printf("%.0f %lld %lld\n", since(start), static_cast<long long>(result.frames),
                        static_cast<long long>(result.samples));
            return 0;
        }
        if (command == "ocr" && argc == 4) {
            VideoDecoder decoder(argv[2]);
            FrameRequest exact;
            exact.upright = false;
            const int count = std::atoi(argv[3]);
            SecretSpotter spotter(nullptr, {});
            double total = 0;
            int done = 0;
            for (int i = 0; i < count; ++i) {
                const std::optional<Picture> frame = decoder.frameAt(i * 0.5, exact);
                if (!frame) continue;
                const auto start = std::chrono::steady_clock::now();
                MediaRedactor::boxes(*frame, spotter, true);
                total += since(start);
                ++done;
            }
            std::printf("%.0f\n", done ? total / done : 0.0);
            return 0;
        }
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "redact_media_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: redact_media_bench drawbox | video INPUT OUTPUT | ocr INPUT COUNT\n");
    return 2;
}
