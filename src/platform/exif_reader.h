#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yelto::Exif {

// The EXIF fields the photo tools use, each as the file writes it (trailing NULs and spaces
// trimmed), absent when missing or empty.
struct Fields {
    std::optional<std::string> dateTimeOriginal;    // 0x9003, "YYYY:MM:DD HH:MM:SS"
    std::optional<std::string> offsetTimeOriginal;  // 0x9011, "+09:00"
    std::optional<std::string> dateTime;            // TIFF 0x0132, the last change
    std::optional<std::string> make;                // 0x010F
    std::optional<std::string> model;               // 0x0110

    friend bool operator==(const Fields&, const Fields&) = default;
};

// The fields of an image file (JPEG, TIFF, PNG, WebP, HEIF/HEIC and the other formats exiv2
// reads; "~" expanded). A file that is missing, unreadable, not an image or without EXIF gives
// no fields: metadata never fails a caller. Only a photo module that cannot be loaded (see
// platform/photo_module.h) throws YeltoError::failed.
Fields read(std::string_view path);

// The same from the file's bytes.
Fields readData(std::string_view bytes);

}  // namespace yelto::Exif
