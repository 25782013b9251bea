#include "evidence/text_file.h"

#include "core/error.h"
#include "core/files.h"
#include "core/utf8.h"

namespace yelto::EvidenceFiles {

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
    if (!utf8::isValid(bytes)) throw YeltoError::failed("UTF-8 글이 아닌 파일입니다: " + given);
    return bytes;
}

}  // namespace yelto::EvidenceFiles
