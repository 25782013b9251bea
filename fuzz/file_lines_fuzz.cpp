// The big-data tools' line reader over a file read in small chunks must give the lines of the
// whole text: split at "\n" and at a CR not followed by "\n", the CR of a CRLF kept, a leading
// UTF-8 mark skipped, and each line cut to the keep bound with its cut flag.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "fuzz_input.h"
#include "power/file_lines.h"

using namespace yelto;

namespace {

// The lines as a plain walk over the whole text finds them, each with whether it was cut.
std::vector<std::pair<std::string, bool>> expected(std::string_view text, std::size_t keep) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::pair<std::string, bool>> lines;
    std::size_t start = 0;
    const auto add = [&](std::size_t end) {
        const std::string_view line = text.substr(start, end - start);
        lines.emplace_back(std::string(line.substr(0, keep)), line.size() > keep);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool loneCR = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        if (text[i] != '\n' && !loneCR) continue;
        add(i);
        start = i + 1;
    }
    if (start < text.size()) add(text.size());
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t keep = 1 + data[0] % 100;
    const std::size_t chunk = std::size_t{64} << (data[1] % 3);
    const std::string_view text = fuzz::text(data + 2, size - 2);
    const std::string path = fuzz::inputFile(text);
    std::vector<std::pair<std::string, bool>> got;
    try {
        StreamedFile file{std::filesystem::path(path)};
        FileLines lines(file, keep, chunk);
        std::string_view line;
        bool cut = false;
        while (lines.next(line, cut)) {
            got.emplace_back(std::string(line), cut);
            if (got.size() > text.size() + 1) fuzz::fail("more lines than bytes");
        }
    } catch (const FileReadError&) {
        fuzz::fail("reading a plain file failed");
    }
    if (got != expected(text, keep)) fuzz::fail("streamed lines differ from the whole text's");
    return 0;
}
