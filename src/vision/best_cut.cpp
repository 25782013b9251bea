#include "vision/best_cut.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/stable_sort.h"

namespace yelto {

namespace {

constexpr std::string_view kListMessage =
    "사진 정보 JSON 배열을 확인하세요. 각 사진에 id, width, height가 필요합니다.";

struct Entry {
    const ShotInfo* shot = nullptr;
    std::optional<ISOTime::Instant> time;
    double score = 0;
};

double secondsBetween(const ISOTime::Instant& later, const ISOTime::Instant& earlier) {
    return static_cast<double>(later.seconds - earlier.seconds) +
           (static_cast<double>(later.nanos) - static_cast<double>(earlier.nanos)) / 1e9;
}

// Full date, "T", time, optional fraction, then "Z" or an offset; a bare calendar day is refused.
std::optional<ISOTime::Instant> readDate(std::string_view text) {
    if (text.size() <= 10) return std::nullopt;
    return ISOTime::parse(text);
}

bool comparable(const ShotInfo& a, const ShotInfo& b) {
    return a.vector && b.vector && !a.vector->empty() && a.vector->size() == b.vector->size();
}

// Disjoint sets over positions; a root is always the smallest position of its set.
class Forest {
public:
    explicit Forest(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
    std::size_t find(std::size_t x) {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (a < b) parent_[b] = a;
        else parent_[a] = b;
    }

private:
    std::vector<std::size_t> parent_;
};

std::vector<std::vector<std::size_t>> components(const std::vector<Entry>& entries, double burst, float similarity) {
    const std::size_t n = entries.size();
    Forest forest(n);
    std::vector<std::size_t> withVector;
    for (std::size_t i = 0; i < n; ++i) {
        const ShotInfo& shot = *entries[i].shot;
        if (i > 0 && entries[i].time && entries[i - 1].time &&
            secondsBetween(*entries[i].time, *entries[i - 1].time) <= burst) {
            const ShotInfo& previous = *entries[i - 1].shot;
            const float value = comparable(shot, previous) ? BestCut::dot(*shot.vector, *previous.vector) : 1.0f;
            if (value >= similarity) forest.join(i, i - 1);
        }
        if (shot.vector) {
            const float bar = entries[i].time ? 0.95f : std::min(similarity, 0.95f);
            for (const std::size_t j : withVector) {
                if (!comparable(shot, *entries[j].shot)) continue;
                // Pairs already in one set would join nothing: the sets come out the same.
                if (forest.find(i) == forest.find(j)) continue;
                if (BestCut::dot(*shot.vector, *entries[j].shot->vector) >= bar) forest.join(i, j);
            }
            withVector.push_back(i);
        }
    }
    std::vector<std::vector<std::size_t>> buckets(n);
    for (std::size_t i = 0; i < n; ++i) buckets[forest.find(i)].push_back(i);
    std::vector<std::vector<std::size_t>> groups;
    for (auto& bucket : buckets)
        if (!bucket.empty()) groups.push_back(std::move(bucket));
    return groups;
}

// The defect of a photo on its own, or nothing.
std::optional<std::string_view> ownDefect(const ShotInfo& shot, bool utility) {
    if (utility) return "스크린샷·문서";
    // Exposure first: a dark or washed-out frame has little contrast left, so its sharpness reads
    // low as well, and the reason must name the measurement that really failed.
    if (shot.exposure && *shot.exposure < 0.1) return "어두움";
    if (shot.exposure && *shot.exposure > 0.9) return "너무 밝음";
    // An unsharp frame that is also dim (a night shot, a lens half covered) lost its edges to the
    // dark, not to a shake.
    if (shot.sharpness && *shot.sharpness < 0.25) return shot.exposure && *shot.exposure < 0.3 ? "어두움" : "흔들림";
    return std::nullopt;
}

// Scores of near-duplicates this close are one photo's, measured twice.
constexpr double kSameScore = 2.0;

double area(const ShotInfo& shot) { return static_cast<double>(shot.width) * static_cast<double>(shot.height); }

JSONValue rejectionJSON(const BestCutReport::Rejection& r) {
    return JSONValue::object({{"id", r.id}, {"reason", r.reason}, {"kind", std::string(kindName(r.kind))}});
}

JSONValue stringsJSON(const std::vector<std::string>& items) {
    JSONValue out = JSONValue::array();
    for (const auto& item : items) out.push(item);
    return out;
}

[[noreturn]] void badList() { throw YeltoError::usage(std::string(kListMessage)); }

// Swift-style snake_case to camelCase: "is_utility" and "IS_UTILITY" both give "isUtility"; a key
// without an inner underscore stays as it is.
std::string camelKey(std::string_view key) {
    std::size_t begin = 0, end = key.size();
    while (begin < end && key[begin] == '_') ++begin;
    while (end > begin && key[end - 1] == '_') --end;
    const std::string_view core = key.substr(begin, end - begin);
    if (core.find('_') == std::string_view::npos) return std::string(key);
    std::string out(key.substr(0, begin));
    bool first = true;
    std::size_t pos = 0;
    while (pos <= core.size()) {
        std::size_t next = core.find('_', pos);
        if (next == std::string_view::npos) next = core.size();
        const std::string_view piece = core.substr(pos, next - pos);
        if (!piece.empty()) {
            for (std::size_t k = 0; k < piece.size(); ++k) {
                char c = piece[k];
                const bool upper = !first && k == 0;
                if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                out.push_back(c);
            }
            first = false;
        }
        pos = next + 1;
    }
    out.append(key.substr(end));
    return out;
}

// The members of an object under their converted names; null members count as absent.
JSONValue::Object converted(const JSONValue::Object& object) {
    JSONValue::Object out;
    for (const auto& [key, value] : object)
        if (!value.isNull()) out.emplace(camelKey(key), value);
    return out;
}

const JSONValue* member(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<double> numberMember(const JSONValue::Object& object, std::string_view key) {
    const JSONValue* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->isNumber()) badList();
    return *value->numberValue();
}

std::optional<bool> boolMember(const JSONValue::Object& object, std::string_view key) {
    const JSONValue* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->isBool()) badList();
    return *value->boolValue();
}

std::optional<std::string> stringMember(const JSONValue::Object& object, std::string_view key) {
    const JSONValue* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->isString()) badList();
    return *value->stringValue();
}

std::int64_t integerMember(const JSONValue::Object& object, std::string_view key) {
    const JSONValue* value = member(object, key);
    if (!value || !Args::isInteger(*value)) badList();
    return static_cast<std::int64_t>(*value->numberValue());
}

FaceInfo decodeFace(const JSONValue& value) {
    if (!value.isObject()) badList();
    const JSONValue::Object object = converted(*value.objectValue());
    FaceInfo face;
    const auto quality = numberMember(object, "quality");
    if (!quality) badList();
    face.quality = *quality;
    face.eyesOpen = boolMember(object, "eyesOpen");
    face.smiling = boolMember(object, "smiling");
    return face;
}

ShotInfo decodeShot(const JSONValue& value) {
    if (!value.isObject()) badList();
    const JSONValue::Object object = converted(*value.objectValue());
    ShotInfo shot;
    auto id = stringMember(object, "id");
    if (!id) badList();
    shot.id = std::move(*id);
    shot.path = stringMember(object, "path");
    shot.date = stringMember(object, "date");
    shot.width = integerMember(object, "width");
    shot.height = integerMember(object, "height");
    shot.aesthetics = numberMember(object, "aesthetics");
    shot.isUtility = boolMember(object, "isUtility").value_or(false);
    shot.sharpness = numberMember(object, "sharpness");
    shot.exposure = numberMember(object, "exposure");
    if (const JSONValue* faces = member(object, "faces")) {
        if (!faces->isArray()) badList();
        for (const JSONValue& face : *faces->arrayValue()) shot.faces.push_back(decodeFace(face));
    }
    if (const JSONValue* vector = member(object, "vector")) {
        if (!vector->isArray()) badList();
        std::vector<float> values;
        values.reserve(vector->arrayValue()->size());
        for (const JSONValue& x : *vector->arrayValue()) {
            if (!x.isNumber()) badList();
            values.push_back(static_cast<float>(*x.numberValue()));
        }
        shot.vector = std::move(values);
    }
    return shot;
}

}  // namespace

std::string_view kindName(BestCutReport::Kind kind) {
    switch (kind) {
    case BestCutReport::Kind::Duplicate: return "duplicate";
    case BestCutReport::Kind::Worse: return "worse";
    case BestCutReport::Kind::Bad: return "bad";
    }
    return "bad";
}

JSONValue BestCutReport::toJSON() const {
    JSONValue groupList = JSONValue::array();
    for (const Group& group : groups) {
        JSONValue others = JSONValue::array();
        for (const Rejection& r : group.others) others.push(rejectionJSON(r));
        groupList.push(JSONValue::object(
            {{"ids", stringsJSON(group.ids)}, {"best", group.best}, {"others", std::move(others)}}));
    }
    JSONValue rejections = JSONValue::array();
    for (const Rejection& r : reject) rejections.push(rejectionJSON(r));
    return JSONValue::object({
        {"groups", std::move(groupList)},
        {"keep", stringsJSON(keep)},
        {"reject", std::move(rejections)},
        {"stats", JSONValue::object({{"total", stats.total},
                                     {"kept", stats.kept},
                                     {"rejected", stats.rejected},
                                     {"groups", stats.groups}})},
    });
}

namespace BestCut {

float dot(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
    for (std::size_t k = 0; i + k < n; ++k) s[k] += a[i + k] * b[i + k];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

double score(const ShotInfo& shot) {
    double sum = 0, weight = 0;
    if (shot.aesthetics) {
        sum += (*shot.aesthetics + 1) * 0.5 * 40;
        weight += 40;
    }
    if (shot.sharpness) {
        sum += *shot.sharpness * 25;
        weight += 25;
    }
    if (shot.exposure) {
        sum += (1 - 2 * std::fabs(*shot.exposure - 0.5)) * 15;
        weight += 15;
    }
    if (!shot.faces.empty()) {
        double quality = 0;
        for (const FaceInfo& face : shot.faces) quality += face.quality;
        sum += quality / static_cast<double>(shot.faces.size()) * 20;
        weight += 20;
    }
    double value = weight > 0 ? 100 * sum / weight : 50;
    bool smiling = false;
    for (const FaceInfo& face : shot.faces) {
        if (face.eyesOpen == false) value -= 20;
        if (face.smiling == true) smiling = true;
    }
    if (smiling) value += 3;
    if (shot.isUtility) value -= 30;
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 100.0);
}

BestCutReport pick(std::span<const ShotInfo> shots, double burstSeconds, double similarity, bool skipUtility) {
    if (shots.empty()) throw YeltoError::usage("사진이 한 장 이상 필요합니다.");
    if (!std::isfinite(burstSeconds) || burstSeconds < 0 || !(similarity >= -1 && similarity <= 1))
        throw YeltoError::usage("burst_seconds는 0 이상, similarity는 -1~1이어야 합니다.");

    std::vector<Entry> entries;
    entries.reserve(shots.size());
    std::unordered_set<std::string_view> seen;
    for (const ShotInfo& shot : shots) {
        if (shot.id.empty() || !seen.insert(shot.id).second)
            throw YeltoError::usage("사진 id는 비어 있거나 중복될 수 없습니다.");
        Entry entry{&shot, std::nullopt, score(shot)};
        if (shot.date) {
            entry.time = readDate(*shot.date);
            if (!entry.time) throw YeltoError::usage(shot.id + " 사진의 date는 ISO 8601이어야 합니다.");
        }
        entries.push_back(entry);
    }
    // Dated photos first in time order, undated last; ties by id in code-point order (UTF-8 byte
    // order is code-point order).
    stableSort(entries, [](const Entry& a, const Entry& b) {
        if (a.time != b.time) {
            if (a.time && !b.time) return true;
            if (!a.time && b.time) return false;
            return *a.time < *b.time;
        }
        return a.shot->id < b.shot->id;
    });

    BestCutReport report;
    for (const auto& members : components(entries, burstSeconds, static_cast<float>(similarity))) {
        if (members.size() == 1) {
            const ShotInfo& shot = *entries[members[0]].shot;
            if (auto defect = ownDefect(shot, skipUtility && shot.isUtility))
                report.reject.push_back({shot.id, std::string(*defect), BestCutReport::Kind::Bad});
            else
                report.keep.push_back(shot.id);
            continue;
        }
        // Copies of one photo at other sizes score alike (their sharpness is measured at one
        // size, and a smaller copy reads a little crisper): among those the largest is kept.
        const auto sameShot = [](const Entry& a, const Entry& b) {
            return comparable(*a.shot, *b.shot) && dot(*a.shot->vector, *b.shot->vector) >= 0.95f &&
                   std::fabs(a.score - b.score) <= kSameScore;
        };
        std::size_t best = members[0];
        for (const std::size_t m : members) {
            const Entry& e = entries[m];
            const Entry& b = entries[best];
            if (sameShot(e, b) ? area(*e.shot) > area(*b.shot)
                               : e.score > b.score || (e.score == b.score && area(*e.shot) > area(*b.shot)))
                best = m;
        }
        const Entry& bestEntry = entries[best];
        report.keep.push_back(bestEntry.shot->id);
        BestCutReport::Group group;
        group.best = bestEntry.shot->id;
        for (const std::size_t m : members) {
            const Entry& e = entries[m];
            const ShotInfo& shot = *e.shot;
            group.ids.push_back(shot.id);
            if (shot.id == bestEntry.shot->id) continue;
            const bool duplicate =
                comparable(shot, *bestEntry.shot) && dot(*shot.vector, *bestEntry.shot->vector) >= 0.95f;
            BestCutReport::Rejection rejection{shot.id, "", BestCutReport::Kind::Worse};
            const bool eyesClosed =
                std::any_of(shot.faces.begin(), shot.faces.end(), [](const FaceInfo& f) { return f.eyesOpen == false; });
            std::optional<std::string_view> defect = eyesClosed ? std::optional<std::string_view>("눈 감음")
                                                                : ownDefect(shot, shot.isUtility);
            if (defect) {
                rejection.reason = std::string(*defect);
                rejection.kind = duplicate ? BestCutReport::Kind::Duplicate : BestCutReport::Kind::Worse;
            } else if (duplicate) {
                rejection.reason = "거의 같은 사진";
                rejection.kind = BestCutReport::Kind::Duplicate;
            } else if (e.score < bestEntry.score) {
                rejection.reason = "품질 점수 낮음";
            } else {
                rejection.reason = area(*bestEntry.shot) > area(shot) ? "낮은 해상도" : "거의 같은 사진";
            }
            group.others.push_back(rejection);
            report.reject.push_back(std::move(rejection));
        }
        report.groups.push_back(std::move(group));
    }
    report.stats = {static_cast<std::int64_t>(shots.size()), static_cast<std::int64_t>(report.keep.size()),
                    static_cast<std::int64_t>(report.reject.size()), static_cast<std::int64_t>(report.groups.size())};
    return report;
}

std::vector<ShotInfo> decodeShots(const JSONValue& value) {
    if (!value.isArray()) badList();
    std::vector<ShotInfo> shots;
    shots.reserve(value.arrayValue()->size());
    for (const JSONValue& item : *value.arrayValue()) shots.push_back(decodeShot(item));
    return shots;
}

}  // namespace BestCut

}  // namespace yelto
