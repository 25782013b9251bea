#pragma once

// QR codes and barcodes of every symbology zxing-cpp reads. zxing stays inside
// barcode_reader.cpp; the executable loads it on the first search.

#include <string>
#include <vector>

#include "ocr/picture.h"

namespace yelto::BarcodeReader {

// The upright rectangle around a code's corners in the picture's pixels, top-left origin.
using Box = PixelBox;

struct Code {
    Box box;
    std::string format;  // zxing's name of the symbology: "QRCode", "EAN-13" …
    std::string text;
};

// The shared library the search runs in (Debian's libzxing2).
inline constexpr const char* library = "libZXing.so.2";

// Every code of the picture as stored (tried harder, rotated and inverted too), in zxing's
// order. Throws YeltoError::failed "바코드 인식 라이브러리를 읽을 수 없습니다: LIB (libzxing2
// 패키지를 설치하세요)" when `libraryName` does not load, before any search.
std::vector<Code> find(const Picture& picture, const char* libraryName = library);

}  // namespace yelto::BarcodeReader
