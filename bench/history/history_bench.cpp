// Drivers for run.sh; each prints its wall time in seconds.
//
//   history_bench png W H FILE      writes a W × H gradient PNG
//   history_bench crop FILE         the LinuxTiler crop of the big_eye grid (tiles removed after)
//   history_bench days DIR N M D    N day files of M moments with D-number vectors under DIR
//   history_bench search DIR QUERY  timemachine_search over DIR, the model answering at once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "ocr/picture.h"
#include "platform/image_source.h"
#include "platform/linux_tiler.h"
#include "readers/big_eye.h"
#include "readers/time_machine.h"
#include "readers/timemachine_tools.h"

namespace {

using namespace yelto;

// Answers every call at once: a fixed unit vector, equal rerank scores, one short text.
class InstantBackend final : public GPUBackend {
public:
    explicit InstantBackend(std::size_t dimensions) : dimensions_(dimensions) {}
    std::vector<std::string> generate(const std::vector<ChatMessage>&, const GenerateOptions&) const override { return {"답"}; }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const override { return "장면"; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>(dimensions_, 1.0f));
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>& documents) const override {
        return std::vector<double>(documents.size(), 0.5);
    }

private:
    std::size_t dimensions_;
};

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const auto start = std::chrono::steady_clock::now();
    if (mode == "png" && argc == 5) {
        const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
        Picture p;
        p.width = w;
        p.height = h;
        p.channels = 3;
        p.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3];
                px[0] = static_cast<std::uint8_t>(x / 40);
                px[1] = static_cast<std::uint8_t>(y / 32);
                px[2] = static_cast<std::uint8_t>((x / 97 + y / 89) % 2 ? 230 : 20);
            }
        ImageSource::savePNG(p, argv[4]);
    } else if (mode == "crop" && argc == 3) {
        const LinuxTiler tiler;
        const ImageSize size = tiler.size(argv[2]);
        const auto tiles = tiler.crop(argv[2], BigEye::tiles(size.width, size.height, BigEye::kTileLimit, BigEye::kTileOverlap));
        std::fprintf(stderr, "%zu tiles in %s\n", tiles.size(), tiles.front().parent_path().c_str());
        std::filesystem::remove_all(tiles.front().parent_path());
    } else if (mode == "days" && argc == 6) {
        const std::size_t days = std::stoul(argv[3]), moments = std::stoul(argv[4]), dimensions = std::stoul(argv[5]);
        for (std::size_t d = 0; d < days; ++d) {
            MomentIndex::Stored stored;
            const std::string day = "2025-03-0" + std::to_string(d + 1);
            for (std::size_t i = 0; i < moments; ++i) {
                stored.moments.push_back(Moment{"screen", 1740787200.0 + static_cast<double>(d * 86400 + i * 30), day + " 10:00", "Mail",
                                                "견적서 " + std::to_string(i), "합계 " + std::to_string(i * 1000) + "원 노란 배너",
                                                std::nullopt, std::nullopt});
                std::vector<float> v(dimensions);
                for (std::size_t j = 0; j < dimensions; ++j) v[j] = static_cast<float>(((i * 31 + j * 7) % 97) / 97.0 - 0.5);
                stored.vectors.push_back(std::move(v));
            }
            writeFileAtomically(TimeMachine::index(day, nullptr, argv[2]).file(), stored.encode());
        }
    } else if (mode == "search" && argc == 4) {
        const auto backend = std::make_shared<InstantBackend>(1024);
        const TimeMachineSearchTool tool(backend, argv[2]);
        const auto result = tool.call({{"query", argv[3]}});
        std::fprintf(stderr, "%s\n", result.content.substr(0, result.content.find('\n')).c_str());
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of history_bench.cpp\n");
        return 2;
    }
    std::printf("%.4f\n", seconds(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const YeltoError& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
}
