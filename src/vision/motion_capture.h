#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

struct Vec3 {
    double x = 0, y = 0, z = 0;

    Vec3() = default;
    Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    // Finite for every finite vector whose length fits a double.
    double length() const;
    // Divided by its length, or (0, 1, 0) when the length is not above 1e-9.
    Vec3 normalized() const;

    friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct MocapFrame {
    double time = 0;
    std::map<std::string, Vec3, std::less<>> joints;

    friend bool operator==(const MocapFrame&, const MocapFrame&) = default;
};

struct MocapOptions {
    double minCutoff = 1.2;
    double beta = 0.3;
    std::optional<double> fps;
    double scale = 100.0;
};

struct MocapReport {
    std::int64_t frames = 0;
    double fps = 0;
    std::vector<std::string> joints;
    std::int64_t filledGaps = 0;
    double jitterBefore = 0;
    double jitterAfter = 0;
    std::string bvh;

    JSONValue toJSON() const;
};

// A row-major 3×3 rotation: m[3·r + c] is row r, column c.
struct Mat3 {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Mat3 identity() { return {}; }
    Vec3 apply(const Vec3& v) const;
    Mat3 operator*(const Mat3& b) const;
    Mat3 transposed() const;
    // The right-handed rotation by angle radians about the unit axis.
    static Mat3 rotation(const Vec3& axis, double angle);
    // The rotation that turns direction u onto direction v.
    static Mat3 align(const Vec3& u, const Vec3& v);
    // (z, x, y) in degrees with this = Rz(z)·Rx(x)·Ry(y).
    Vec3 eulerZXY() const;

    friend bool operator==(const Mat3&, const Mat3&) = default;
};

namespace MotionCapture {

struct Joint {
    std::string_view name;
    std::optional<std::string_view> parent;
};

// The skeleton in hierarchy order, which is also the order of children and channels.
extern const std::array<Joint, 17> skeleton;

std::vector<std::string_view> children(std::string_view joint);

// Sorts, derives root from the hips, fills gaps, smooths and writes the BVH text.
// Fails with a usage error for fewer than two frames or no root at all.
MocapReport process(std::vector<MocapFrame> frames, const MocapOptions& options = {});

// Fills every missing sample of the given joints, interpolating in time; returns the count.
std::int64_t fillGaps(std::vector<MocapFrame>& frames, const std::vector<std::string>& joints);

// Mean length of the second difference over consecutive triples holding the joint.
double jitter(const std::vector<MocapFrame>& frames, const std::vector<std::string>& joints);

// The BVH text of time-ordered frames that hold every present joint; never fails.
std::string bvh(const std::vector<MocapFrame>& frames, const std::vector<std::string>& joints, double fps,
                double scale);

// The JSON coding of frames: [{"time": n, "joints": {name: {"x","y","z"}}}], all keys required.
std::vector<MocapFrame> decodeFrames(const JSONValue& value);

}  // namespace MotionCapture

}  // namespace yelto
