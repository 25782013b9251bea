#pragma once

// The one face detector of the photo, camera and redaction tools: dlib's HOG frontal detector
// plus OpenCV's Haar profile cascade on the picture and its mirror, with dlib's 68-point
// landmarks for the eye outlines. dlib and OpenCV stay inside the photo module
// (platform/photo_module.h), which `yelto` loads on the first call.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ocr/picture.h"

namespace yelto::FaceDetector {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A face rectangle in the picture's pixels, top-left origin.
using Box = PixelBox;

struct Face {
    Box box;
    bool profile = false;  // found by the profile cascade only
    // The six outline points of the eye on the picture's left (landmarks 36-41) and on its right
    // (42-47), each normalised to the face box: (x - box.x) / box.width, (y - box.y) / box.height.
    // An open eye reads about 0.35 high for its width, a closed one below 0.12.
    std::vector<Point> leftEye;
    std::vector<Point> rightEye;
    // Six landmarks in the picture's pixels for the head's pose: nose tip (30), chin (8), the
    // outer corners of the eyes (36, 45) and the corners of the mouth (48, 54); empty when the
    // landmarks are incomplete.
    std::vector<Point> pose;
    // The box around all 68 landmarks in the picture's pixels (jaw, brows, eyes, nose, mouth);
    // empty when the landmarks are incomplete. A tilted or bowed head spreads it beyond `box`.
    Box extent;
};

// Where the models come from (Debian's packages by default).
struct Models {
    std::string landmarks = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";  // libdlib-data
    std::string profileCascade = "/usr/share/opencv4/haarcascades/haarcascade_profileface.xml";  // opencv-data
    std::string frontalCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
};

// Intersection over union of two boxes; 0 when either is empty.
inline double overlap(const Box& a, const Box& b) {
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return 0;
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return 0;
    const double inter = w * h;
    return inter / (a.width * a.height + b.width * b.height - inter);
}

// The share of the smaller box that lies inside the other; 0 when either is empty. Two finders'
// boxes of one head overlap this way (one inside the other) with a small IoU.
inline double containment(const Box& a, const Box& b) {
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return 0;
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return 0;
    return w * h / std::min(a.width * a.height, b.width * b.height);
}

// The faces of the picture: HOG faces first (in dlib's order, most confident first), then each
// profile face (in reading order: top, then left) that overlaps none already kept by an IoU
// above 0.5 nor lies more than half inside one (one face per person), each with its eye outlines. The picture is scaled so its longer side is at most
// 1,600 px, and HOG looks at it
// upsampled once when that side is below 800; the profile cascade looks at a copy 625 px long
// (the frontal one, for measurements, at most 800), and its boxes are mapped onto the face as
// HOG frames it.
// Thread-safe; the models load once per thread.
// Throws YeltoError::failed naming the file and its package when a model or cascade is missing,
// and naming the module when the photo module cannot be loaded.
std::vector<Face> detect(const Picture& picture, const Models& models = {});

// Whether the picture shows eyes where the face's landmarks put them. The landmark model places
// its 68 points on any box it is given, so a box HOG or the cascade took for a face (a chessboard's
// corner, a fish, a badge) has eye outlines too; but there the eye is an even patch, while a real
// eye (iris, white, lashes) spreads its grey levels: one eye's patch at least kEyeContrast levels
// in standard deviation, its centre in the box's upper two thirds, the left one left of the right.
// False without both outlines.
// A box over printed text (a receipt's TOTAL rows) has contrast where the eyes would be, so a box
// whose middle is mostly even paper with dark ink in it has no eyes either.
inline constexpr double kEyeContrast = 7;
bool hasEyes(const Picture& picture, const Face& face);

// The rectangle that hides the whole face, in the picture's pixels: the detector's box, which runs
// from the brows to the lips, joined with the landmarks' extent (a tilted or bowed head reaches
// beyond it), then grown by 0.2 of its width on each side, 0.45 of its height above (forehead
// and hair line) and 0.3 below (chin).
Box coverBox(const Face& face);

// How far HOG looks beyond the usual scaling: faces down to `smallestFace` pixels of the picture
// itself, whatever its size (0: the usual scaling, which misses faces under 80 px in pictures of
// 800 px and more). HOG then looks at the picture enlarged as far as that needs, up to 12
// megapixels, so in the largest pictures the smallest face found is somewhat larger.
struct Search {
    double smallestFace = 0;
};
// The redaction tools' reach: the 40 px that pictures under 800 px get.
inline constexpr Search kEveryFace{40};

std::vector<Face> detect(const Picture& picture, const Search& search, const Models& models = {});

// The head's pitch in degrees, positive bowing, from the pose landmarks of a face found in a
// picture of that size: solvePnP of them on a generic head seen by a camera whose focal length is
// the picture's width. Absent without six pose points or when the fit fails.
std::optional<double> pitch(const Face& face, int width, int height);

// One finder alone, same scaling, boxes in the picture's pixels (for measurements).
enum class Finder { hog, haarFrontal, haarProfile };
std::vector<Box> find(const Picture& picture, Finder finder, const Models& models = {});

}  // namespace yelto::FaceDetector
