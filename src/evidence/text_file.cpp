#include "evidence/text_file.h"

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/utf8.h"

namespace yelto::EvidenceFiles {

namespace {

// utf8::isValid over stretches of about a MiB in parallel: no sequence crosses an ASCII byte, so
// cutting just after one keeps every sequence whole.
bool validUTF8(std::string_view bytes) {
    constexpr std::size_t kStretch = std::size_t{1} << 20;
    std::vector<std::string_view> stretches;
    std::size_t start = 0;
    while (bytes.size() - start > kStretch) {
        std::size_t cut = start + kStretch;
        while (cut < bytes.size() && static_cast<unsigned char>(bytes[cut - 1]) >= 0x80) ++cut;
        stretches.push_back(bytes.substr(start, cut - start));
        start = cut;
    }
    stretches.push_back(bytes.substr(start));
    std::vector<char> valid(stretches.size(), 1);
    inParallel(stretches.size(), workersFor(stretches.size(), 2),
               [&](std::size_t, std::size_t i) { valid[i] = utf8::isValid(stretches[i]); });
    for (const char v : valid)
        if (!v) return false;
    return true;
}

}  // namespace

std::string readText(const std::string& given) {
    std::string bytes;
    try {
        bytes = readFileSafely(expandTilde(given), kMaxTextBytes);
    } catch (const FileReadError& error) {
        switch (error.reason()) {
            case FileReadError::Reason::NotFound:
                throw YeltoError::notFound("파일이 없습니다: " + given);
            case FileReadError::Reason::TooLarge:
                throw YeltoError::failed("파일이 너무 큽니다 (256MiB 초과): " + given);
            case FileReadError::Reason::PermissionDenied:
                throw YeltoError::permissionDenied("파일을 읽을 권한이 없습니다: " + given);
            default:
                throw YeltoError::failed("파일을 읽을 수 없습니다: " + given);
        }
    }
    if (!validUTF8(bytes)) throw YeltoError::failed("UTF-8 글이 아닌 파일입니다: " + given);
    return bytes;
}

}  // namespace yelto::EvidenceFiles
