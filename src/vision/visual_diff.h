#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace yelto {

// An 8-bit raster: rows from the top, 4 bytes a pixel (red, green, blue, alpha; 255 opaque).
struct RGBAImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;

    RGBAImage() = default;
    // Throws std::invalid_argument unless pixels holds exactly width × height × 4 bytes.
    RGBAImage(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels);
    // Every pixel the fill colour.
    RGBAImage(std::int64_t width, std::int64_t height, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
              std::uint8_t alpha = 255);

    // Paints columns x … x + w − 1 and rows y … y + h − 1 opaque, clipped to the image.
    void fillRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint8_t red,
                  std::uint8_t green, std::uint8_t blue);

    friend bool operator==(const RGBAImage&, const RGBAImage&) = default;
};

// A recognised text and its box in fractions of the image size, y from the top.
struct ScreenText {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenText&, const ScreenText&) = default;
};

// Changed pixels grouped into one box of the compared area, with the texts overlapping it.
struct DiffRegion {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    std::int64_t changedPixels = 0;
    std::vector<std::string> textBefore;
    std::vector<std::string> textAfter;
    friend bool operator==(const DiffRegion&, const DiffRegion&) = default;
};

// "added", "removed", "changed" or "moved".
struct TextChange {
    std::string kind;
    std::optional<std::string> before;
    std::optional<std::string> after;
    friend bool operator==(const TextChange&, const TextChange&) = default;
};

struct VisualDiffOptions {
    double threshold = 0.1;           // colour difference, 0 (any) to 1
    bool ignoreAntialiasing = true;   // forgive what a one-pixel shift explains
    std::vector<ScreenText> ignore;   // areas left out (only the boxes count)
    double minorRatio = 0.001;        // below this a same-size change without text changes is minor
    std::int64_t mergeDistance = 8;   // cell size for grouping changed pixels; below 1 counts as 1
    // The texts were read from these very pictures: where no pixel changed, no text did, and two
    // readings that differ there are the recogniser's noise, left out (pictures of one size only).
    bool textsFromPixels = false;
};

struct VisualDiffReport {
    std::string verdict;  // "same", "minor" or "changed"
    double changedRatio = 0;
    std::int64_t changedPixels = 0;
    std::vector<std::int64_t> sizeBefore;  // width, height
    std::vector<std::int64_t> sizeAfter;
    std::vector<DiffRegion> regions;
    std::vector<TextChange> textChanges;

    // The report with snake_case keys at every depth; absent texts left out.
    JSONValue toJSON() const;
    friend bool operator==(const VisualDiffReport&, const VisualDiffReport&) = default;
};

namespace VisualDiff {

// Compares two screenshots on their common top-left area (the rest counts as changed) with the
// YIQ colour difference, groups changed pixels into regions and compares the texts (lines of one
// character left out, and with textsFromPixels the texts on no changed region). Never fails.
VisualDiffReport compare(const RGBAImage& before, const RGBAImage& after, const std::vector<ScreenText>& textBefore,
                         const std::vector<ScreenText>& textAfter, const VisualDiffOptions& options = {});

// Changed and removed texts first, then added ones, then moved ones (in before order); equal
// texts are paired nearest first. A text with no exact match after is "changed" into an unmatched text of its row only when the two read
// alike or are short labels sharing their box; otherwise it is removed and the other added.
std::vector<TextChange> diffText(const std::vector<ScreenText>& before, const std::vector<ScreenText>& after,
                                 double moveTolerance);

// A short Korean text: the summary with the text changes counted by kind, a size line when the
// sizes differ, then at most limit text changes (added and removed ones, then changed, then moved) and at most
// limit regions (a negative limit counts as 0).
std::string render(const VisualDiffReport& report, std::int64_t limit);

// The YIQ difference of two RGBA pixels blended over white (largest value just below 35215).
double colorDelta(const std::uint8_t* p1, const std::uint8_t* p2);

}  // namespace VisualDiff

}  // namespace yelto
