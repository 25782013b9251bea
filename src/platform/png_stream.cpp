#include "platform/png_stream.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/error.h"
#include "core/files.h"

namespace yelto::PNGStream {
namespace fs = std::filesystem;
namespace {

// libpng reports errors through this, and the exception unwinds out of its frames (they carry
// unwind tables on this platform) to the RAII owners below.
struct PNGFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(png_structp, png_const_charp message) { throw PNGFailure(message ? message : "png"); }
void warn(png_structp, png_const_charp) {}

void readFrom(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<StreamedFile*>(png_get_io_ptr(png));
    png_size_t done = 0;
    while (done < length) {
        std::size_t n = 0;
        try {
            n = file->read(reinterpret_cast<char*>(data) + done, length - done);
        } catch (const FileReadError& e) {
            throw PNGFailure(e.what());
        }
        if (n == 0) throw PNGFailure("truncated");
        done += n;
    }
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Reader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) throw PNGFailure("no memory");
    }
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

struct Writer {
    FILE* out = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writer() {
        png_destroy_write_struct(&png, &info);
        if (out) std::fclose(out);
    }
};

// Opens the reader on the file after its signature; false when it is no PNG.
bool open(Reader& reader, StreamedFile& file) {
    png_byte signature[8];
    std::size_t got = 0;
    while (got < sizeof signature) {
        const std::size_t n = file.read(reinterpret_cast<char*>(signature) + got, sizeof signature - got);
        if (n == 0) return false;
        got += n;
    }
    if (png_sig_cmp(signature, 0, sizeof signature) != 0) return false;
    png_set_read_fn(reader.png, &file, readFrom);
    png_set_sig_bytes(reader.png, sizeof signature);
    png_read_info(reader.png, reader.info);
    return true;
}

}  // namespace

std::optional<ImageSize> streamableSize(const fs::path& path) {
    try {
        StreamedFile file(path);
        Reader reader;
        if (!open(reader, file)) return std::nullopt;
        if (png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE) return std::nullopt;
        return ImageSize{png_get_image_width(reader.png, reader.info), png_get_image_height(reader.png, reader.info)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void cut(const fs::path& path, const std::vector<Cut>& cuts) {
    const YeltoError unreadable = YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + path.string());
    std::vector<std::unique_ptr<Writer>> writers(cuts.size());
    std::optional<std::size_t> writing;  // the cut a failure is writing, for the message
    try {
        StreamedFile file(path);
        Reader reader;
        if (!open(reader, file)) throw unreadable;
        png_set_expand(reader.png);
        png_set_strip_16(reader.png);
        png_read_update_info(reader.png, reader.info);
        const png_uint_32 height = png_get_image_height(reader.png, reader.info);
        const int channels = png_get_channels(reader.png, reader.info);
        const int colorType = channels == 1 ? PNG_COLOR_TYPE_GRAY
                              : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                              : channels == 3 ? PNG_COLOR_TYPE_RGB
                                              : PNG_COLOR_TYPE_RGB_ALPHA;
        std::int64_t lastRow = 0;
        for (const Cut& c : cuts) lastRow = std::max(lastRow, c.y1);
        std::vector<png_byte> row(png_get_rowbytes(reader.png, reader.info));
        for (std::int64_t y = 0; y < lastRow && y < static_cast<std::int64_t>(height); ++y) {
            png_read_row(reader.png, row.data(), nullptr);
            for (std::size_t i = 0; i < cuts.size(); ++i) {
                const Cut& c = cuts[i];
                if (y < c.y0 || y >= c.y1) continue;
                writing = i;
                if (y == c.y0) {
                    auto w = std::make_unique<Writer>();
                    const int fd = ::open(c.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
                    if (fd < 0 || !(w->out = ::fdopen(fd, "wb"))) {
                        if (fd >= 0) ::close(fd);
                        throw PNGFailure("open");
                    }
                    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
                    if (w->png) w->info = png_create_info_struct(w->png);
                    if (!w->png || !w->info) throw PNGFailure("no memory");
                    png_init_io(w->png, w->out);
                    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(c.x1 - c.x0), static_cast<png_uint_32>(c.y1 - c.y0), 8,
                                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                    png_write_info(w->png, w->info);
                    writers[i] = std::move(w);
                }
                Writer& w = *writers[i];
                png_write_row(w.png, row.data() + c.x0 * channels);
                if (y == c.y1 - 1) {
                    png_write_end(w.png, nullptr);
                    const bool closed = std::fclose(w.out) == 0;
                    w.out = nullptr;
                    if (!closed) throw PNGFailure("close");
                    writers[i].reset();
                }
                writing.reset();
            }
        }
        if (lastRow > static_cast<std::int64_t>(height)) throw unreadable;
    } catch (const PNGFailure&) {
        writers.clear();
        if (writing) throw YeltoError::failed("PNG 저장 실패: " + cuts[*writing].file.string());
        throw unreadable;
    } catch (const FileReadError&) {
        throw unreadable;
    }
}

namespace {

void appendTo(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

std::string encode(const Picture& picture) {
    const int channels = picture.channels;
    if (picture.empty() || (channels != 1 && channels != 3 && channels != 4) ||
        picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        throw YeltoError::failed("PNG로 만들 수 없는 그림입니다.");
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    try {
        if (!png || !info) throw PNGFailure("no memory");
        png_set_write_fn(png, &bytes, appendTo, noFlush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                     channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < picture.height; ++y)
            png_write_row(png, picture.pixels.data() + picture.rowBytes() * static_cast<std::size_t>(y));
        png_write_end(png, nullptr);
    } catch (const PNGFailure&) {
        png_destroy_write_struct(&png, &info);
        throw YeltoError::failed("PNG로 만들 수 없는 그림입니다.");
    }
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace yelto::PNGStream
