#pragma once

#include <vector>

#include "ocr/ocr_result.h"

namespace yelto::ReadingOrder {

// The lines in reading order: sorted by vertical centre, gathered into rows (a line joins the
// current row when its centre lies within half the reference height of the row's first line;
// the reference height is the upper median of the line heights), each row sorted by x, rows
// top first. Both sorts are stable. Fewer than two lines come back unchanged.
std::vector<OCRLine> sort(std::vector<OCRLine> lines);

}  // namespace yelto::ReadingOrder
