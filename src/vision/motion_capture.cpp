#include "vision/motion_capture.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "core/stable_sort.h"

namespace yelto {

double Vec3::length() const {
    const double l = std::sqrt(x * x + y * y + z * z);
    // Squares of components past about 1e154 overflow; hypot scales them first.
    return std::isinf(l) ? std::hypot(x, y, z) : l;
}

Vec3 Vec3::normalized() const {
    const double l = length();
    if (l > 1e-9) return {x / l, y / l, z / l};
    return {0, 1, 0};
}

namespace {

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 cross(const Vec3& u, const Vec3& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

}  // namespace

Vec3 Mat3::apply(const Vec3& v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Mat3 Mat3::operator*(const Mat3& b) const {
    Mat3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[3 * r + c] = m[3 * r] * b.m[c] + m[3 * r + 1] * b.m[3 + c] + m[3 * r + 2] * b.m[6 + c];
    return out;
}

Mat3 Mat3::transposed() const { return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}}; }

Mat3 Mat3::rotation(const Vec3& axis, double angle) {
    const double s = std::sin(angle), k = std::cos(angle), e = 1 - k;
    const double a = axis.x, b = axis.y, c = axis.z;
    return {{k + a * a * e, a * b * e - c * s, b * s + a * c * e, a * b * e + c * s, k + b * b * e, b * c * e - a * s,
             a * c * e - b * s, b * c * e + a * s, k + c * c * e}};
}

Mat3 Mat3::align(const Vec3& from, const Vec3& to) {
    const Vec3 u = from.normalized(), v = to.normalized();
    const double d = dot(u, v);
    if (d > 0.999999999) return identity();
    const Vec3 w = cross(u, v);
    const double l = w.length();
    const Vec3 axis = l > 1e-9 ? Vec3{w.x / l, w.y / l, w.z / l} : Vec3{0, 1, 0};
    const Vec3 h = std::fabs(u.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 p = cross(h, u).normalized();
    if (d < -0.999999999) return rotation(p, 3.141592653589793);
    return rotation(axis, std::atan2(l, d));
}

Vec3 Mat3::eulerZXY() const {
    double z, y;
    if (std::fabs(m[7]) < 0.999999) {
        z = std::atan2(-m[1], m[4]);
        y = std::atan2(-m[6], m[8]);
    } else {
        z = std::atan2(m[3], m[0]);
        y = 0;
    }
    const double x = std::asin(std::clamp(m[7], -1.0, 1.0));
    constexpr double kDegrees = 57.29577951308232;
    return {z * kDegrees, x * kDegrees, y * kDegrees};
}

JSONValue MocapReport::toJSON() const {
    JSONValue::Array names;
    for (const auto& j : joints) names.emplace_back(j);
    return JSONValue::object({{"frames", frames},
                              {"fps", fps},
                              {"joints", JSONValue(std::move(names))},
                              {"filled_gaps", filledGaps},
                              {"jitter_before", jitterBefore},
                              {"jitter_after", jitterAfter},
                              {"bvh", bvh}});
}

namespace MotionCapture {

const std::array<Joint, 17> skeleton = {{
    {"root", std::nullopt},
    {"spine", "root"},
    {"centerShoulder", "spine"},
    {"centerHead", "centerShoulder"},
    {"topHead", "centerHead"},
    {"leftShoulder", "centerShoulder"},
    {"leftElbow", "leftShoulder"},
    {"leftWrist", "leftElbow"},
    {"rightShoulder", "centerShoulder"},
    {"rightElbow", "rightShoulder"},
    {"rightWrist", "rightElbow"},
    {"leftHip", "root"},
    {"leftKnee", "leftHip"},
    {"leftAnkle", "leftKnee"},
    {"rightHip", "root"},
    {"rightKnee", "rightHip"},
    {"rightAnkle", "rightKnee"},
}};

std::vector<std::string_view> children(std::string_view joint) {
    std::vector<std::string_view> out;
    for (const Joint& j : skeleton)
        if (j.parent == joint) out.push_back(j.name);
    return out;
}

namespace {

std::optional<std::string_view> parentOf(std::string_view joint) {
    for (const Joint& j : skeleton)
        if (j.name == joint) return j.parent;
    return std::nullopt;
}

const Vec3* find(const MocapFrame& frame, std::string_view joint) {
    const auto it = frame.joints.find(joint);
    return it == frame.joints.end() ? nullptr : &it->second;
}

// One Euro filter over one coordinate; the derivative cutoff is 1 Hz.
void oneEuro(std::vector<double>& values, const std::vector<double>& times, double minCutoff, double beta) {
    if (values.empty()) return;
    double xHat = values[0], dxHat = 0;
    for (std::size_t k = 1; k < values.size(); ++k) {
        double dt = times[k] - times[k - 1];
        if (dt <= 0.0001) dt = 0.0001;
        const double alphaD = 1 / (0.15915494309189535 / dt + 1);
        const double dx = (values[k] - xHat) / dt;
        dxHat = alphaD * dx + (1 - alphaD) * dxHat;
        const double cutoff = minCutoff + beta * std::fabs(dxHat);
        const double alpha = 1 / ((1 / (cutoff * 6.283185307179586)) / dt + 1);
        xHat = alpha * values[k] + (1 - alpha) * xHat;
        values[k] = xHat;
    }
}

// |(a + c) − (b + b)|; where the sums overflow (positions near ±1e308), worked out in the wider
// range of long double, so a joint standing still there still gives 0.
double secondDifference(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double d = ((a + c) - (b + b)).length();
    if (std::isfinite(d)) return d;
    const auto axis = [](double p, double q, double r) {
        return static_cast<double>((static_cast<long double>(p) + r) - (static_cast<long double>(q) + q));
    };
    return Vec3{axis(a.x, b.x, c.x), axis(a.y, b.y, c.y), axis(a.z, b.z, c.z)}.length();
}

[[noreturn]] void badFrames(const std::string& detail) {
    throw YeltoError::usage("frames 형식이 올바르지 않습니다: " + detail);
}

double numberAt(const JSONValue::Object& object, const std::string& key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end()) badFrames(where + "에 " + Particle::attach(key, "가 없습니다."));
    if (!it->second.isNumber()) badFrames(where + "의 " + Particle::attach(key, "는 숫자여야 합니다."));
    return *it->second.numberValue();
}

}  // namespace

std::int64_t fillGaps(std::vector<MocapFrame>& frames, const std::vector<std::string>& joints) {
    std::int64_t counter = 0;
    std::vector<std::size_t> known;
    for (const std::string& joint : joints) {
        known.clear();
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (find(frames[i], joint)) known.push_back(i);
        if (known.empty()) continue;
        // next walks the known indices so each frame finds its neighbours in constant time.
        std::size_t next = 0;
        for (std::size_t j = 0; j < frames.size(); ++j) {
            if (next < known.size() && known[next] == j) {
                ++next;
                continue;
            }
            ++counter;
            Vec3 position;
            if (next == 0) {
                position = *find(frames[known.front()], joint);
            } else if (next == known.size()) {
                position = *find(frames[known.back()], joint);
            } else {
                const std::size_t p = known[next - 1], q = known[next];
                const Vec3 P = *find(frames[p], joint), Q = *find(frames[q], joint);
                const double s =
                    (frames[j].time - frames[p].time) / std::max(0.000000001, frames[q].time - frames[p].time);
                position = P + (Q - P) * s;
            }
            frames[j].joints.insert_or_assign(joint, position);
        }
    }
    return counter;
}

double jitter(const std::vector<MocapFrame>& frames, const std::vector<std::string>& joints) {
    const std::size_t n = frames.size();
    if (n <= 2) return 0;
    double sum = 0;
    std::int64_t count = 0;
    for (const std::string& joint : joints)
        for (std::size_t k = 2; k < n; ++k) {
            const Vec3 *a = find(frames[k - 2], joint), *b = find(frames[k - 1], joint), *c = find(frames[k], joint);
            if (!a || !b || !c) continue;
            sum += secondDifference(*a, *b, *c);
            ++count;
        }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

std::string bvh(const std::vector<MocapFrame>& frames, const std::vector<std::string>& joints, double fps,
                double scale) {
    const auto present = [&](std::string_view name) {
        return std::find(joints.begin(), joints.end(), name) != joints.end();
    };
    const MocapFrame& first = frames.front();
    std::map<std::string_view, Vec3> offsets;
    for (const Joint& j : skeleton) {
        if (!present(j.name)) continue;
        Vec3 offset;
        if (j.parent) {
            const Vec3 *self = find(first, j.name), *parent = find(first, *j.parent);
            if (self && parent) offset = (*self - *parent) * scale;
        }
        offsets[j.name] = offset;
    }
    const auto presentChildren = [&](std::string_view name) {
        std::vector<std::string_view> out;
        for (const std::string_view c : children(name))
            if (present(c)) out.push_back(c);
        return out;
    };
    const auto f4 = [](double v) { return Output::fixed(v, 4); };

    std::string out = "HIERARCHY\n";
    std::vector<std::string_view> order;
    const auto write = [&](const auto& self, std::string_view name, std::size_t depth) -> void {
        const std::string ind(2 * depth, ' ');
        const Vec3& offset = offsets[name];
        out += ind + (depth == 0 ? "ROOT " : "JOINT ") + std::string(name) + "\n";
        out += ind + "{\n";
        out += ind + "  OFFSET " + f4(offset.x) + " " + f4(offset.y) + " " + f4(offset.z) + "\n";
        out += ind + (depth == 0 ? "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                                 : "  CHANNELS 3 Zrotation Xrotation Yrotation\n");
        order.push_back(name);
        const auto kids = presentChildren(name);
        if (kids.empty()) {
            const double end = std::max(1.0, 0.3 * offset.length());
            out += ind + "  End Site\n" + ind + "  {\n" + ind + "    OFFSET 0.0000 " + f4(end) + " 0.0000\n" + ind +
                   "  }\n";
        } else {
            for (const std::string_view kid : kids) self(self, kid, depth + 1);
        }
        out += ind + "}\n";
    };
    write(write, "root", 0);

    out += "MOTION\nFrames: " + std::to_string(frames.size()) + "\nFrame Time: " +
           Output::fixed(1 / std::max(fps, 0.000001), 6) + "\n";

    // The first present child of each written joint, looked up once.
    std::vector<std::optional<std::string_view>> firstChild;
    std::vector<std::optional<std::size_t>> parentSlot;
    for (const std::string_view name : order) {
        const auto kids = presentChildren(name);
        firstChild.push_back(kids.empty() ? std::nullopt : std::optional(kids.front()));
        std::optional<std::size_t> slot;
        if (const auto parent = parentOf(name))
            for (std::size_t i = 0; i < order.size(); ++i)
                if (order[i] == *parent) slot = i;
        parentSlot.push_back(slot);
    }

    std::vector<Mat3> global(order.size());
    std::vector<bool> found(order.size());
    for (const MocapFrame& frame : frames) {
        std::fill(found.begin(), found.end(), false);
        std::string line;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::string_view name = order[i];
            const Mat3 P = parentSlot[i] && found[*parentSlot[i]] ? global[*parentSlot[i]] : Mat3::identity();
            Mat3 G = P;
            if (firstChild[i]) {
                const Vec3 *r0 = find(first, name), *r1 = find(first, *firstChild[i]);
                const Vec3 *c0 = find(frame, name), *c1 = find(frame, *firstChild[i]);
                if (r0 && r1 && c0 && c1) G = Mat3::align(P.apply(*r1 - *r0), *c1 - *c0) * P;
            }
            global[i] = G;
            found[i] = true;
            const Vec3 angles = (P.transposed() * G).eulerZXY();
            if (i == 0)
                if (const Vec3* root = find(frame, "root")) {
                    line += f4(scale * root->x) + " " + f4(scale * root->y) + " " + f4(scale * root->z) + " ";
                }
            line += f4(angles.x) + " " + f4(angles.y) + " " + f4(angles.z);
            if (i + 1 < order.size()) line += ' ';
        }
        out += line + "\n";
    }
    return out;
}

MocapReport process(std::vector<MocapFrame> frames, const MocapOptions& options) {
    stableSort(frames, [](const MocapFrame& a, const MocapFrame& b) { return a.time < b.time; });
    if (frames.size() < 2) throw YeltoError::usage("프레임이 2개 이상 필요합니다.");
    for (MocapFrame& frame : frames) {
        if (frame.joints.count("root")) continue;
        const Vec3 *left = find(frame, "leftHip"), *right = find(frame, "rightHip");
        if (left && right) frame.joints.emplace("root", (*left + *right) * 0.5);
    }
    std::vector<std::string> joints;
    for (const Joint& j : skeleton)
        if (std::any_of(frames.begin(), frames.end(), [&](const MocapFrame& f) { return f.joints.count(j.name) > 0; }))
            joints.emplace_back(j.name);
    if (joints.empty() || joints.front() != "root") throw YeltoError::usage("root 또는 양쪽 엉덩이 관절이 필요합니다.");

    MocapReport report;
    report.filledGaps = fillGaps(frames, joints);
    report.jitterBefore = jitter(frames, joints);

    const std::size_t n = frames.size();
    std::vector<double> times(n), values(n);
    for (std::size_t i = 0; i < n; ++i) times[i] = frames[i].time;
    for (const std::string& joint : joints)
        for (double Vec3::*axis : {&Vec3::x, &Vec3::y, &Vec3::z}) {
            for (std::size_t i = 0; i < n; ++i) values[i] = frames[i].joints.find(joint)->second.*axis;
            oneEuro(values, times, options.minCutoff, options.beta);
            for (std::size_t i = 0; i < n; ++i) frames[i].joints.find(joint)->second.*axis = values[i];
        }
    report.jitterAfter = jitter(frames, joints);

    const double rate =
        options.fps ? *options.fps
                    : static_cast<double>(n - 1) / std::max(times[n - 1] - times[0], 0.000001);
    report.frames = static_cast<std::int64_t>(n);
    report.fps = std::round(rate * 100) / 100;
    report.bvh = bvh(frames, joints, rate, options.scale);
    report.joints = std::move(joints);
    return report;
}

std::vector<MocapFrame> decodeFrames(const JSONValue& value) {
    const JSONValue::Array* items = value.arrayValue();
    if (!items) badFrames("프레임 배열이 필요합니다.");
    std::vector<MocapFrame> frames;
    frames.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        const std::string where = "frames[" + std::to_string(i) + "]";
        const JSONValue::Object* object = (*items)[i].objectValue();
        if (!object) badFrames(Particle::attach(where, "는 객체여야 합니다."));
        MocapFrame frame;
        frame.time = numberAt(*object, "time", where);
        const auto joints = object->find("joints");
        if (joints == object->end()) badFrames(where + "에 joints가 없습니다.");
        const JSONValue::Object* map = joints->second.objectValue();
        if (!map) badFrames(where + "의 joints는 객체여야 합니다.");
        for (const auto& [name, position] : *map) {
            const std::string at = where + ".joints." + name;
            const JSONValue::Object* xyz = position.objectValue();
            if (!xyz) badFrames(Particle::attach(at, "는 객체여야 합니다."));
            frame.joints.emplace(name, Vec3{numberAt(*xyz, "x", at), numberAt(*xyz, "y", at), numberAt(*xyz, "z", at)});
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace MotionCapture

}  // namespace yelto
