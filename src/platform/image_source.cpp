#include "platform/image_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/files.h"
#include "platform/clipboard.h"
#include "platform/exif_reader.h"
#include "platform/heif_image.h"
#include "platform/leptonica.h"
#include "text/unicode.h"

namespace yelto::ImageSource {
namespace {

constexpr std::string_view kNoData = "이미지로 읽을 수 없는 데이터입니다.";

YeltoError notAnImage(std::string_view path) {
    return YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + Unicode::echoed(path));
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A GIF's logical screen and the size of its first image, which giflib allocates as declared;
// Leptonica's header reader would decode the whole file to learn them.
std::optional<std::pair<std::int64_t, std::int64_t>> gifSize(std::string_view bytes) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n < 13) return std::nullopt;
    std::int64_t w = le16(d + 6), h = le16(d + 8);
    std::size_t pos = 13;
    if (d[10] & 0x80) pos += 3u * (1u << ((d[10] & 0x07) + 1));
    while (pos < n) {
        const std::uint8_t block = d[pos];
        if (block == 0x2C) {  // image descriptor
            if (pos + 10 > n) return std::nullopt;
            w = std::max<std::int64_t>(w, le16(d + pos + 1) + le16(d + pos + 5));
            h = std::max<std::int64_t>(h, le16(d + pos + 3) + le16(d + pos + 7));
            return std::make_pair(w, h);
        }
        if (block != 0x21 || pos + 2 > n) return std::nullopt;  // only extensions come before
        pos += 2;
        while (pos < n && d[pos] != 0) pos += 1u + d[pos];
        ++pos;
    }
    return std::nullopt;
}

// The declared size of the image in the bytes, without decoding its pixels; none when the
// header does not decode or declares no pixels.
std::optional<std::pair<std::int64_t, std::int64_t>> declaredSize(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    if (HEIF::isHEIF(bytes)) return HEIF::size(bytes);
    Leptonica::silence();
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormatBuffer(data, &format) != 0 || format == IFF_UNKNOWN) return std::nullopt;
    if (format == IFF_GIF) return gifSize(bytes);
    l_int32 w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0) return std::nullopt;
    if (w <= 0 || h <= 0) return std::nullopt;
    return std::make_pair<std::int64_t, std::int64_t>(w, h);
}

bool withinLimit(const std::pair<std::int64_t, std::int64_t>& size) {
    return size.first > 0 && size.second > 0 && size.first * size.second <= maxPixels;
}

// Decodes the first image; false when the bytes give none. A JPEG decodes at 1/2, 1/4 or 1/8
// of its size when its longer side stays at least minSide (0: full size).
bool decode(std::string_view bytes, Picture& out, std::int64_t minSide = 0) {
    const auto size = declaredSize(bytes);
    if (!size || !withinLimit(*size)) return false;
    if (HEIF::isHEIF(bytes)) return HEIF::decode(bytes, out, maxPixels);
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = IFF_UNKNOWN;
    findFileFormatBuffer(data, &format);
    l_int32 reduction = 1;
    if (format == IFF_JFIF_JPEG && minSide > 0)
        while (reduction < 8 && std::max(size->first, size->second) / (reduction * 2) >= minSide) reduction *= 2;
    Leptonica::PixPtr pix(reduction > 1 ? pixReadMemJpeg(data, bytes.size(), 0, reduction, nullptr, 0)
                                        : pixReadMem(data, bytes.size()));
    if (!pix) return false;
    if (!withinLimit({pixGetWidth(pix.get()), pixGetHeight(pix.get())})) return false;
    if (!Leptonica::toPicture(pix.get(), out)) return false;
    // Phones store a portrait sideways and say so in the EXIF: the pixels turn here, once, so no
    // reader (text, faces, redaction) ever works on a sideways copy. Leptonica's TIFF reader
    // applies a TIFF's own Orientation already, but turns 8 (a quarter anticlockwise) the wrong
    // way round: half a turn mends it.
    if (L_FORMAT_IS_TIFF(format)) {
        if (Exif::orientation(bytes) == 8) out = upright(out, 3);
        return true;
    }
    if (const int orientation = Exif::orientation(bytes); orientation > 1) out = upright(out, orientation);
    return true;
}

// The file's bytes, with the loader's own messages for a missing entry and for anything that is not
// a readable regular file; only the first headBytes when given.
std::string readImageFile(std::string_view path, std::size_t headBytes = 0) {
    const std::string expanded = expandTilde(path);
    struct stat st {};
    if (::stat(expanded.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            throw YeltoError::notFound("파일이 없습니다: " + Unicode::echoed(path));
        throw notAnImage(path);
    }
    try {
        return headBytes > 0 ? readFileHead(expanded, headBytes) : readFileSafely(expanded, maxBytes);
    } catch (const FileReadError& e) {
        if (e.reason() == FileReadError::Reason::NotFound)
            throw YeltoError::notFound("파일이 없습니다: " + Unicode::echoed(path));
        throw notAnImage(path);
    }
}

}  // namespace

Picture load(std::string_view path) {
    const std::string bytes = readImageFile(path);
    Picture picture;
    if (!decode(bytes, picture)) throw notAnImage(path);
    return picture;
}

Picture loadReduced(std::string_view path, std::int64_t minSide) {
    const std::string bytes = readImageFile(path);
    Picture picture;
    if (!decode(bytes, picture, minSide)) throw notAnImage(path);
    return picture;
}

void check(std::string_view path) { size(path); }

std::pair<std::int64_t, std::int64_t> size(std::string_view path) {
    // Most headers sit in the first bytes; a JPEG behind large metadata needs the whole file.
    std::string bytes = readImageFile(path, 64 * 1024);
    auto size = declaredSize(bytes);
    if (!size) size = declaredSize(bytes = readImageFile(path));
    if (!size || !withinLimit(*size)) throw notAnImage(path);
    if (!HEIF::isHEIF(bytes) && Exif::orientation(bytes) >= 5) std::swap(size->first, size->second);
    return *size;
}

Picture loadData(std::string_view bytes) {
    Picture picture;
    if (!decode(bytes, picture)) throw YeltoError::failed(std::string(kNoData));
    return picture;
}

std::optional<std::string> firstFilePath(std::string_view uriList) {
    std::size_t pos = 0;
    while (pos < uriList.size()) {
        std::size_t end = uriList.find('\n', pos);
        if (end == std::string_view::npos) end = uriList.size();
        std::string_view line = uriList.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view scheme = "file://";
        if (line.size() < scheme.size()) continue;
        std::string lower(line.substr(0, scheme.size()));
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower != scheme) continue;
        std::string_view rest = line.substr(scheme.size());
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) continue;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") continue;  // a file on another machine
        std::string_view encoded = rest.substr(slash);
        std::string decoded;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            if (encoded[i] == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
                decoded.push_back(static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else if (encoded[i] == '?' || encoded[i] == '#') {
                break;
            } else {
                decoded.push_back(encoded[i]);
            }
        }
        if (decoded.find('\0') != std::string::npos) continue;
        return decoded;
    }
    return std::nullopt;
}

Picture loadClipboard() {
    const std::vector<std::string> offered = Clipboard::types();
    const auto offers = [&](std::string_view type) {
        return std::find(offered.begin(), offered.end(), type) != offered.end();
    };
    for (const std::string_view type : {"image/png", "image/tiff", "image/jpeg"}) {
        if (!offers(type)) continue;
        const auto bytes = Clipboard::data(type, maxBytes);
        if (!bytes) continue;
        return loadData(*bytes);
    }
    if (offers("text/uri-list")) {
        if (const auto list = Clipboard::data("text/uri-list", 1 << 20))
            if (const auto path = firstFilePath(*list)) return load(*path);
    }
    throw YeltoError::notFound("클립보드에 이미지가 없습니다.");
}

Picture upright(const Picture& picture, int orientation) {
    if (orientation < 2 || orientation > 8 || picture.empty()) return picture;
    const int w = picture.width, h = picture.height;
    const bool quarter = orientation >= 5;
    Picture out;
    out.width = quarter ? h : w;
    out.height = quarter ? w : h;
    out.channels = picture.channels;
    out.pixels.resize(out.rowBytes() * static_cast<std::size_t>(out.height));
    const std::size_t c = static_cast<std::size_t>(picture.channels);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // The stored pixel shown at (x, y).
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
            }
            const std::uint8_t* from = picture.pixels.data() + picture.rowBytes() * static_cast<std::size_t>(sy) + c * static_cast<std::size_t>(sx);
            std::copy(from, from + c, out.pixels.data() + out.rowBytes() * static_cast<std::size_t>(y) + c * static_cast<std::size_t>(x));
        }
    return out;
}

void savePNG(const Picture& picture, std::string_view path, unsigned mode) {
    const std::string expanded = expandTilde(path);
    const std::string failedWrite = "PNG 저장 실패: " + std::string(path);
    const std::string badPath = "저장할 수 없는 경로입니다: " + std::string(path);

    Leptonica::silence();
    const Leptonica::PixPtr pix = Leptonica::toPix(picture);
    if (!pix) throw YeltoError::failed(failedWrite);
    l_uint8* encoded = nullptr;
    std::size_t size = 0;
    if (pixWriteMemPng(&encoded, &size, pix.get(), 0.0f) != 0 || !encoded) {
        lept_free(encoded);
        throw YeltoError::failed(failedWrite);
    }
    const std::string bytes(reinterpret_cast<const char*>(encoded), size);
    lept_free(encoded);

    // O_NONBLOCK: a FIFO without a reader fails instead of blocking; only regular files are written.
    const int fd = ::open(expanded.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) throw YeltoError::failed(badPath);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw YeltoError::failed(badPath);
    }
    bool ok = ::ftruncate(fd, 0) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else written += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) throw YeltoError::failed(failedWrite);
}

}  // namespace yelto::ImageSource
