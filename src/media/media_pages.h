#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/doc_extract.h"

namespace yelto::Media {

// Renders over this many pixels are skipped.
inline constexpr double maxRenderPixels = 100'000'000;

// One page as `pdfinfo -box` reports it: its media box size in points.
struct PDFPageBox {
    std::int64_t page = 0;  // from 1
    double width = 0;
    double height = 0;
};

struct PDFInfo {
    std::int64_t pages = 0;
    std::vector<PDFPageBox> boxes;  // in the order reported, one per page that has a media box
};

// Reads `pdfinfo -f A -l B -box` output. Only what follows the last "Pages:" line counts, since
// the document's own metadata (a title with line breaks) is printed before it and could
// otherwise pose as page lines. Malformed lines are passed over; never throws.
PDFInfo parsePDFInfo(std::string_view output);

// Document pages from PDF files and pictures ("~" expanded), at most maxPages. PDF pages (a path
// ending in ".pdf" in any case) are rendered at dpi by pdftoppm into a fresh 0700 folder
// "yelto-pages-XXXXXXXX" under the system temporary folder as "p<position>.png", with the text
// pdftotext gives them, or, when that text holds fewer than 20 characters after trimming, their
// render's recognised rows; source "PATH#<page>". A picture is recognised as it is; source PATH.
// Every PDF is opened (by pdfinfo) even past the limit; pictures past it are not read. Pages
// that cannot be rendered, over maxRenderPixels or without a finite size are skipped. The poppler
// tools run as child processes, so a hostile PDF cannot take the server down.
// Throws YeltoError::failed "PDF를 열 수 없습니다: PATH" (PATH as given) when pdfinfo cannot open a
// PDF, the image loader's errors for a picture, the recogniser's, and YeltoError::failed when the
// folder cannot be made or a poppler tool is missing.
std::vector<DocExtract::Page> pages(const std::vector<std::string>& paths, std::int64_t maxPages, double dpi);
// As above; folder is set as soon as the page folder is made, also when a later path fails, so
// the caller can remove it.
std::vector<DocExtract::Page> pages(const std::vector<std::string>& paths, std::int64_t maxPages, double dpi,
                                    std::optional<std::filesystem::path>& folder);

}  // namespace yelto::Media
