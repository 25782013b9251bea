#include "platform/photo/photo_engines.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "core/parallel.h"

namespace yelto::FaceDetector {
namespace {

// A missing or unreadable model; the entry points hand its message on as a failure.
struct ModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kMaxSide = 1600;
constexpr int kUpsampleBelow = 800;
// HOG's window: the smallest face it finds at the scale it looks at.
constexpr double kHOGWindow = 80;
// The largest picture HOG looks at when asked to reach small faces (about a second here).
constexpr double kMaxHOGPixels = 12e6;
// How a cascade looks at the picture: the longer side of the copy it scans (smaller pictures
// enlarged to it when `enlarge`), whether that copy is equalised, detectMultiScale's scale factor,
// neighbours and smallest window; then how its box maps onto the face as HOG boxes it: the face
// is `boxScale` of the box, `shiftAcross` of its width towards the side the face looks to (left
// on the copy, right on the mirror) and `shiftDown` of its height lower.
struct CascadeSettings {
    int side = 800;
    bool enlarge = false;
    bool equalise = true;
    double scaleFactor = 1.1;
    int minNeighbors = 3;
    int minSize = 20;
    double boxScale = 1;
    double shiftAcross = 0;
    double shiftDown = 0;
};
constexpr CascadeSettings kFrontal{};
// Chosen on dlib's 43 annotated example faces (a face found when IoU > 0.5): the profile cascade
// on a 625-px copy, not equalised, scale factor 1.1, 3 neighbours, windows from 50 px finds 30 of
// them, with no box off every face, on the example photos without annotations neither; the
// settings before (an 800-px cap, equalised, 20-px windows) found 16 and cost four times as much.
// Its box holds the back of the head too: the annotated face is 0.79 of it, 0.12 of its width
// forwards and 0.08 of its height lower (the means over the boxes that overlap a face).
constexpr CascadeSettings kProfile{625, true, false, 1.1, 3, 50, 0.79, 0.12, 0.08};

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

// How much HOG enlarges the (scaled) grey picture: twice below kUpsampleBelow; with a search for
// small faces, as far as the smallest face of the picture needs, within kMaxHOGPixels.
double hogFactor(const cv::Mat& image, double scale, const Search& search) {
    double factor = std::max(image.cols, image.rows) < kUpsampleBelow ? 2 : 1;
    if (search.smallestFace > 0 && !image.empty()) {
        const double wanted = kHOGWindow / (search.smallestFace * scale);
        const double room = std::sqrt(kMaxHOGPixels / (static_cast<double>(image.cols) * image.rows));
        factor = std::max(factor, std::min(wanted, room));
    }
    return factor;
}

// HOG's boxes in the image's own pixels, found on it enlarged by factor.
std::vector<cv::Rect> hogFaces(const cv::Mat& image, double factor) {
    cv::Mat input = image;
    if (factor != 1)
        cv::resize(image, input,
                   cv::Size(std::max(1, static_cast<int>(std::lround(image.cols * factor))),
                            std::max(1, static_cast<int>(std::lround(image.rows * factor)))),
                   0, 0, cv::INTER_LINEAR);
    const dlib::cv_image<unsigned char> view(input);
    std::vector<cv::Rect> out;
    for (const dlib::rectangle& r : hogDetector()(view)) {
        out.emplace_back(static_cast<int>(r.left() / factor), static_cast<int>(r.top() / factor),
                         static_cast<int>(r.width() / factor), static_cast<int>(r.height() / factor));
    }
    return out;
}

// The copy a cascade scans, and its scale (copy / picture).
struct CascadeInput {
    cv::Mat image;
    double scale = 1;
};

CascadeInput cascadeInput(const cv::Mat& full, const CascadeSettings& settings) {
    CascadeInput in;
    const int longer = std::max(full.cols, full.rows);
    if (longer > settings.side || (settings.enlarge && longer < settings.side)) in.scale = static_cast<double>(settings.side) / longer;
    cv::Mat image = full;
    if (in.scale != 1)
        cv::resize(full, image,
                   cv::Size(std::max(1, static_cast<int>(full.cols * in.scale + 0.5)),
                            std::max(1, static_cast<int>(full.rows * in.scale + 0.5))),
                   0, 0, in.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    if (settings.equalise) cv::equalizeHist(image, in.image);
    else in.image = image;
    return in;
}

// The cascade's boxes on the copy, or on its mirror (then flipped back), in the copy's pixels.
std::vector<cv::Rect> cascadeScan(const CascadeInput& in, const std::string& path, const CascadeSettings& settings,
                                  bool mirrored) {
    cv::CascadeClassifier& classifier = cascade(path);
    std::vector<cv::Rect> found;
    const cv::Size smallest(settings.minSize, settings.minSize);
    if (!mirrored) {
        classifier.detectMultiScale(in.image, found, settings.scaleFactor, settings.minNeighbors, 0, smallest);
        return found;
    }
    cv::Mat flipped;
    cv::flip(in.image, flipped, 1);
    classifier.detectMultiScale(flipped, found, settings.scaleFactor, settings.minNeighbors, 0, smallest);
    for (cv::Rect& r : found) r.x = in.image.cols - r.x - r.width;
    return found;
}

// The boxes of the copy and of its mirror in the picture's pixels, mapped onto the face.
std::vector<cv::Rect> cascadeBoxes(const CascadeInput& in, const CascadeSettings& settings,
                                   const std::vector<cv::Rect>& direct, const std::vector<cv::Rect>& mirrored) {
    std::vector<cv::Rect> out;
    const bool mapped = settings.boxScale != 1 || settings.shiftAcross != 0 || settings.shiftDown != 0;
    for (const auto* boxes : {&direct, &mirrored}) {
        const double forwards = boxes == &direct ? -settings.shiftAcross : settings.shiftAcross;
        for (const cv::Rect& r : *boxes) {
            if (!mapped) {
                out.push_back(in.scale == 1 ? r
                                            : cv::Rect(static_cast<int>(r.x / in.scale), static_cast<int>(r.y / in.scale),
                                                       static_cast<int>(r.width / in.scale),
                                                       static_cast<int>(r.height / in.scale)));
                continue;
            }
            const double width = r.width * settings.boxScale, height = r.height * settings.boxScale;
            const double cx = r.x + r.width / 2.0 + forwards * r.width, cy = r.y + r.height / 2.0 + settings.shiftDown * r.height;
            out.emplace_back(static_cast<int>(std::lround((cx - width / 2) / in.scale)),
                             static_cast<int>(std::lround((cy - height / 2) / in.scale)),
                             std::max(1, static_cast<int>(std::lround(width / in.scale))),
                             std::max(1, static_cast<int>(std::lround(height / in.scale))));
        }
    }
    // The cascade scans its strips on OpenCV's threads and hands its boxes back in the order they
    // finished; reading order makes the faces, and which of two overlapping ones is kept, the
    // same on every run.
    std::sort(out.begin(), out.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
    });
    return out;
}

// Threads that take the independent finders of a picture (HOG, the cascade on the copy and on its
// mirror) off the caller, each keeping its own detectors. The caller runs whatever no helper has
// started, so when every helper is busy (a pool of callers) the tasks only run in turn.
class Helpers {
public:
    static Helpers& shared() {
        static Helpers* helpers = new Helpers;  // never destroyed: its threads live as long as the process
        return *helpers;
    }

    // Runs every task once and rethrows the first failure, in task order.
    void run(std::vector<std::function<void()>>& tasks) {
        auto batch = std::make_shared<Batch>(tasks);
        if (threads_ > 0 && tasks.size() > 1) {
            const std::lock_guard lock(mutex_);
            for (std::size_t i = 1; i < tasks.size(); ++i) queue_.push_back(batch);
        }
        wake_.notify_all();
        batch->work();
        std::unique_lock lock(batch->mutex);
        batch->done.wait(lock, [&] { return batch->finished == batch->size; });
        for (const std::exception_ptr& error : batch->errors)
            if (error) std::rethrow_exception(error);
    }

private:
    struct Batch {
        explicit Batch(std::vector<std::function<void()>>& t) : tasks(t), size(t.size()), errors(t.size()) {}
        // Touched only while a task is unfinished: the caller waits for them all.
        std::vector<std::function<void()>>& tasks;
        const std::size_t size;
        std::vector<std::exception_ptr> errors;
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable done;
        std::size_t finished = 0;

        void work() {
            for (std::size_t i; (i = next.fetch_add(1)) < size;) {
                try {
                    tasks[i]();
                } catch (...) {
                    errors[i] = std::current_exception();
                }
                const std::lock_guard lock(mutex);
                if (++finished == size) done.notify_all();
            }
        }
    };

    Helpers() : threads_(static_cast<unsigned>(std::min<std::size_t>(7, usableCores() - 1))) {
        for (unsigned i = 0; i < threads_; ++i) std::thread([this] { loop(); }).detach();
    }

    void loop() {
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            batch->work();
        }
    }

    const unsigned threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Batch>> queue_;
};

// HOG's boxes and the profile cascade's, found side by side.
struct Found {
    std::vector<cv::Rect> hog;
    std::vector<cv::Rect> profile;
};

Found findAll(const cv::Mat& image, const std::string& profilePath, bool hog, double hogFactor = 1) {
    Found found;
    const CascadeInput in = cascadeInput(image, kProfile);
    std::vector<cv::Rect> direct, mirrored;
    std::vector<std::function<void()>> tasks;
    tasks.emplace_back([&] { direct = cascadeScan(in, profilePath, kProfile, false); });
    tasks.emplace_back([&] { mirrored = cascadeScan(in, profilePath, kProfile, true); });
    if (hog) tasks.emplace_back([&] { found.hog = hogFaces(image, hogFactor); });
    Helpers::shared().run(tasks);
    found.profile = cascadeBoxes(in, kProfile, direct, mirrored);
    return found;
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
        case Finder::hog: rects = hogFaces(g.image, hogFactor(g.image, g.scale, {})); break;
        case Finder::haarFrontal: {
            const CascadeInput in = cascadeInput(g.image, kFrontal);
            rects = cascadeBoxes(in, kFrontal, cascadeScan(in, models.frontalCascade, kFrontal, false), {});
            break;
        }
        case Finder::haarProfile: rects = findAll(g.image, models.profileCascade, false).profile; break;
    }
    std::vector<Box> out;
    for (const cv::Rect& r : rects) out.push_back(toBox(r, g.scale));
    return out;
}

std::vector<Face> detectFaces(const Picture& picture, const Models& models, const Search& search) {
    // Every model is checked before any work, so a missing one never reads as "no faces".
    const dlib::shape_predictor& landmarks = landmarkModel(models.landmarks);
    cascade(models.profileCascade);
    const Grey g = grey(picture);
    if (g.image.empty()) return {};

    Found found = findAll(g.image, models.profileCascade, true, hogFactor(g.image, g.scale, search));
    std::vector<cv::Rect> rects = std::move(found.hog);
    const std::size_t hogCount = rects.size();
    for (const cv::Rect& candidate : found.profile) {
        const Box c = toBox(candidate, 1);
        const bool known = std::any_of(rects.begin(), rects.end(), [&](const cv::Rect& r) {
            return overlap(toBox(r, 1), c) > 0.5 || containment(toBox(r, 1), c) > 0.5;
        });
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
        if (shape.num_parts() == 68) {
            for (const unsigned long i : {30ul, 8ul, 36ul, 45ul, 48ul, 54ul})
                face.pose.push_back({shape.part(i).x() / g.scale, shape.part(i).y() / g.scale});
            double x0 = shape.part(0).x(), x1 = x0, y0 = shape.part(0).y(), y1 = y0;
            for (unsigned long i = 1; i < 68; ++i) {
                x0 = std::min<double>(x0, shape.part(i).x()), x1 = std::max<double>(x1, shape.part(i).x());
                y0 = std::min<double>(y0, shape.part(i).y()), y1 = std::max<double>(y1, shape.part(i).y());
            }
            face.extent = {x0 / g.scale, y0 / g.scale, (x1 - x0) / g.scale, (y1 - y0) / g.scale};
        }
        faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace yelto::FaceDetector
