#include "core/settings.h"

#include <string_view>
#include <system_error>

#include "core/error.h"
#include "core/files.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSettingsBytes = std::size_t{16} << 20;

fs::path settingsFile(const fs::path& dataDirectory) { return dataDirectory / "settings.json"; }

bool isBlank(std::string_view bytes) { return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

namespace YeltoSettings {

JSONValue::Object read(const fs::path& dataDirectory) {
    // No settings file is the common case, read on every hook run: no exception for it.
    std::error_code missing;
    if (fs::symlink_status(settingsFile(dataDirectory), missing).type() == fs::file_type::not_found) return {};
    try {
        auto value = parseJSON(readFileSafely(settingsFile(dataDirectory), kMaxSettingsBytes));
        if (value && value->isObject()) return std::move(*value->objectValue());
    } catch (const std::exception&) {
        // Unreadable settings read as empty: every key takes its default.
    }
    return {};
}

void update(const fs::path& dataDirectory, const std::function<void(JSONValue::Object&)>& mutation) {
    createPrivateDirectories(dataDirectory);
    const FileLock lock(dataDirectory / "settings.json.lock", "설정 파일을 잠글 수 없습니다: ");
    const fs::path file = settingsFile(dataDirectory);

    JSONValue::Object settings;
    bool keepOldCopy = false;
    try {
        std::string bytes = readFileSafely(file, kMaxSettingsBytes);
        auto value = parseJSON(bytes);
        if (value && value->isObject()) {
            settings = std::move(*value->objectValue());
        } else {
            // Not ours to destroy: it is kept under another name when replaced.
            keepOldCopy = !isBlank(bytes);
        }
    } catch (const FileReadError& error) {
        if (error.reason() != FileReadError::Reason::NotFound) throw YeltoError::failed(error.what());
    }

    mutation(settings);
    auto text = writeJSON(JSONValue(std::move(settings)), {.pretty = true});
    if (!text) throw YeltoError::failed("설정을 JSON으로 쓸 수 없습니다: 숫자가 NaN 또는 무한대입니다.");
    text->push_back('\n');
    if (keepOldCopy) moveAside(file);
    writeFileAtomically(file, *text);
}

}  // namespace YeltoSettings

namespace YeltoSwitch {

bool isEnabled(const fs::path& dataDirectory) {
    const JSONValue::Object settings = YeltoSettings::read(dataDirectory);
    auto it = settings.find("enabled");
    if (it == settings.end()) return true;
    if (const bool* b = it->second.boolValue()) return *b;
    if (const double* d = it->second.numberValue()) return *d != 0;  // only 0 turns it off
    return true;
}

void set(bool enabled, const fs::path& dataDirectory) {
    YeltoSettings::update(dataDirectory,
                          [enabled](JSONValue::Object& settings) { settings["enabled"] = enabled; });
}

}  // namespace YeltoSwitch

}  // namespace yelto
