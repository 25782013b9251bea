// garden_bench vault DIR: writes a vault of 5,000 notes in 50 folders, 50,000 empty attachments
// and 20 links a note (wiki and Markdown, some broken, some to attachments).
// garden_bench scan DIR: one garden scan with the hashing embedder; prints the counts.
// garden_bench dump DIR: the same scan's whole report as JSON, to compare builds byte for byte.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/iso_time.h"
#include "core/output.h"
#include "productivity/gardener.h"
#include "text/text_features.h"

using namespace yelto;

namespace {

int writeVault(const std::filesystem::path& dir) {
    constexpr int kNotes = 5000, kAttachments = 50000, kFolders = 50, kLinks = 20;
    for (int f = 0; f < kFolders; ++f) std::filesystem::create_directories(dir / ("area" + std::to_string(f)) / "files");
    for (int a = 0; a < kAttachments; ++a)
        std::ofstream(dir / ("area" + std::to_string(a % kFolders)) / "files" / ("pic" + std::to_string(a) + ".png"));
    std::uint64_t seed = 1;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33; };
    for (int n = 0; n < kNotes; ++n) {
        std::string text = "---\ntitle: 노트 " + std::to_string(n) + "\nstatus: " + (n % 7 ? "open" : "done") +
                           "\nupdated: 2024-0" + std::to_string(1 + n % 9) + "-01\n---\n# 노트 " + std::to_string(n) + "\n";
        for (int l = 0; l < kLinks; ++l) {
            const auto target = next() % (kNotes + kNotes / 10);
            switch (l % 4) {
                case 0: text += "관련: [[note" + std::to_string(target) + "]] 그리고 "; break;
                case 1: text += "[보기](../area" + std::to_string(target % kFolders) + "/note" + std::to_string(target) + ".md) "; break;
                case 2: text += "![그림](files/pic" + std::to_string(next() % kAttachments) + ".png)\n"; break;
                default: text += "[[note" + std::to_string(target) + "#절|별칭]] TODO 정리할 내용 `code [[x]]`\n"; break;
            }
        }
        text += "본문 문장은 여러 단어로 이루어진다. 회의 기록과 할 일 목록이 들어 있다 " + std::to_string(next()) + "\n";
        std::ofstream(dir / ("area" + std::to_string(n % kFolders)) / ("note" + std::to_string(n) + ".md")) << text;
    }
    return 0;
}

int scanVault(const std::filesystem::path& dir) {
    const HashEmbedder embedder(256);
    const auto start = std::chrono::steady_clock::now();
    const GardenReport report = Gardener::scan(dir, embedder, ISOTime::Instant{1736121600, 0}, 180, 5000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "notes %lld links %lld findings %zu in %.3f s\n", static_cast<long long>(report.notes),
                 static_cast<long long>(report.links), report.findings.size(), seconds);
    return 0;
}

int dumpVault(const std::filesystem::path& dir) {
    const HashEmbedder embedder(256);
    const GardenReport report = Gardener::scan(dir, embedder, ISOTime::Instant{1736121600, 0}, 180, 5000);
    std::fputs(Output::json(Gardener::toJSON(report)).c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "vault") return writeVault(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "scan") return scanVault(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "dump") return dumpVault(argv[2]);
    std::fprintf(stderr, "usage: garden_bench vault|scan|dump DIR\n");
    return 2;
}
