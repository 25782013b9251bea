#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_result.h"

namespace yelto::ReadingOrder {

// The lines in reading order: sorted by vertical centre, gathered into rows (a line joins the
// current row when its centre lies within half the reference height of the row's first line;
// the reference height is the upper median of the line heights), each row sorted by x, rows
// top first. Both sorts are stable. Fewer than two lines come back unchanged.
std::vector<OCRLine> sort(std::vector<OCRLine> lines);

// The lines as text rows, the layout every reader of recognised pages, slides and screens uses:
// the lines in reading order, walked again with the same test (a line joins the last row when its
// centre lies within half the reference height of that row's first line, equality joining); the
// texts of a row joined by two spaces, rows by a line feed, nothing trimmed, no final line feed.
// No lines give the empty text.
std::string rows(std::vector<OCRLine> lines);

}  // namespace yelto::ReadingOrder
