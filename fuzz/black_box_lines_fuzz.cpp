// The incident reader's stamp parser and line classifier over the lines of one input.

#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "power/black_box.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = utf8::sanitize(fuzz::text(data, size));
    std::vector<BlackBox::Line> lines;
    std::int64_t number = 0;
    for (const std::string& piece : fuzz::pieces(text, '\n')) {
        (void)BlackBox::parse(piece, 1714564800);
        lines.push_back(
            BlackBox::Line{piece.substr(0, piece.size() / 3), number % 2 ? "a" : "b", ++number, piece, ""});
    }
    const BlackBox::Classified classified = BlackBox::classify(lines);
    for (std::size_t i = 0; i < classified.errors.size(); ++i) {
        if (classified.errors[i] >= lines.size()) fuzz::fail("an error position past the lines");
        if (i > 0 && classified.errors[i] <= classified.errors[i - 1])
            fuzz::fail("error positions not ascending");
        if (classified.excluded.contains(classified.errors[i])) fuzz::fail("a line both error and excluded");
    }
    return 0;
}
