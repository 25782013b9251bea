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

// The TIFF Orientation (0x0112) of IFD0 in the EXIF of a JPEG (APP1), PNG (eXIf), WebP (EXIF) or
// TIFF file's bytes: 1 to 8, where 1 is upright, 3 turned half round, 6 and 8 stored a quarter
// turn away (to be turned clockwise and anticlockwise), 2, 4, 5 and 7 their mirror images. 1
// when absent, out of range or unreadable. A small parser of its own, so the image loader needs
// no photo module.
int orientation(std::string_view bytes);

}  // namespace yelto::Exif
