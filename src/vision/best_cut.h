#pragma once

// BestCut: the best-shot selection over measured photos.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

// One detected face of a photo.
struct FaceInfo {
    double quality = 0;             // capture quality, 0 to 1
    std::optional<bool> eyesOpen;   // absent when not measured
    std::optional<bool> smiling;

    friend bool operator==(const FaceInfo&, const FaceInfo&) = default;
};

// The measurements of one photo.
struct ShotInfo {
    std::string id;
    std::optional<std::string> path;
    std::optional<std::string> date;  // RFC 3339
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<double> aesthetics;  // -1 to 1
    bool isUtility = false;            // screenshot, document
    std::optional<double> sharpness;   // 0 to 1
    std::optional<double> exposure;    // 0 to 1, 0.5 ideal
    std::vector<FaceInfo> faces;
    std::optional<std::vector<float>> vector;  // L2-normalised feature vector

    friend bool operator==(const ShotInfo&, const ShotInfo&) = default;
};

struct BestCutReport {
    enum class Kind { Duplicate, Worse, Bad };
    struct Rejection {
        std::string id;
        std::string reason;
        Kind kind = Kind::Bad;
        friend bool operator==(const Rejection&, const Rejection&) = default;
    };
    struct Group {
        std::vector<std::string> ids;
        std::string best;
        std::vector<Rejection> others;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Stats {
        std::int64_t total = 0;
        std::int64_t kept = 0;
        std::int64_t rejected = 0;
        std::int64_t groups = 0;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    std::vector<Group> groups;
    std::vector<std::string> keep;
    std::vector<Rejection> reject;
    Stats stats;

    // {"groups":[{"ids","best","others"}],"keep","reject":[{"id","reason","kind"}],"stats"}.
    JSONValue toJSON() const;
    friend bool operator==(const BestCutReport&, const BestCutReport&) = default;
};

std::string_view kindName(BestCutReport::Kind kind);

namespace BestCut {

// The quality score of one photo, 0 to 100.
double score(const ShotInfo& shot);

// Groups bursts and near-duplicates, keeps the best of each group and good single photos, and
// rejects the rest with a reason. Throws a usage YeltoError for an empty list, a bad argument, an
// empty or repeated id or a date that is not RFC 3339.
BestCutReport pick(std::span<const ShotInfo> shots, double burstSeconds, double similarity, bool skipUtility);

// Photo records from a JSON array; snake_case keys match the field names (is_utility, eyes_open).
// Throws a usage YeltoError with the photo-list message when the value is not such an array.
std::vector<ShotInfo> decodeShots(const JSONValue& value);

// The dot product of two vectors of one length in a fixed summation order (eight partial sums by
// index mod 8, added pairwise), so the same inputs give the same bits on every machine.
float dot(std::span<const float> a, std::span<const float> b);

}  // namespace BestCut

}  // namespace yelto
