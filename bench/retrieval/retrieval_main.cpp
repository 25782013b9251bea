// retrieval_bench index ROOT DATA       index the folder (hashing embedder); prints the report and ms
// retrieval_bench score VECTORS QUERY N D [REPEAT]  best ms of scoring N×D floats in place
// retrieval_bench chunk TEXTFILE [REPEAT]  best ms of chunking the text for the long digest

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "retrieval/deep_search.h"
#include "retrieval/long_digest.h"
#include "text/text_features.h"

using namespace yelto;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

const unsigned char* mapFile(const char* path, std::size_t& size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(path);
        std::exit(1);
    }
    size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    return static_cast<const unsigned char*>(data);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "index" && argc == 4) {
        const DeepSearch engine(std::make_shared<HashEmbedder>(), nullptr, argv[3]);
        const auto start = std::chrono::steady_clock::now();
        const auto report = engine.index(argv[2]);
        std::printf("%.3f added=%lld updated=%lld removed=%lld unchanged=%lld passages=%lld\n", millisecondsSince(start),
                    static_cast<long long>(report.added), static_cast<long long>(report.updated),
                    static_cast<long long>(report.removed), static_cast<long long>(report.unchanged),
                    static_cast<long long>(report.passages));
        return 0;
    }
    if (mode == "score" && argc >= 6) {
        std::size_t size = 0, querySize = 0;
        const unsigned char* vectors = mapFile(argv[2], size);
        const unsigned char* queryBytes = mapFile(argv[3], querySize);
        const std::size_t n = std::strtoull(argv[4], nullptr, 10), d = std::strtoull(argv[5], nullptr, 10);
        const int repeat = argc > 6 ? std::atoi(argv[6]) : 5;
        std::vector<float> query(d);
        std::memcpy(query.data(), queryBytes, d * 4);
        std::vector<float> scores(n);
        double best = 1e300;
        for (int r = 0; r < repeat; ++r) {
            const auto start = std::chrono::steady_clock::now();
            scoreVectors(vectors, n, d, query, scores.data());
            best = std::min(best, millisecondsSince(start));
        }
        double checksum = 0;
        for (const float s : scores) checksum += s;
        std::printf("%.3f %.6g\n", best, checksum);
        return 0;
    }
    if (mode == "chunk" && argc >= 3) {
        const std::string text = readFileSafely(argv[2], std::size_t{1} << 30);
        const int repeat = argc > 3 ? std::atoi(argv[3]) : 5;
        double best = 1e300;
        std::size_t count = 0;
        for (int r = 0; r < repeat; ++r) {
            const auto start = std::chrono::steady_clock::now();
            count = LongDigest::chunks(text, "원문", 6000).size();
            best = std::min(best, millisecondsSince(start));
        }
        std::printf("%.3f %zu\n", best, count);
        return 0;
    }
    std::fprintf(stderr, "usage: retrieval_bench index ROOT DATA | score VECTORS QUERY N D [REPEAT] | chunk FILE [REPEAT]\n");
    return 2;
}
