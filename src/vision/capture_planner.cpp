#include "vision/capture_planner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "core/strings.h"

namespace yelto {

namespace {

JSONValue strings(const std::vector<std::string>& items) {
    JSONValue::Array out;
    for (const auto& s : items) out.emplace_back(s);
    return JSONValue(std::move(out));
}

}  // namespace

JSONValue CaptureCheck::toJSON() const {
    JSONValue::Object reasons;
    for (const auto& [path, reason] : rejected) reasons.emplace(path, reason);
    return JSONValue::object({{"ready", ready},
                              {"score", score},
                              {"usable", strings(usable)},
                              {"rejected", JSONValue(std::move(reasons))},
                              {"problems", strings(problems)},
                              {"tips", strings(tips)},
                              {"suggested_detail", suggestedDetail}});
}

JSONValue MeshSummary::toJSON() const {
    return JSONValue::object({{"vertices", vertices},
                              {"faces", faces},
                              {"triangles", triangles},
                              {"has_uv", hasUV},
                              {"has_normals", hasNormals},
                              {"size_x", sizeX},
                              {"size_y", sizeY},
                              {"size_z", sizeZ},
                              {"surface_area", surfaceArea}});
}

namespace CapturePlanner {

namespace {

std::optional<const char*> rejection(const CapturePhoto& photo) {
    if (photo.sharpness && *photo.sharpness < 0.25) return "흔들림";
    if (photo.exposure && *photo.exposure < 0.12) return "너무 어두움";
    if (photo.exposure && *photo.exposure > 0.9) return "너무 밝음";
    // 128 bits, so no product of two 64-bit sizes wraps around.
    if (photo.width && photo.height &&
        static_cast<__int128>(*photo.width) * static_cast<__int128>(*photo.height) <= 999999)
        return "해상도 낮음";
    return std::nullopt;
}

[[noreturn]] void badPhotos(const std::string& detail) {
    throw YeltoError::usage("photos 형식이 올바르지 않습니다: " + detail);
}

}  // namespace

CaptureCheck check(const std::vector<CapturePhoto>& photos) {
    CaptureCheck out;
    for (const CapturePhoto& photo : photos)
        if (const auto reason = rejection(photo)) out.rejected.insert_or_assign(photo.path, *reason);
    std::vector<const CapturePhoto*> usable;
    for (const CapturePhoto& photo : photos)
        if (!out.rejected.count(photo.path)) {
            usable.push_back(&photo);
            out.usable.push_back(photo.path);
        }
    const auto u = static_cast<std::int64_t>(usable.size());

    double score = 100;
    if (u < 20) {
        score = 100 - 3.0 * static_cast<double>(20 - u);
        out.problems.push_back("쓸 수 있는 사진이 " + std::to_string(u) + "장입니다. 최소 20장, 권장 40~80장입니다.");
        out.tips.push_back("물체 둘레를 10~15도 간격으로 돌며 더 찍으세요.");
    }

    std::int64_t s = 0, low = 0, high = 0;
    for (const CapturePhoto* photo : usable)
        if (photo->similarityToPrevious) {
            ++s;
            if (*photo->similarityToPrevious < 0.55) ++low;
            if (*photo->similarityToPrevious > 0.97) ++high;
        }
    if (low > 0) {
        out.problems.push_back("이웃 사진 겹침이 부족한 곳이 " + std::to_string(low) + "곳입니다.");
        out.tips.push_back("사진 사이 겹침이 70% 안팎이 되게 조금씩 움직이세요.");
        score -= 6.0 * static_cast<double>(low);
    }
    if (high > s / 3) {
        out.problems.push_back("거의 같은 사진이 " + std::to_string(high) + "장입니다.");
        out.tips.push_back("같은 자리에서 연속으로 찍지 말고 각도를 바꾸세요.");
        score -= 8;
    }

    // Azimuths that are not finite numbers are left out, as if not measured.
    std::set<int> sectors;
    std::size_t azimuths = 0;
    for (const CapturePhoto* photo : usable)
        if (photo->azimuth && std::isfinite(*photo->azimuth)) {
            ++azimuths;
            const double a = std::fmod(std::fmod(*photo->azimuth, 360.0) + 360.0, 360.0);
            sectors.insert(std::clamp(static_cast<int>(a / 30), 0, 11));
        }
    bool fullCoverage = true;
    if (azimuths >= 3) {
        const double coverage = static_cast<double>(sectors.size()) / 12;
        if (coverage < 0.75) {
            out.problems.push_back("둘레의 " + Output::fixed(coverage * 100, 0) + "%만 찍었습니다.");
            out.tips.push_back("빈 방향(뒤쪽·옆쪽)도 찍으세요. 위아래 높이도 두세 단계로 바꾸세요.");
            score -= 60 * (0.75 - coverage);
        }
        fullCoverage = coverage >= 0.9;
    }

    double sharpSum = 0;
    std::size_t sharpCount = 0;
    for (const CapturePhoto& photo : photos)
        if (photo.sharpness) {
            sharpSum += *photo.sharpness;
            ++sharpCount;
        }
    if (sharpCount > 0 && sharpSum / static_cast<double>(sharpCount) < 0.45) {
        out.problems.push_back("전체적으로 선명도가 낮습니다.");
        out.tips.push_back("밝은 곳에서 찍고 손떨림을 줄이세요.");
        score -= 10;
    }
    if (!out.rejected.empty())
        out.tips.push_back("못 쓰는 사진 " + std::to_string(out.rejected.size()) + "장은 빼고 재구성합니다.");

    out.score = score < 100 ? static_cast<std::int64_t>(std::round(std::max(score, 0.0))) : 100;
    if (out.tips.empty()) out.tips.push_back("촬영 상태가 좋습니다.");
    out.ready = u >= 20 && out.score >= 60;
    out.suggestedDetail = u >= 60 && fullCoverage ? "full" : u < 30 ? "reduced" : "medium";
    return out;
}

std::vector<CapturePhoto> decodePhotos(const JSONValue& value) {
    const JSONValue::Array* items = value.arrayValue();
    if (!items) badPhotos("사진 배열이 필요합니다.");
    std::vector<CapturePhoto> photos;
    photos.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        const std::string where = "photos[" + std::to_string(i) + "]";
        const JSONValue::Object* object = (*items)[i].objectValue();
        if (!object) badPhotos(Particle::attach(where, "는 객체여야 합니다."));
        const auto member = [&](const char* key) -> const JSONValue* {
            const auto it = object->find(key);
            return it == object->end() || it->second.isNull() ? nullptr : &it->second;
        };
        CapturePhoto photo;
        const JSONValue* path = member("path");
        if (!path || !path->isString()) badPhotos(where + "에 문자열 path가 필요합니다.");
        photo.path = *path->stringValue();
        const auto number = [&](const char* key) -> std::optional<double> {
            const JSONValue* v = member(key);
            if (!v) return std::nullopt;
            if (!v->isNumber()) badPhotos(where + "의 " + Particle::attach(key, "는 숫자여야 합니다."));
            return *v->numberValue();
        };
        const auto whole = [&](const char* key) -> std::optional<std::int64_t> {
            const JSONValue* v = member(key);
            if (!v) return std::nullopt;
            if (!Args::isInteger(*v)) badPhotos(where + "의 " + Particle::attach(key, "는 정수여야 합니다."));
            return static_cast<std::int64_t>(*v->numberValue());
        };
        photo.sharpness = number("sharpness");
        photo.exposure = number("exposure");
        photo.similarityToPrevious = number("similarityToPrevious");
        photo.azimuth = number("azimuth");
        photo.width = whole("width");
        photo.height = whole("height");
        photos.push_back(std::move(photo));
    }
    return photos;
}

}  // namespace CapturePlanner

namespace OBJReader {

namespace {

// A token read whole as a number; anything else, and a number too large for a double, is 0.
double coordinate(std::string_view token) {
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return 0;
    return value;
}

std::optional<std::int64_t> index(std::string_view token) {
    const std::size_t slash = token.find('/');
    if (slash != std::string_view::npos) token = token.substr(0, slash);
    return Strings::parseInteger(token);
}

// The triangle's area when huge coordinates overflow a double on the way: worked out in the
// wider exponent range of long double, at most the largest double.
double wideArea(const double* a, const double* b, const double* c) {
    const long double ux = static_cast<long double>(b[0]) - a[0], uy = static_cast<long double>(b[1]) - a[1],
                      uz = static_cast<long double>(b[2]) - a[2];
    const long double vx = static_cast<long double>(c[0]) - a[0], vy = static_cast<long double>(c[1]) - a[1],
                      vz = static_cast<long double>(c[2]) - a[2];
    const long double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const long double area = 0.5L * std::sqrt(cx * cx + cy * cy + cz * cz);
    return area < std::numeric_limits<double>::max() ? static_cast<double>(area)
                                                     : std::numeric_limits<double>::max();
}

// max − min, at most the largest double (two coordinates near ±1.8e308 are further apart).
double extent(double low, double high) { return std::min(high - low, std::numeric_limits<double>::max()); }

}  // namespace

void Summarizer::checkUTF8(unsigned char c) {
    if (pending_ > 0) {
        if (c < low_ || c > high_) {
            valid_ = false;
            pending_ = 0;
            return;
        }
        low_ = 0x80;
        high_ = 0xBF;
        --pending_;
        return;
    }
    if (c < 0x80) return;
    low_ = 0x80;
    high_ = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        pending_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        pending_ = 2;
        if (c == 0xE0) low_ = 0xA0;
        if (c == 0xED) high_ = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        pending_ = 3;
        if (c == 0xF0) low_ = 0x90;
        if (c == 0xF4) high_ = 0x8F;
    } else {
        valid_ = false;
    }
}

void Summarizer::feed(std::string_view bytes) {
    if (!valid_) return;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80 && pending_ == 0) {
            if (c >= 0x0A && c <= 0x0D) {
                if (line_.empty()) {
                    // A line wholly inside this piece is read where it lies.
                    endLine({bytes.data() + start, i - start});
                } else {
                    line_.append(bytes.data() + start, i - start);
                    endLine(line_);
                }
                start = i + 1;
            }
            continue;
        }
        checkUTF8(c);
        if (!valid_) return;
        line_.append(bytes.data() + start, i + 1 - start);
        start = i + 1;
        // NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9) end a line too, even when cut between pieces.
        const std::size_t n = line_.size();
        if (pending_ == 0 && n >= 2) {
            const auto at = [&](std::size_t back) { return static_cast<unsigned char>(line_[n - back]); };
            if (at(2) == 0xC2 && at(1) == 0x85) {
                line_.resize(n - 2);
                endLine(line_);
            } else if (n >= 3 && at(3) == 0xE2 && at(2) == 0x80 && (at(1) == 0xA8 || at(1) == 0xA9)) {
                line_.resize(n - 3);
                endLine(line_);
            }
        }
    }
    line_.append(bytes.data() + start, bytes.size() - start);
}

void Summarizer::endLine(std::string_view line) {
    tokens_.clear();
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t space = line.find(' ', pos);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        if (end > pos) tokens_.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (!tokens_.empty()) {
        const std::string_view kind = tokens_[0];
        if (kind == "v" && tokens_.size() >= 4)
            vertex(tokens_);
        else if (kind == "vt")
            summary_.hasUV = true;
        else if (kind == "vn")
            summary_.hasNormals = true;
        else if (kind == "f" && tokens_.size() >= 4)
            face(tokens_);
    }
    line_.clear();
}

const double* Summarizer::position(std::int64_t index) const {
    const auto i = static_cast<std::size_t>(index);
    return &blocks_[i >> kBlockBits][(i & ((std::size_t{1} << kBlockBits) - 1)) * 3];
}

void Summarizer::vertex(const std::vector<std::string_view>& tokens) {
    const double p[3] = {coordinate(tokens[1]), coordinate(tokens[2]), coordinate(tokens[3])};
    const auto i = static_cast<std::size_t>(summary_.vertices);
    if ((i & ((std::size_t{1} << kBlockBits) - 1)) == 0)
        blocks_.push_back(std::make_unique_for_overwrite<double[]>(std::size_t{3} << kBlockBits));
    double* slot = &blocks_.back()[(i & ((std::size_t{1} << kBlockBits) - 1)) * 3];
    for (int a = 0; a < 3; ++a) {
        if (summary_.vertices == 0 || p[a] < min_[a]) min_[a] = p[a];
        if (summary_.vertices == 0 || p[a] > max_[a]) max_[a] = p[a];
        slot[a] = p[a];
    }
    ++summary_.vertices;
}

void Summarizer::face(const std::vector<std::string_view>& tokens) {
    ++summary_.faces;
    const std::int64_t v = summary_.vertices;
    indices_.clear();
    for (std::size_t t = 1; t < tokens.size(); ++t)
        if (const auto i = index(tokens[t])) indices_.push_back(*i >= 0 ? *i - 1 : *i + v);
    const auto k = static_cast<std::int64_t>(indices_.size());
    summary_.triangles += std::max<std::int64_t>(k - 2, 0);
    if (std::any_of(indices_.begin(), indices_.end(), [&](std::int64_t i) { return i < 0 || i >= v; })) return;
    const auto at = [&](std::int64_t i) { return position(i); };
    for (std::int64_t j = 1; j + 1 < k; ++j) {
        const double* a = at(indices_[0]);
        const double* b = at(indices_[static_cast<std::size_t>(j)]);
        const double* c = at(indices_[static_cast<std::size_t>(j + 1)]);
        const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
        const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        double area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
        if (!std::isfinite(area)) area = wideArea(a, b, c);
        summary_.surfaceArea += area;
    }
}

MeshSummary Summarizer::finish() {
    if (pending_ > 0) valid_ = false;
    if (!line_.empty()) endLine(line_);
    if (summary_.vertices > 0) {
        summary_.sizeX = extent(min_[0], max_[0]);
        summary_.sizeY = extent(min_[1], max_[1]);
        summary_.sizeZ = extent(min_[2], max_[2]);
    }
    summary_.surfaceArea = std::min(summary_.surfaceArea, std::numeric_limits<double>::max());
    return summary_;
}

MeshSummary summarize(std::string_view text) {
    Summarizer summarizer;
    summarizer.feed(text);
    return summarizer.finish();
}

}  // namespace OBJReader

}  // namespace yelto
