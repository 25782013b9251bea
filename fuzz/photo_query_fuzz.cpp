// A random query (before the first NUL) over random entries (lines after it: id, then text,
// then a date, then a label): parse and search never fail, and hits come best first within the
// half-of-best bar.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "vision/photo_search.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [query, rest] = fuzz::splitAtNUL(fuzz::text(data, size));
    const PhotoTime now = 1752541200;  // 2025-07-15 01:00 UTC
    (void)PhotoSearch::parse(query, now);
    std::vector<PhotoEntry> entries;
    const auto lines = fuzz::pieces(rest, '\n');
    for (std::size_t i = 0; i + 1 < lines.size() && entries.size() < 64; i += 4) {
        PhotoEntry entry;
        entry.id = lines[i];
        entry.text = lines[i + 1];
        if (i + 2 < lines.size()) entry.date = lines[i + 2];
        if (i + 3 < lines.size()) entry.labels.push_back({lines[i + 3], static_cast<double>(i % 10) / 10});
        entry.faces = static_cast<std::int64_t>(i % 4);
        entries.push_back(std::move(entry));
    }
    const auto hits = PhotoSearch::search(query, entries, now, 10);
    if (hits.size() > 10) fuzz::fail("more hits than the limit");
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (!(hits[i].score > 0)) fuzz::fail("a hit without a score");
        if (i > 0 && hits[i].score > hits[i - 1].score) fuzz::fail("hits out of order");
        if (hits[i].score < hits[0].score / 2) fuzz::fail("a hit below half the best");
    }
    return 0;
}
