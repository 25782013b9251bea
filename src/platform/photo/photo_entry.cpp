// The photo module's one exported symbol: its table of entry points.
#include <exception>

#include "platform/photo/photo_engines.h"
#include "platform/photo_module.h"

namespace yelto::PhotoModule {
namespace {

bool detect(const Picture& picture, const FaceDetector::Models& models, const FaceDetector::Search& search,
            std::vector<FaceDetector::Face>& faces, std::string& error) {
    try {
        faces = FaceDetector::detectFaces(picture, models, search);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool find(const Picture& picture, FaceDetector::Finder finder, const FaceDetector::Models& models,
          std::vector<FaceDetector::Box>& boxes, std::string& error) {
    try {
        boxes = FaceDetector::findFaces(picture, finder, models);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

void exif(std::string_view bytes, Exif::Fields& fields) {
    try {
        fields = Exif::readBytes(bytes);
    } catch (const std::exception&) {
        fields = {};
    }
}

bool pitch(const FaceDetector::Face& face, int width, int height, double& degrees) {
    try {
        const auto value = FaceDetector::headPitch(face, width, height);
        if (!value) return false;
        degrees = *value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

constexpr API kAPI{kVersion, detect, find, exif, pitch};

}  // namespace
}  // namespace yelto::PhotoModule

extern "C" __attribute__((visibility("default"))) const yelto::PhotoModule::API* yelto_photo_module() {
    return &yelto::PhotoModule::kAPI;
}
