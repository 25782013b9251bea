#include "speech/speech_json.h"

#include <cmath>
#include <string>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"

namespace yelto::SpeechJSON {

namespace {

const JSONValue& member(const JSONValue::Object& object, std::string_view key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull()) throw YeltoError::usage(Particle::attach(where + "." + std::string(key), "가 필요합니다."));
    return it->second;
}

double number(const JSONValue::Object& object, std::string_view key, const std::string& where) {
    const JSONValue& value = member(object, key, where);
    if (const double* d = value.numberValue()) return *d;
    throw YeltoError::usage(Particle::attach(where + "." + std::string(key), ArgsText::number));
}

std::string text(const JSONValue::Object& object, std::string_view key, const std::string& where) {
    const JSONValue& value = member(object, key, where);
    if (const std::string* s = value.stringValue()) return *s;
    throw YeltoError::usage(Particle::attach(where + "." + std::string(key), ArgsText::string));
}

const JSONValue::Array& array(const JSONValue& value, const std::string& where) {
    if (const JSONValue::Array* items = value.arrayValue()) return *items;
    throw YeltoError::usage(Particle::attach(where, "는 배열이어야 합니다."));
}

const JSONValue::Object& object(const JSONValue& value, const std::string& where) {
    if (const JSONValue::Object* members = value.objectValue()) return *members;
    throw YeltoError::usage(Particle::attach(where, "는 객체여야 합니다."));
}

std::string item(const std::string& where, std::size_t i) { return where + "[" + std::to_string(i) + "]"; }

SubtitleWord word(const JSONValue& value, const std::string& where) {
    const JSONValue::Object& members = object(value, where);
    return {text(members, "text", where), number(members, "start", where), number(members, "end", where)};
}

}  // namespace

void checkTime(double seconds) {
    if (!(std::fabs(seconds) <= kMaxSeconds)) throw YeltoError::usage("시각 값은 ±10000000초 이내여야 합니다.");
}

std::vector<SubtitleWord> words(const JSONValue& value, std::string_view name) {
    const std::string where(name);
    const JSONValue::Array& items = array(value, where);
    std::vector<SubtitleWord> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(word(items[i], item(where, i)));
    return out;
}

std::vector<TranscriptSegment> segments(const JSONValue& value, std::string_view name) {
    const std::string where(name);
    const JSONValue::Array& items = array(value, where);
    std::vector<TranscriptSegment> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string at = item(where, i);
        const JSONValue::Object& members = object(items[i], at);
        TranscriptSegment segment{number(members, "start", at), number(members, "end", at), text(members, "text", at),
                                  std::nullopt};
        const auto it = members.find("words");
        if (it != members.end() && !it->second.isNull()) segment.words = words(it->second, at + ".words");
        out.push_back(std::move(segment));
    }
    return out;
}

void checkTimes(const std::vector<SubtitleWord>& words) {
    for (const SubtitleWord& word : words) {
        checkTime(word.start);
        checkTime(word.end);
    }
}

void checkTimes(const std::vector<TranscriptSegment>& segments) {
    for (const TranscriptSegment& segment : segments) {
        checkTime(segment.start);
        checkTime(segment.end);
        if (segment.words) checkTimes(*segment.words);
    }
}

}  // namespace yelto::SpeechJSON
