#pragma once

// The engines inside the photo module (see platform/photo_module.h); they may throw, the
// module's entry points catch.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/exif_reader.h"
#include "platform/face_detector.h"

namespace yelto::FaceDetector {

// What FaceDetector::detect and FaceDetector::find promise; a missing or unreadable model throws
// std::runtime_error with the message to show.
std::vector<Face> detectFaces(const Picture& picture, const Models& models, const Search& search = {});
std::vector<Box> findFaces(const Picture& picture, Finder finder, const Models& models);
// What FaceDetector::pitch promises.
std::optional<double> headPitch(const Face& face, int width, int height);

}  // namespace yelto::FaceDetector

namespace yelto::Exif {

// What Exif::readData promises, on bytes that are not empty.
Fields readBytes(std::string_view bytes);

}  // namespace yelto::Exif
