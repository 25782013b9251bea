#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ocr/picture.h"
#include "platform/camera_source.h"
#include "platform/face_detector.h"
#include "vision/posture_coach.h"

namespace yelto {

// Turns camera frames into posture samples with the one face detector. No frame is kept.
namespace PostureSampler {

// Seconds on a clock that never goes back, and a pause of so many seconds.
struct Timing {
    std::function<double()> now;
    std::function<void(double)> sleep;
    // The steady clock and a real sleep.
    static Timing system();
};

// The openness of one eye outline: its height over its width, divided by 0.35, at most 1;
// absent for fewer than 4 points or no width.
std::optional<double> openness(const std::vector<FaceDetector::Point>& points);

// One frame measured at time: the widest face (the first on a tie) as its width and the height
// of its centre from the top, both in parts of the picture; roll, the eye line's angle in degrees
// (positive when the eye on the picture's right is lower); pitch from the head's pose, positive
// bowing; eyeOpen, the mean openness of the two eyes (each left absent when the landmarks do not
// give it). Without a face, present is false and
// nothing else is filled. shoulderTilt is never filled: no body model is at hand. Throws the
// detector's YeltoError for a missing model.
PostureSample sample(const Picture& picture, double time);

// Samples the camera's newest frame every interval seconds while less than seconds have passed
// since the start, skipping cycles before the first frame; the same frame may be measured twice.
std::vector<PostureSample> record(const FrameSource& camera, double seconds, double interval, const Timing& timing);

}  // namespace PostureSampler

}  // namespace yelto
