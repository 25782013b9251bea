#pragma once

// Drawings made at test time with Pillow, as a paint program saves them.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace yelto::test {

// A rectangle and an ellipse joined by a line: 800 × 600, white, 6-px black strokes. Pillow's
// ellipse ring leaves curved ink in the corners of its box.
inline void drawShapesJoinedByALine(const std::string& out) {
    const auto drawn = runProcess(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image, ImageDraw\nim = Image.new('RGB', (800, 600), 'white')\n"
         "d = ImageDraw.Draw(im)\nd.rectangle([97, 197, 303, 403], outline='black', width=6)\n"
         "d.ellipse([457, 217, 703, 383], outline='black', width=6)\nd.line([303, 300, 457, 300], fill='black', width=6)\n"
         "im.save(sys.argv[1])\n",
         out});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
}

}  // namespace yelto::test
