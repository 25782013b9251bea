#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/model.h"

namespace yelto {

// Image tiles through the image loader: sizes from the header, crops as PNG files in a fresh
// private folder under the system temporary folder, fingerprints of the decoded pixels.
class LinuxTiler final : public ImageTiler {
public:
    // The header's width and height; the loader's errors.
    ImageSize size(const std::filesystem::path& image) const override;
    // "t<i>.png" in a new "yelto-tiles-XXXXXX" folder (0700), each rectangle clipped to the
    // image; "그림을 자를 수 없습니다." when none of one lies inside. No folder for no rectangles;
    // the folder is removed when the crop fails, else the caller removes it.
    std::vector<std::filesystem::path> crop(const std::filesystem::path& image,
                                            const std::vector<PixelRect>& rects) const override;
    // SHA-256 of width, height, channels and pixels in hexadecimal: two pictures that differ in
    // one pixel differ.
    std::string fingerprint(const std::filesystem::path& image) const override;
};

}  // namespace yelto
