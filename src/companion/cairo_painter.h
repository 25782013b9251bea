#pragma once

#include <filesystem>

#include "companion/display_list.h"

typedef struct _cairo cairo_t;

namespace yelto {

// The one back end that paints display lists: cairo shapes, Pango texts in fontconfig's Sans.
namespace CairoPainter {

// Natural one-line size of a text as paint lays it out.
TextExtent measure(std::string_view text, const FontStyle& font);
TextMeasure measurer();

// Paints the list with user units in points onto cr (already scaled by the caller).
void paint(cairo_t* cr, const DisplayList& list);
// Paints at scale pixels per point into a transparent ARGB image and writes it as PNG.
// Throws YeltoError::failed when the file cannot be written.
void writePNG(const DisplayList& list, double scale, const std::filesystem::path& path);

}  // namespace CairoPainter

}  // namespace yelto
