#include "platform/photo/photo_engines.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace yelto::Exif {
namespace {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

std::optional<std::string> field(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end()) return std::nullopt;
    std::string text = it->toString();
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

Fields readBytes(std::string_view bytes) {
    initialise();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
        if (!image.get()) return {};
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        if (data.empty()) return {};
        Fields out;
        out.dateTimeOriginal = field(data, "Exif.Photo.DateTimeOriginal");
        out.offsetTimeOriginal = field(data, "Exif.Photo.OffsetTimeOriginal");
        out.dateTime = field(data, "Exif.Image.DateTime");
        out.make = field(data, "Exif.Image.Make");
        out.model = field(data, "Exif.Image.Model");
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace yelto::Exif
