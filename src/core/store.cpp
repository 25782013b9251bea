#include "core/store.h"

#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/files.h"

namespace yelto::JSONStore {

namespace {

constexpr std::size_t kMaxStoreBytes = std::size_t{512} << 20;

bool isBlank(std::string_view bytes) { return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

void moveUndecodable(const std::filesystem::path& file) noexcept {
    try {
        moveAside(file);
    } catch (...) {
        // The caller starts empty either way; the next save reports a real write problem.
    }
}

std::optional<JSONValue> load(const std::filesystem::path& file) {
    // A state file not made yet is the common case on every hook run: told apart without the
    // cost of an exception.
    std::error_code missing;
    if (std::filesystem::symlink_status(file, missing).type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    std::string bytes;
    try {
        bytes = readFileSafely(file, kMaxStoreBytes);
    } catch (const FileReadError& error) {
        switch (error.reason()) {
            case FileReadError::Reason::NotFound:
            case FileReadError::Reason::NotRegular:
                break;
            // Data we could not read must not be replaced by the next save.
            case FileReadError::Reason::TooLarge:
            case FileReadError::Reason::PermissionDenied:
            case FileReadError::Reason::IOError:
                moveUndecodable(file);
                break;
        }
        return std::nullopt;
    }
    if (isBlank(bytes)) return std::nullopt;
    auto value = parseJSON(bytes);
    if (!value) moveUndecodable(file);
    return value;
}

void save(const JSONValue& value, const std::filesystem::path& file) {
    auto text = writeJSON(value);
    if (!text)
        throw YeltoError::failed("JSON으로 쓸 수 없습니다: 숫자가 NaN 또는 무한대입니다: " + file.string());
    writeFileAtomically(file, *text);
}

}  // namespace yelto::JSONStore

namespace yelto {

double ReferenceDate::seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - unixOffset;
}

double ReferenceDate::now() { return seconds(std::chrono::system_clock::now()); }

}  // namespace yelto
