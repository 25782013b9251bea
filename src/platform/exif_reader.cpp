#include "platform/exif_reader.h"

#include "core/files.h"
#include "platform/image_source.h"
#include "platform/photo_module.h"

namespace yelto::Exif {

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
