// vision_bench pick VECTORS N DIM        BestCut.pick over N undated photos with DIM-number vectors
//                                         (raw little-endian floats); prints "ms pairs_joined".
// vision_bench search DIR QUERY           photo_search twice in one process (cold, then warm);
//                                         prints "cold_ms warm_ms hits".
// vision_bench diff BEFORE.png AFTER.png  decode both, VisualDiff.compare; prints "ms changed".
// vision_bench makeobj PATH MEGABYTES     writes a textured grid mesh (v, vt, vn, quad f lines) of
//                                         about that size.
// vision_bench obj PATH                   capture_check's OBJ summary of the file, streamed; prints
//                                         "ms vertices faces triangles".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/image_source.h"
#include "vision/best_cut.h"
#include "vision/capture_check_tool.h"
#include "vision/photo_search_tool.h"
#include "vision/visual_diff.h"

using namespace yelto;

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

RGBAImage rgba(const Picture& p) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    for (std::size_t i = 0, n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height); i < n; ++i) {
        const std::uint8_t* s = &p.pixels[i * static_cast<std::size_t>(p.channels)];
        std::uint8_t* d = &out[i * 4];
        if (p.channels >= 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        } else {
            d[0] = d[1] = d[2] = s[0];
        }
        d[3] = p.channels == 4 ? s[3] : (p.channels == 2 ? s[1] : 255);
    }
    return RGBAImage(p.width, p.height, std::move(out));
}

// Rows of a grid of vertices with one texture coordinate and normal each, and quads between
// neighbouring rows, until the file holds about `bytes` bytes.
void makeOBJ(const char* path, std::uint64_t bytes) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) std::exit(1);
    constexpr int kColumns = 1000;
    std::uint64_t written = std::fprintf(out, "# grid\no grid\n");
    for (long row = 0; written < bytes; ++row) {
        for (int c = 0; c < kColumns; ++c) {
            const double x = c * 0.001, z = static_cast<double>(row) * 0.001;
            const double y = 0.05 * static_cast<double>((c * 7 + row * 13) % 17) / 17.0;
            written += std::fprintf(out, "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn 0.000000 1.000000 0.000000\n", x, y,
                                    z, x, z);
        }
        if (row == 0) continue;
        const long base = (row - 1) * kColumns + 1;
        for (int c = 0; c + 1 < kColumns; ++c) {
            const long a = base + c, b = a + 1, d = a + kColumns, e = d + 1;
            written += std::fprintf(out, "f %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld\n", a, a, a, b, b, b, e, e,
                                    e, d, d, d);
        }
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "pick" && argc == 5) {
        const std::size_t n = std::stoul(argv[3]), dim = std::stoul(argv[4]);
        std::vector<float> all(n * dim);
        std::ifstream(argv[2], std::ios::binary).read(reinterpret_cast<char*>(all.data()),
                                                      static_cast<std::streamsize>(all.size() * sizeof(float)));
        std::vector<ShotInfo> shots(n);
        for (std::size_t i = 0; i < n; ++i) {
            shots[i].id = "p" + std::to_string(i);
            shots[i].width = 4000;
            shots[i].height = 3000;
            shots[i].vector = std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(i * dim),
                                                 all.begin() + static_cast<std::ptrdiff_t>((i + 1) * dim));
        }
        const auto start = std::chrono::steady_clock::now();
        const BestCutReport report = BestCut::pick(shots, 3, 0.85, false);
        std::printf("%.1f %lld\n", msSince(start), static_cast<long long>(report.stats.total - report.stats.kept));
        return 0;
    }
    if (mode == "search" && argc == 4) {
        const PhotoSearchTool tool(argv[2]);
        JSONValue::Object args{{"query", JSONValue(argv[3])}, {"format", JSONValue("json")}};
        auto start = std::chrono::steady_clock::now();
        const MCPToolResult cold = tool.call(args);
        const double coldMs = msSince(start);
        start = std::chrono::steady_clock::now();
        const MCPToolResult warm = tool.call(args);
        const double warmMs = msSince(start);
        const JSONValue* hits = warm.structured ? warm.structured->get("hits") : nullptr;
        std::printf("%.1f %.1f %zu\n", coldMs, warmMs, hits && hits->arrayValue() ? hits->arrayValue()->size() : 0);
        return cold.content == warm.content ? 0 : 1;
    }
    if (mode == "diff" && argc == 4) {
        const auto start = std::chrono::steady_clock::now();
        const RGBAImage before = rgba(ImageSource::load(argv[2])), after = rgba(ImageSource::load(argv[3]));
        const VisualDiffReport report = VisualDiff::compare(before, after, {}, {});
        std::printf("%.1f %lld\n", msSince(start), static_cast<long long>(report.changedPixels));
        return 0;
    }
    if (mode == "makeobj" && argc == 4) {
        makeOBJ(argv[2], std::stoull(argv[3]) << 20);
        return 0;
    }
    if (mode == "obj" && argc == 3) {
        const auto start = std::chrono::steady_clock::now();
        const MeshSummary m = CaptureCheckTool::summarizeFile(argv[2]);
        std::printf("%.1f %lld %lld %lld\n", msSince(start), static_cast<long long>(m.vertices),
                    static_cast<long long>(m.faces), static_cast<long long>(m.triangles));
        return 0;
    }
    return 2;
}
