#include "platform/face_detector.h"

#include "core/error.h"
#include "platform/photo_module.h"

namespace yelto::FaceDetector {

std::vector<Box> find(const Picture& picture, Finder finder, const Models& models) {
    std::vector<Box> boxes;
    std::string error;
    if (!PhotoModule::api().find(picture, finder, models, boxes, error)) throw YeltoError::failed(error);
    return boxes;
}

std::vector<Face> detect(const Picture& picture, const Models& models) { return detect(picture, Search{}, models); }

std::vector<Face> detect(const Picture& picture, const Search& search, const Models& models) {
    std::vector<Face> faces;
    std::string error;
    if (!PhotoModule::api().detect(picture, models, search, faces, error)) throw YeltoError::failed(error);
    return faces;
}

std::optional<double> pitch(const Face& face, int width, int height) {
    double degrees = 0;
    if (!PhotoModule::api().pitch(face, width, height, degrees)) return std::nullopt;
    return degrees;
}

}  // namespace yelto::FaceDetector
