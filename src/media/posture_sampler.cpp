#include "media/posture_sampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace yelto::PostureSampler {

Timing Timing::system() {
    return {[] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            },
            [](double seconds) {
                if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            }};
}

std::optional<double> openness(const std::vector<FaceDetector::Point>& points) {
    if (points.size() < 4) return std::nullopt;
    const auto [minX, maxX] = std::minmax_element(points.begin(), points.end(),
                                                  [](const auto& a, const auto& b) { return a.x < b.x; });
    const auto [minY, maxY] = std::minmax_element(points.begin(), points.end(),
                                                  [](const auto& a, const auto& b) { return a.y < b.y; });
    if (!(maxX->x > minX->x)) return std::nullopt;
    return std::min((maxY->y - minY->y) / (maxX->x - minX->x) / 0.35, 1.0);
}

namespace {

// The middle of an eye outline in the picture's pixels.
std::optional<FaceDetector::Point> centre(const std::vector<FaceDetector::Point>& eye, const FaceDetector::Box& box) {
    if (eye.empty()) return std::nullopt;
    FaceDetector::Point sum;
    for (const FaceDetector::Point& p : eye) {
        sum.x += box.x + p.x * box.width;
        sum.y += box.y + p.y * box.height;
    }
    return FaceDetector::Point{sum.x / eye.size(), sum.y / eye.size()};
}

}  // namespace

PostureSample sample(const Picture& picture, double time) {
    PostureSample out;
    out.time = time;
    out.present = false;
    if (picture.empty()) return out;
    const std::vector<FaceDetector::Face> faces = FaceDetector::detect(picture);
    if (faces.empty()) return out;
    const FaceDetector::Face* chosen = &faces.front();
    for (const FaceDetector::Face& face : faces)
        if (face.box.width > chosen->box.width) chosen = &face;
    const FaceDetector::Box& box = chosen->box;
    out.present = true;
    out.faceWidth = box.width / picture.width;
    out.faceY = (box.y + box.height / 2) / picture.height;
    const auto left = centre(chosen->leftEye, box);
    const auto right = centre(chosen->rightEye, box);
    if (left && right) out.roll = std::atan2(right->y - left->y, right->x - left->x) * 180 / std::numbers::pi;
    out.pitch = FaceDetector::pitch(*chosen, picture.width, picture.height);
    if (const auto l = openness(chosen->leftEye))
        if (const auto r = openness(chosen->rightEye)) out.eyeOpen = (*l + *r) * 0.5;
    return out;
}

std::vector<PostureSample> record(const FrameSource& camera, double seconds, double interval, const Timing& timing) {
    std::vector<PostureSample> samples;
    const double start = timing.now();
    while (timing.now() - start < seconds) {
        if (const std::shared_ptr<const Picture> frame = camera.latest())
            samples.push_back(sample(*frame, timing.now() - start));
        timing.sleep(interval);
    }
    return samples;
}

}  // namespace yelto::PostureSampler
