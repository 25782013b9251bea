// The decoding step's share of table_profile on a UTF-8 file: a generated Korean sales CSV is
// profiled in-process, and the same bytes are passed through TextDecoder::decode alone; best of
// five runs each, reported as a percentage of the profile (the target is under 5 %). A CP949 copy
// of the file shows what a legacy reading costs beside it.
// Usage: decode_share_bench [MB]   (default 20)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <unicode/ucnv.h>

#include "core/files.h"
#include "core/json.h"
#include "core/text_decoder.h"
#include "table/table_tools.h"

using namespace yelto;

namespace {

std::string salesCSV(std::size_t bytes) {
    const char* shops[] = {"서울", "부산", "대구", "광주", "대전", "울산", "세종"};
    std::string out = "지점,날짜,매출,담당,메모\n";
    for (std::size_t i = 0; out.size() < bytes; ++i)
        out += std::string(shops[i % 7]) + ",2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "," +
               std::to_string(1000 + (i * 7919) % 900000) + ",김민수,정기 납품 확인 " + std::to_string(i % 97) + "\n";
    return out;
}

double bestSeconds(const std::function<void()>& run) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const ScratchDir scratch = makeScratchDir();
    const std::string text = salesCSV(megabytes << 20);
    const std::string path = (scratch.path() / "sales.csv").string();
    writeFileAtomically(path, text);

    const TableTool profile(true);
    JSONValue::Object arguments{{"path", JSONValue(path)}};
    const double profileSeconds = bestSeconds([&] {
        if (profile.call(arguments).isError) std::abort();
    });
    std::string copy;
    const double decodeSeconds = bestSeconds([&] {
        copy = text;  // the reader hands decode its own buffer; the copy stands for that read
        const DecodedText decoded = TextDecoder::decode(std::move(copy));
        if (decoded.text.size() != text.size()) std::abort();
    });
    const double copySeconds = bestSeconds([&] {
        copy = text;
        if (copy.size() != text.size()) std::abort();
    });
    const double decoding = std::max(0.0, decodeSeconds - copySeconds);

    UErrorCode status = U_ZERO_ERROR;
    std::string legacy(text.size(), '\0');
    legacy.resize(static_cast<std::size_t>(ucnv_convert("windows-949", "UTF-8", legacy.data(),
                                                        static_cast<int32_t>(legacy.size()), text.data(),
                                                        static_cast<int32_t>(text.size()), &status)));
    const double legacySeconds = bestSeconds([&] {
        if (TextDecoder::decode(legacy).text.size() != text.size()) std::abort();
    });

    std::printf("file %zu MB UTF-8\n", megabytes);
    std::printf("table_profile          %8.3f s\n", profileSeconds);
    std::printf("decoding step (UTF-8)  %8.4f s  = %.2f %% of table_profile (target < 5 %%)\n", decoding,
                100.0 * decoding / profileSeconds);
    std::printf("decoding a CP949 copy  %8.3f s  = %.1f %% of table_profile\n", legacySeconds,
                100.0 * legacySeconds / profileSeconds);
    return decoding < 0.05 * profileSeconds ? 0 : 1;
}
