#include "platform/photo/photo_engines.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace yelto::FaceDetector {
namespace {

// A missing or unreadable model; the entry points hand its message on as a failure.
struct ModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kMaxSide = 1600;
constexpr int kUpsampleBelow = 800;
// The cascades scan every scale from 20 px up: on a picture at most this long they stay within
// a few tens of milliseconds.
constexpr int kCascadeSide = 800;

void requireFile(const std::string& path, std::string_view package) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw ModelError("얼굴 인식 모델이 없습니다: " + path + " (" + std::string(package) + " 패키지를 설치하세요)");
}

// The landmark model is about 100 MB in memory and its use is const: one per file for the process.
const dlib::shape_predictor& landmarkModel(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<dlib::shape_predictor>> models;
    const std::lock_guard lock(mutex);
    auto& slot = models[path];
    if (!slot) {
        requireFile(path, "libdlib-data");
        auto model = std::make_unique<dlib::shape_predictor>();
        try {
            dlib::deserialize(path) >> *model;
        } catch (const std::exception&) {
            throw ModelError("얼굴 인식 모델을 읽을 수 없습니다: " + path + " (libdlib-data 패키지를 다시 설치하세요)");
        }
        slot = std::move(model);
    }
    return *slot;
}

// The HOG detector and the cascades keep scratch state while they run: one of each per thread.
dlib::frontal_face_detector& hogDetector() {
    static const dlib::frontal_face_detector prototype = dlib::get_frontal_face_detector();
    thread_local dlib::frontal_face_detector detector = prototype;
    return detector;
}

cv::CascadeClassifier& cascade(const std::string& path) {
    thread_local std::map<std::string, cv::CascadeClassifier> cascades;
    auto it = cascades.find(path);
    if (it != cascades.end()) return it->second;
    requireFile(path, "opencv-data");
    cv::CascadeClassifier classifier;
    if (!classifier.load(path))
        throw ModelError("얼굴 인식 모델을 읽을 수 없습니다: " + path + " (opencv-data 패키지를 다시 설치하세요)");
    return cascades.emplace(path, std::move(classifier)).first->second;
}

// The picture in grey, scaled so its longer side is at most kMaxSide; scale is new / old.
struct Grey {
    cv::Mat image;
    double scale = 1;
};

Grey grey(const Picture& picture) {
    Grey out;
    if (picture.empty()) return out;
    cv::Mat source(picture.height, picture.width, CV_8UC(picture.channels),
                   const_cast<std::uint8_t*>(picture.pixels.data()), picture.rowBytes());
    cv::Mat g;
    if (picture.channels == 1) g = source;
    else cv::cvtColor(source, g, picture.channels == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    const int longer = std::max(picture.width, picture.height);
    if (longer > kMaxSide) {
        out.scale = static_cast<double>(kMaxSide) / longer;
        cv::resize(g, out.image,
                   cv::Size(std::max(1, static_cast<int>(picture.width * out.scale + 0.5)),
                            std::max(1, static_cast<int>(picture.height * out.scale + 0.5))),
                   0, 0, cv::INTER_AREA);
    } else {
        out.image = g.clone();
    }
    return out;
}

std::vector<cv::Rect> hogFaces(const cv::Mat& image) {
    cv::Mat input = image;
    int factor = 1;
    if (std::max(image.cols, image.rows) < kUpsampleBelow) {
        cv::resize(image, input, cv::Size(image.cols * 2, image.rows * 2), 0, 0, cv::INTER_LINEAR);
        factor = 2;
    }
    const dlib::cv_image<unsigned char> view(input);
    std::vector<cv::Rect> out;
    for (const dlib::rectangle& r : hogDetector()(view)) {
        out.emplace_back(static_cast<int>(r.left() / factor), static_cast<int>(r.top() / factor),
                         static_cast<int>(r.width() / factor), static_cast<int>(r.height() / factor));
    }
    return out;
}

std::vector<cv::Rect> cascadeFaces(const cv::Mat& full, const std::string& path, bool mirrorToo) {
    cv::CascadeClassifier& classifier = cascade(path);
    const int longer = std::max(full.cols, full.rows);
    const double shrink = longer > kCascadeSide ? static_cast<double>(kCascadeSide) / longer : 1.0;
    cv::Mat image = full;
    if (shrink < 1)
        cv::resize(full, image,
                   cv::Size(std::max(1, static_cast<int>(full.cols * shrink + 0.5)),
                            std::max(1, static_cast<int>(full.rows * shrink + 0.5))),
                   0, 0, cv::INTER_AREA);
    cv::Mat equalised;
    cv::equalizeHist(image, equalised);
    std::vector<cv::Rect> out;
    classifier.detectMultiScale(equalised, out, 1.1, 3, 0, cv::Size(20, 20));
    if (mirrorToo) {
        cv::Mat mirrored;
        cv::flip(equalised, mirrored, 1);
        std::vector<cv::Rect> found;
        classifier.detectMultiScale(mirrored, found, 1.1, 3, 0, cv::Size(20, 20));
        for (const cv::Rect& r : found) out.emplace_back(image.cols - r.x - r.width, r.y, r.width, r.height);
    }
    if (shrink < 1)
        for (cv::Rect& r : out)
            r = cv::Rect(static_cast<int>(r.x / shrink), static_cast<int>(r.y / shrink), static_cast<int>(r.width / shrink),
                         static_cast<int>(r.height / shrink));
    // The cascade scans its strips on OpenCV's threads and hands its boxes back in the order they
    // finished; reading order makes the faces, and which of two overlapping ones is kept, the
    // same on every run.
    std::sort(out.begin(), out.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
    });
    return out;
}

Box toBox(const cv::Rect& r, double scale) {
    return {r.x / scale, r.y / scale, r.width / scale, r.height / scale};
}

std::vector<Point> eye(const dlib::full_object_detection& shape, unsigned long first, const cv::Rect& box) {
    std::vector<Point> points;
    if (shape.num_parts() < first + 6 || box.width <= 0 || box.height <= 0) return points;
    for (unsigned long i = first; i < first + 6; ++i) {
        const dlib::point p = shape.part(i);
        points.push_back({static_cast<double>(p.x() - box.x) / box.width, static_cast<double>(p.y() - box.y) / box.height});
    }
    return points;
}

}  // namespace

std::optional<double> headPitch(const Face& face, int width, int height) {
    if (face.pose.size() != 6 || width <= 0 || height <= 0) return std::nullopt;
    // A generic head in millimetres, camera axes (x right, y down, z away), nose tip at the origin.
    static const std::vector<cv::Point3d> head = {{0, 0, 0},      {0, 330, 65},     {-225, -170, 135},
                                                  {225, -170, 135}, {-150, 150, 125}, {150, 150, 125}};
    std::vector<cv::Point2d> image;
    for (const Point& p : face.pose) image.emplace_back(p.x, p.y);
    const cv::Matx33d camera(width, 0, width / 2.0, 0, width, height / 2.0, 0, 0, 1);
    cv::Mat rotation, translation;
    try {
        if (!cv::solvePnP(head, image, camera, cv::noArray(), rotation, translation, false, cv::SOLVEPNP_ITERATIVE))
            return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    cv::Matx33d r;
    cv::Rodrigues(rotation, r);
    // Rotation about the x axis: the face's front turning towards +y (down) is bowing.
    const double degrees = std::atan2(r(2, 1), r(2, 2)) * 180 / 3.14159265358979323846;
    if (!std::isfinite(degrees)) return std::nullopt;
    return degrees;
}

std::vector<Box> findFaces(const Picture& picture, Finder finder, const Models& models) {
    const Grey g = grey(picture);
    if (g.image.empty()) return {};
    std::vector<cv::Rect> rects;
    switch (finder) {
        case Finder::hog: rects = hogFaces(g.image); break;
        case Finder::haarFrontal: rects = cascadeFaces(g.image, models.frontalCascade, false); break;
        case Finder::haarProfile: rects = cascadeFaces(g.image, models.profileCascade, true); break;
    }
    std::vector<Box> out;
    for (const cv::Rect& r : rects) out.push_back(toBox(r, g.scale));
    return out;
}

std::vector<Face> detectFaces(const Picture& picture, const Models& models) {
    // Every model is checked before any work, so a missing one never reads as "no faces".
    const dlib::shape_predictor& landmarks = landmarkModel(models.landmarks);
    cascade(models.profileCascade);
    const Grey g = grey(picture);
    if (g.image.empty()) return {};

    std::vector<cv::Rect> rects = hogFaces(g.image);
    const std::size_t hogCount = rects.size();
    for (const cv::Rect& candidate : cascadeFaces(g.image, models.profileCascade, true)) {
        const Box c = toBox(candidate, 1);
        const bool known = std::any_of(rects.begin(), rects.end(), [&](const cv::Rect& r) { return overlap(toBox(r, 1), c) > 0.5; });
        if (!known) rects.push_back(candidate);
    }

    const dlib::cv_image<unsigned char> view(g.image);
    std::vector<Face> faces;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const cv::Rect& r = rects[i];
        Face face;
        face.box = toBox(r, g.scale);
        face.profile = i >= hogCount;
        const dlib::full_object_detection shape =
            landmarks(view, dlib::rectangle(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1));
        face.leftEye = eye(shape, 36, r);
        face.rightEye = eye(shape, 42, r);
        if (shape.num_parts() == 68)
            for (const unsigned long i : {30ul, 8ul, 36ul, 45ul, 48ul, 54ul})
                face.pose.push_back({shape.part(i).x() / g.scale, shape.part(i).y() / g.scale});
        faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace yelto::FaceDetector
