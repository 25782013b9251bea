#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_result.h"

namespace yelto::ReadingOrder {

// The lines in reading order. A printed page of two columns of prose (a clear gutter no line of
// theirs crosses, three lines and more of each filling their column) is read column after
// column: the lines above the columns, the left column, the right one, the lines below, each
// part as follows. Otherwise (tables, receipts, forms, screens: their rows stay whole): sorted by vertical centre, gathered into rows (a line joins the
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
