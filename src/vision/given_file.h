#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"
#include "core/files.h"

namespace yelto {

// A file a tool's caller names ("~" expanded), read whole through the safe reader up to 256 MiB;
// any refusal is notFound "파일을 읽을 수 없습니다: " and the path as given.
inline std::string readGivenFile(const std::string& given) {
    constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
    try {
        return readFileSafely(expandTilde(given), kMaxBytes);
    } catch (const FileReadError&) {
        throw YeltoError::notFound("파일을 읽을 수 없습니다: " + given);
    }
}

}  // namespace yelto
