#pragma once

#include "ocr/picture.h"
#include "vision/visual_diff.h"

namespace yelto::Media {

// The picture as 8-bit RGBA with premultiplied alpha (its sRGB values as decoded): grey is
// spread over the three colours, a picture without alpha is opaque. An empty picture gives an
// empty raster.
RGBAImage premultipliedRGBA(const Picture& picture);

}  // namespace yelto::Media
