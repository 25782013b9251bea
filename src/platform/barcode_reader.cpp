#include "platform/barcode_reader.h"

#include <dlfcn.h>

#include <algorithm>

#define ZX_USE_UTF8 1
#include <ReadBarcode.h>

#include "core/error.h"

namespace yelto::BarcodeReader {

std::vector<Code> find(const Picture& picture, const char* libraryName) {
    // Checked first: a call through the executable's lazy stub into a missing library would end
    // the process instead of failing the call.
    if (void* handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL)) {
        ::dlclose(handle);
    } else {
        throw YeltoError::failed("바코드 인식 라이브러리를 읽을 수 없습니다: " + std::string(libraryName) +
                                 " (libzxing2 패키지를 설치하세요)");
    }
    if (picture.empty()) return {};
    ZXing::ImageFormat format = ZXing::ImageFormat::Lum;
    if (picture.channels == 3) format = ZXing::ImageFormat::RGB;
    else if (picture.channels == 4) format = ZXing::ImageFormat::RGBX;
    else if (picture.channels != 1) return {};
    const ZXing::ImageView view(picture.pixels.data(), picture.width, picture.height, format,
                                static_cast<int>(picture.rowBytes()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    std::vector<Code> codes;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        const ZXing::Position& corners = result.position();
        int x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
        for (const ZXing::PointI& p : corners) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        // Corners are pixel positions: the last row and column belong to the code.
        Code code;
        code.box = {static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1 - x0 + 1),
                    static_cast<double>(y1 - y0 + 1)};
        code.format = ZXing::ToString(result.format());
        code.text = result.text();
        codes.push_back(std::move(code));
    }
    return codes;
}

}  // namespace yelto::BarcodeReader
