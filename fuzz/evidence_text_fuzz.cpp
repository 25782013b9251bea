// The evidence tools' text handling on outside text: number tokens and their scaled forms, the
// sentence fallback, transcript pieces, line dedupe and the note file's records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "evidence/claim_check.h"
#include "evidence/handoff.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::allowingYeltoError([&] {
        const std::string text(fuzz::text(data, size));
        for (const std::string& token : ClaimCheck::numbers(text))
            if (token.empty() || token.find(',') != std::string::npos)
                fuzz::fail("number token empty or with a comma");
        ClaimCheck::sentences(text);
        const std::string_view half(text.data(), text.size() / 2);
        ClaimCheck::numberMismatch(half, std::string_view(text).substr(half.size()));

        const std::int64_t pieceSize = size > 0 ? data[0] % 64 : 1;
        std::string joined;
        for (const std::string& piece : Handoff::chunks(text, pieceSize)) {
            if (piece.empty() || piece.back() != '\n') fuzz::fail("piece without its line feed");
            joined += piece;
        }
        if ((text + "\n").compare(0, joined.size(), joined) != 0)
            fuzz::fail("pieces are not the text in order");

        std::vector<std::string> lines;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        const std::vector<std::string> kept = Handoff::dedupe(lines);
        if (Handoff::dedupe(kept) != kept) fuzz::fail("dedupe is not stable");

        if (const auto value = parseJSON(text))
            if (const auto note = Handoff::Note::fromFile(*value)) {
                const auto again = Handoff::Note::fromFile(note->fileJSON());
                if (!again || Handoff::isoText(again->at) != Handoff::isoText(note->at) ||
                    again->decisions != note->decisions || again->ai != note->ai)
                    fuzz::fail("a note does not read back as written");
            }
    });
    return 0;
}
