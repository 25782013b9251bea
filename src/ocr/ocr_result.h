#pragma once

// Recognised text: boxes, words, lines and the result of one picture.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace yelto {

// A box as fractions of the image's width and height, origin at the top-left, y downwards.
struct NormalizedBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midY() const { return y + height / 2; }

    JSONValue toJSON() const;
    static std::optional<NormalizedBox> fromJSON(const JSONValue& value);
    friend bool operator==(const NormalizedBox&, const NormalizedBox&) = default;
};

// One recognised word of a line: where its text starts and ends in the line's text (bytes) and
// its own box, so a part of the line can be placed without guessing character widths.
struct OCRWord {
    std::size_t start = 0;
    std::size_t end = 0;
    NormalizedBox box;
    friend bool operator==(const OCRWord&, const OCRWord&) = default;
};

struct OCRLine {
    std::string text;
    double confidence = 0;  // 0 to 1
    NormalizedBox box;
    // In line order; empty when the engine gave no word boxes. Not part of the JSON form.
    std::vector<OCRWord> words = {};

    JSONValue toJSON() const;
    static std::optional<OCRLine> fromJSON(const JSONValue& value);
    friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

struct OCRResult {
    std::string source;  // the caller's label: a path, a capture label, "clipboard"
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::string> languages;
    std::string device;  // "cpu" when pinned, else "auto"
    std::int64_t elapsedMs = 0;
    std::vector<OCRLine> lines;  // reading order

    // The lines' texts joined with "\n".
    std::string text() const;

    // Keys "source", "width", "height", "languages", "device", "elapsed_ms", "lines".
    JSONValue toJSON() const;
    // Every key required.
    static std::optional<OCRResult> fromJSON(const JSONValue& value);
    friend bool operator==(const OCRResult&, const OCRResult&) = default;
};

// A JSON array of the results, in order.
JSONValue toJSON(const std::vector<OCRResult>& results);

}  // namespace yelto
