#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"

// BigEye: an image read by the vision model at its own resolution: whole when its longer side
// fits 2048 pixels, else in overlapping tiles whose readings a text model merges. Readings are
// cached by image content, mode and question.
namespace yelto::BigEye {

struct Result {
    std::string text;
    std::int64_t tiles = 0;  // images sent to the vision model; 0 from the cache
    bool cached = false;
    std::string fingerprint;

    JSONValue json() const;  // {"text","tiles","cached","fingerprint"}
};

inline constexpr std::int64_t kTileLimit = 2048;
inline constexpr std::int64_t kTileOverlap = 128;

// Mode name to the instruction sent to the vision model.
const std::map<std::string, std::string, std::less<>>& modes();

// The tile rectangles, row by row. A limit not above the overlap takes no overlap; a limit
// below 1 gives the whole image as one rectangle.
std::vector<PixelRect> tiles(std::int64_t width, std::int64_t height, std::int64_t limit, std::int64_t overlap);

// 64-bit FNV-1a in lower-case hexadecimal without leading zeros.
std::string stableHash(std::string_view bytes);

// stableHash of the file's bytes ("~" expanded), streamed through the safe reader; the path
// itself when the file cannot be read.
std::string fileFingerprint(std::string_view path);

// Reads the image; the tile files the tiler made are removed before it returns, on every path.
// Errors of the backend and of the tiler's crop pass on.
Result read(std::string_view path, std::string_view mode, const std::optional<std::string>& question,
            const ImageTiler* tiler, const std::optional<std::filesystem::path>& cacheDirectory, const GPUBackend& backend);

}  // namespace yelto::BigEye
