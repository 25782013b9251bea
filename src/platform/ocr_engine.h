#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_result.h"
#include "ocr/picture.h"
#include "screen/device_types.h"

namespace yelto::OCREngine {

// Recognises the text of the picture with Tesseract: lines with a confidence (0 to 1) and a
// normalised top-left box, those below options.minConfidence dropped, in reading order.
// Languages map to Tesseract data ("ko-KR" to kor, "en-US" to eng, joined with "+"); unknown
// ones are skipped. Not fast: small text is scaled up and text taller than 64 px scaled down
// before recognition, and a page that reads poorly is read again turned upright as Tesseract's
// orientation detection says, kept when that reads well and says more (its boxes turned back onto
// the picture as given, so its lines stand upright in it). Engines are kept
// in a pool per language set and reused. Throws YeltoError::failed "글자 인식에 실패했습니다: …".
OCRResult recognize(const Picture& picture, std::string_view source, const OCROptions& options);

// The installed recognition languages as maximal identifiers ("ko-Kore-KR", "en-Latn-US"),
// in the order of the data names.
std::vector<std::string> supportedLanguages();

// The folder of the recogniser's language data: TESSDATA_PREFIX when set, else Debian's.
std::string dataDirectory();

// How many engine starts so far left Tesseract's legacy look-alike table empty (it costs most of
// a start and the LSTM recognizer never reads it); 0 where the library fills it itself.
std::size_t legacyTablesSkipped();

// How many OpenMP regions the recognizer opened on this thread ran as plain calls on it, without
// a team of threads; 0 where the library opens none.
std::size_t regionsRunInlineOnThisThread();

}  // namespace yelto::OCREngine
