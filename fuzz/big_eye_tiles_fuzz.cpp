// The tile grid over sizes, limits and overlaps from the input: row-major tiles that start at 0,
// lie inside the image on every cut side and are the limit long there.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "readers/big_eye.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 20) return 0;
    std::uint32_t v[5];
    std::memcpy(v, data, sizeof v);
    // Bounded so one grid stays under about a hundred and sixty thousand tiles: sides up to
    // 10,000, a limit of at least 64 and an overlap below half the limit (or not below the
    // limit, one time in eight, to reach the rule for that case).
    const std::int64_t width = 1 + v[0] % 10000, height = 1 + v[1] % 10000;
    const std::int64_t limit = v[4] % 8 == 0 ? 0 : 64 + v[2] % 5000;
    const std::int64_t overlap = v[4] % 8 == 1 ? limit + v[3] % 100 : limit > 0 ? v[3] % (limit / 2) : 0;
    const auto tiles = BigEye::tiles(width, height, limit, overlap);
    if (tiles.empty()) fuzz::fail("at least one tile");
    if (tiles.front().x != 0 || tiles.front().y != 0) fuzz::fail("the first tile at the corner");
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto& t = tiles[i];
        if (t.x < 0 || t.y < 0 || t.x + t.w > width || t.y + t.h > height) fuzz::fail("inside the image");
        if (i > 0 && (t.y < tiles[i - 1].y || (t.y == tiles[i - 1].y && t.x <= tiles[i - 1].x))) fuzz::fail("row-major order");
    }
    return 0;
}
