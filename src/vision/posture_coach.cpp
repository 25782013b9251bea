#include "vision/posture_coach.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"

namespace yelto {

namespace {

const std::map<std::string, std::string>& messages() {
    static const std::map<std::string, std::string> table = {
        {"too_close", "화면에 너무 가깝습니다. 팔 길이만큼 떨어져 앉으세요."},
        {"slouch", "자세가 내려앉았습니다. 허리를 펴고 앉으세요."},
        {"forward_head", "거북목 자세입니다. 턱을 당기고 등을 펴세요."},
        {"head_down", "고개를 너무 숙였습니다. 화면을 눈높이로 올리세요."},
        {"head_tilt", "고개가 한쪽으로 기울었습니다."},
        {"shoulder_tilt", "어깨가 한쪽으로 기울었습니다. 양쪽 어깨를 맞추세요."},
    };
    return table;
}

void optionalMeasure(JSONValue& object, const char* key, const std::optional<double>& value) {
    if (value) (*object.objectValue())[key] = *value;
}

}  // namespace

JSONValue PostureSample::toJSON() const {
    JSONValue out = JSONValue::object({{"time", time}, {"present", present}});
    optionalMeasure(out, "faceWidth", faceWidth);
    optionalMeasure(out, "faceY", faceY);
    optionalMeasure(out, "pitch", pitch);
    optionalMeasure(out, "roll", roll);
    optionalMeasure(out, "eyeOpen", eyeOpen);
    optionalMeasure(out, "shoulderTilt", shoulderTilt);
    return out;
}

PostureSample PostureSample::fromJSON(const JSONValue& value, std::size_t index) {
    const std::string where = "samples[" + std::to_string(index) + "]";
    const auto bad = [&](const std::string& detail) {
        return YeltoError::usage("samples 형식이 올바르지 않습니다: " + where + detail);
    };
    const JSONValue::Object* object = value.objectValue();
    if (!object) throw bad("는 객체여야 합니다.");
    const auto member = [&](const char* key) -> const JSONValue* {
        const auto it = object->find(key);
        return it == object->end() || it->second.isNull() ? nullptr : &it->second;
    };
    const auto number = [&](const char* key) -> std::optional<double> {
        const JSONValue* v = member(key);
        if (!v) return std::nullopt;
        if (!v->isNumber()) throw bad("의 " + Particle::attach(key, "는 숫자여야 합니다."));
        return *v->numberValue();
    };
    PostureSample sample;
    const auto time = number("time");
    if (!time) throw bad("에 time이 없습니다.");
    sample.time = *time;
    if (const JSONValue* present = member("present")) {
        if (!present->isBool()) throw bad("의 present는 true 또는 false여야 합니다.");
        sample.present = *present->boolValue();
    }
    sample.faceWidth = number("faceWidth");
    sample.faceY = number("faceY");
    sample.pitch = number("pitch");
    sample.roll = number("roll");
    sample.eyeOpen = number("eyeOpen");
    sample.shoulderTilt = number("shoulderTilt");
    return sample;
}

JSONValue CoachAlert::toJSON() const {
    return JSONValue::object({{"kind", kind}, {"message", message}, {"time", time}});
}

JSONValue CoachStatus::toJSON() const {
    JSONValue::Array list;
    for (const auto& a : alerts) list.push_back(a.toJSON());
    JSONValue out = JSONValue::object(
        {{"calibrated", calibrated}, {"screen_minutes", screenMinutes}, {"alerts", JSONValue(std::move(list))}});
    if (blinksPerMinute) (*out.objectValue())["blinks_per_minute"] = *blinksPerMinute;
    return out;
}

std::string PostureCoach::wholeNumber(double value) {
    const double t = std::trunc(value);
    if (t >= -9.2e18 && t <= 9.2e18) return std::to_string(static_cast<std::int64_t>(t));
    // Beyond 64 bits (only with extreme times) the exact integer value of the double.
    return Output::fixed(t, 0);
}

bool PostureCoach::cooling(const std::string& kind, double t, double period) const {
    const auto it = lastAlert_.find(kind);
    return it != lastAlert_.end() && t - it->second < period;
}

void PostureCoach::held(const std::string& kind, double t, std::vector<CoachAlert>& out) {
    const double start = since_.try_emplace(kind, t).first->second;
    if (t - start >= options_.hold && !cooling(kind, t, options_.cooldown)) {
        lastAlert_[kind] = t;
        out.push_back({kind, messages().at(kind), t});
    }
}

std::vector<CoachAlert> PostureCoach::add(const PostureSample& s) {
    std::vector<CoachAlert> out;
    const double t = s.time;
    if (!s.present) {
        if (!awaySince_) awaySince_ = t;
        if (t - *awaySince_ >= options_.breakSeconds) screenStart_.reset();
        since_.clear();
        return out;
    }
    awaySince_.reset();
    if (!screenStart_) screenStart_ = t;

    bool judged = true;
    if (!base_) {
        if (s.faceWidth && s.faceY) calib_.push_back(s);
        if (calib_.empty() || static_cast<std::int64_t>(calib_.size()) < options_.calibrationSamples) {
            judged = false;
        } else {
            std::vector<double> widths, ys;
            for (const auto& c : calib_) {
                widths.push_back(*c.faceWidth);
                ys.push_back(*c.faceY);
            }
            std::sort(widths.begin(), widths.end());
            std::sort(ys.begin(), ys.end());
            base_ = {widths[widths.size() / 2], ys[ys.size() / 2]};
            calib_.clear();
        }
    }
    if (judged) {
        const auto [baseWidth, baseY] = *base_;
        if (s.faceWidth) {
            if (*s.faceWidth >= baseWidth * options_.tooCloseRatio)
                held("too_close", t, out);
            else
                since_.erase("too_close");
        }
        if (s.faceY) {
            if (*s.faceY - baseY >= options_.slouchDrop) {
                held(s.faceWidth.value_or(0) >= baseWidth * 1.12 ? "forward_head" : "slouch", t, out);
            } else {
                since_.erase("slouch");
                since_.erase("forward_head");
            }
        }
    }
    if (s.pitch) {
        if (*s.pitch >= options_.headDown)
            held("head_down", t, out);
        else
            since_.erase("head_down");
    }
    if (s.roll) {
        if (std::fabs(*s.roll) >= options_.tilt)
            held("head_tilt", t, out);
        else
            since_.erase("head_tilt");
    }
    if (s.shoulderTilt) {
        if (std::fabs(*s.shoulderTilt) >= 8)
            held("shoulder_tilt", t, out);
        else
            since_.erase("shoulder_tilt");
    }
    if (s.eyeOpen) {
        if (!firstEyeTime_) firstEyeTime_ = t;
        const bool open = *s.eyeOpen >= 0.35;
        if (eyeWasOpen_ && !open) blinkTimes_.push_back(t);
        eyeWasOpen_ = open;
        std::erase_if(blinkTimes_, [&](double b) { return t - b > 60; });
        if (t - *firstEyeTime_ >= 60 && static_cast<double>(blinkTimes_.size()) < options_.minBlinks &&
            !cooling("low_blink", t, options_.cooldown)) {
            lastAlert_["low_blink"] = t;
            out.push_back({"low_blink",
                           "눈을 거의 깜빡이지 않았습니다(분당 " + std::to_string(blinkTimes_.size()) +
                               "회). 몇 번 천천히 깜빡이세요.",
                           t});
        }
    }
    const double period = options_.screenMinutes * 60;
    if (t - *screenStart_ >= period && !cooling("break", t, period)) {
        lastAlert_["break"] = t;
        out.push_back({"break", wholeNumber(options_.screenMinutes) + "분 동안 쉬지 않았습니다. 20초 동안 6미터 밖을 보세요.", t});
    }
    return out;
}

CoachStatus PostureCoach::status(double now, std::vector<CoachAlert> alerts) const {
    CoachStatus out;
    out.calibrated = base_.has_value();
    if (screenStart_) {
        out.screenMinutes = (now - *screenStart_) / 60;
        // Times near ±1e308 overflow the difference; in minutes first it stays finite.
        if (!std::isfinite(out.screenMinutes)) out.screenMinutes = now / 60 - *screenStart_ / 60;
    }
    if (firstEyeTime_ && now - *firstEyeTime_ >= 30) {
        const auto recent = std::count_if(blinkTimes_.begin(), blinkTimes_.end(), [&](double b) { return now - b <= 60; });
        out.blinksPerMinute = static_cast<double>(recent) * 60 / std::min(now - *firstEyeTime_, 60.0);
    }
    out.alerts = std::move(alerts);
    return out;
}

}  // namespace yelto
