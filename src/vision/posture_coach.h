#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace yelto {

// One camera measurement of the person at the screen.
struct PostureSample {
    double time = 0;
    bool present = true;
    std::optional<double> faceWidth;
    std::optional<double> faceY;
    std::optional<double> pitch;
    std::optional<double> roll;
    std::optional<double> eyeOpen;
    std::optional<double> shoulderTilt;

    JSONValue toJSON() const;
    // "time" required; "present" absent or null is true; null measurements are absent. A usage
    // error for another shape.
    static PostureSample fromJSON(const JSONValue& value, std::size_t index = 0);
    friend bool operator==(const PostureSample&, const PostureSample&) = default;
};

struct CoachOptions {
    std::int64_t calibrationSamples = 10;
    double tooCloseRatio = 1.3;
    double slouchDrop = 0.08;
    double headDown = 20;
    double tilt = 15;
    double hold = 60;
    double cooldown = 600;
    double screenMinutes = 20;
    double breakSeconds = 20;
    double minBlinks = 10;
    friend bool operator==(const CoachOptions&, const CoachOptions&) = default;
};

struct CoachAlert {
    std::string kind;
    std::string message;
    double time = 0;

    JSONValue toJSON() const;
    friend bool operator==(const CoachAlert&, const CoachAlert&) = default;
};

struct CoachStatus {
    bool calibrated = false;
    double screenMinutes = 0;
    std::optional<double> blinksPerMinute;
    std::vector<CoachAlert> alerts;

    JSONValue toJSON() const;
    friend bool operator==(const CoachStatus&, const CoachStatus&) = default;
};

// Posture and eye-strain alerts from a time-ordered stream of samples; a plain value.
class PostureCoach {
public:
    explicit PostureCoach(CoachOptions options = {}) : options_(options) {}

    // Feeds one sample; the alerts it raises, in kind order.
    std::vector<CoachAlert> add(const PostureSample& sample);
    CoachStatus status(double now, std::vector<CoachAlert> alerts) const;

    // The whole-number part toward zero as a decimal integer without grouping.
    static std::string wholeNumber(double value);

private:
    void held(const std::string& kind, double t, std::vector<CoachAlert>& out);
    bool cooling(const std::string& kind, double t, double period) const;

    CoachOptions options_;
    std::optional<std::pair<double, double>> base_;
    std::vector<PostureSample> calib_;
    std::map<std::string, double> since_;
    std::map<std::string, double> lastAlert_;
    std::optional<double> screenStart_;
    std::optional<double> awaySince_;
    std::vector<double> blinkTimes_;
    bool eyeWasOpen_ = true;
    std::optional<double> firstEyeTime_;
};

}  // namespace yelto
