#pragma once

// The photo module: the face detector (dlib, OpenCV's cascades) and the EXIF reader (exiv2) built
// as a shared module of their own, so that `yelto` maps those C++ libraries, their vtables and
// their dependencies only when a photo is first looked at. Test programs link the module's
// objects instead (the weak yelto_photo_module below then resolves to them). Only
// face_detector.cpp and exif_reader.cpp use this header.

#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture.h"
#include "platform/exif_reader.h"
#include "platform/face_detector.h"

namespace yelto::PhotoModule {

// Raised whenever the table changes, so a stale module beside a newer `yelto` is refused.
inline constexpr int kVersion = 4;

// The module's entry points. None throws: a failure returns false with the message in error.
struct API {
    int version = kVersion;
    bool (*detect)(const Picture& picture, const FaceDetector::Models& models, const FaceDetector::Search& search,
                   std::vector<FaceDetector::Face>& faces, std::string& error) = nullptr;
    bool (*find)(const Picture& picture, FaceDetector::Finder finder, const FaceDetector::Models& models,
                 std::vector<FaceDetector::Box>& boxes, std::string& error) = nullptr;
    // The fields of an image file's bytes; none when unreadable (never fails).
    void (*exif)(std::string_view bytes, Exif::Fields& fields) = nullptr;
    // The head's pitch of a face in a picture of that size; false when it cannot be had.
    bool (*pitch)(const FaceDetector::Face& face, int width, int height, double& degrees) = nullptr;
};

// The file name of the module, beside the executable.
inline constexpr const char* kFileName = "yelto_photo.so";

// The module's table: the linked objects when present, else the module beside the running
// program, loaded once. Throws YeltoError::failed naming the file when it is missing or stale.
const API& api();

}  // namespace yelto::PhotoModule

// Defined by the module's objects; weak so that programs without them link and load the module.
extern "C" const yelto::PhotoModule::API* yelto_photo_module() __attribute__((weak));
