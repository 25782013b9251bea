#include "platform/exif_reader.h"

#include <cstdint>

#include "core/files.h"
#include "platform/image_source.h"
#include "platform/photo_module.h"

namespace yelto::Exif {
namespace {

// A TIFF structure's Orientation of IFD0, 1 when it has none.
int tiffOrientation(std::string_view tiff) {
    if (tiff.size() < 8) return 1;
    const bool little = tiff.substr(0, 4) == std::string_view("II*\0", 4);
    if (!little && tiff.substr(0, 4) != std::string_view("MM\0*", 4)) return 1;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(tiff[i])); };
    const auto u16 = [&](std::size_t i) { return little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1); };
    const auto u32 = [&](std::size_t i) {
        return little ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2);
    };
    const std::size_t ifd = u32(4);
    if (ifd < 8 || ifd + 2 > tiff.size()) return 1;
    const std::size_t count = u16(ifd);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t entry = ifd + 2 + 12 * k;
        if (entry + 12 > tiff.size()) break;
        if (u16(entry) != 0x0112) continue;
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

// EXIF data as JPEG and WebP writers store it, with or without the "Exif\0\0" lead.
int exifOrientation(std::string_view data) {
    constexpr std::string_view lead("Exif\0\0", 6);
    if (data.starts_with(lead)) data.remove_prefix(lead.size());
    return tiffOrientation(data);
}

std::uint32_t be32(std::string_view b, std::size_t i) {
    const auto c = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + k])); };
    return c(0) << 24 | c(1) << 16 | c(2) << 8 | c(3);
}

int jpegOrientation(std::string_view b) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[pos]) != 0xFF) return 1;
        const unsigned char marker = static_cast<unsigned char>(b[pos + 1]);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // the image data: metadata comes before it
        const std::size_t length = static_cast<unsigned char>(b[pos + 2]) << 8 | static_cast<unsigned char>(b[pos + 3]);
        if (length < 2 || pos + 2 + length > b.size()) return 1;
        const std::string_view payload = b.substr(pos + 4, length - 2);
        if (marker == 0xE1 && payload.starts_with(std::string_view("Exif\0", 5))) return exifOrientation(payload);
        pos += 2 + length;
    }
    return 1;
}

int pngOrientation(std::string_view b) {
    std::size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const std::size_t length = be32(b, pos);
        const std::string_view type = b.substr(pos + 4, 4);
        if (length > b.size() - pos - 12) return 1;
        if (type == "eXIf") return exifOrientation(b.substr(pos + 8, length));
        if (type == "IEND") return 1;
        pos += 12 + length;
    }
    return 1;
}

int webpOrientation(std::string_view b) {
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const auto c = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[pos + 4 + k])); };
        const std::size_t length = c(0) | c(1) << 8 | c(2) << 16 | c(3) << 24;
        if (length > b.size() - pos - 8) return 1;
        if (b.substr(pos, 4) == "EXIF") return exifOrientation(b.substr(pos + 8, length));
        pos += 8 + length + (length & 1);
    }
    return 1;
}

}  // namespace

int orientation(std::string_view bytes) {
    if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8)
        return jpegOrientation(bytes);
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return pngOrientation(bytes);
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return webpOrientation(bytes);
    return tiffOrientation(bytes);
}

Fields readData(std::string_view bytes) {
    if (bytes.empty()) return {};
    Fields fields;
    PhotoModule::api().exif(bytes, fields);
    return fields;
}

Fields read(std::string_view path) {
    std::string bytes;
    try {
        bytes = readFileSafely(expandTilde(path), ImageSource::maxBytes);
    } catch (const std::exception&) {
        return {};
    }
    return readData(bytes);
}

}  // namespace yelto::Exif
