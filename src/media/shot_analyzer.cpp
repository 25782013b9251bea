#include "media/shot_analyzer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/strings.h"
#include "media/media.h"
#include "platform/image_source.h"
#include "text/unicode.h"

namespace yelto::ShotAnalyzer {
namespace {

// Photos are measured on a copy whose longer side is at least this (JPEGs decode scaled down by
// the DCT, a 12-MP photo at a quarter): the face detector then needs no upsampling, and faces
// down to about a fifteenth of the photo's longer side are found.
constexpr std::int64_t kAnalysisSide = 800;
constexpr std::int64_t kMaxCopyPixels = 100'000'000;

std::string lowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool accepted(const std::string& name) {
    const std::string ext = lowerExtension(name);
    return std::find(exts.begin(), exts.end(), ext) != exts.end();
}

// 1 - e^(-variance / 300) of the Laplacian over a grey copy `width` pixels wide.
std::optional<double> laplacianScore(const Picture& picture, std::int64_t width) {
    if (picture.empty()) return std::nullopt;
    const std::int64_t rows = std::int64_t{picture.height} * width / std::max(picture.width, 1);
    if (width * std::max<std::int64_t>(rows, 1) > kMaxCopyPixels) return std::nullopt;  // copy not made
    if (rows < 3) return std::nullopt;
    const std::vector<double> means = Media::greyArea(picture, static_cast<int>(width), static_cast<int>(rows));
    if (means.empty()) return std::nullopt;
    std::vector<int> grey(means.size());
    for (std::size_t i = 0; i < means.size(); ++i) grey[i] = static_cast<int>(std::clamp(means[i] + 0.5, 0.0, 255.0));
    double n = 0, sum = 0, squares = 0;
    const auto at = [&](std::int64_t x, std::int64_t y) { return grey[static_cast<std::size_t>(y * width + x)]; };
    for (std::int64_t y = 1; y + 1 < rows; ++y) {
        for (std::int64_t x = 1; x + 1 < width; ++x) {
            const double l = 4.0 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1);
            n += 1;
            sum += l;
            squares += l * l;
        }
    }
    if (n == 0) return std::nullopt;
    const double variance = squares / n - (sum / n) * (sum / n);
    return 1.0 - std::exp(-variance / 300.0);
}

bool digits(std::string_view text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// A field that digits has checked.
int number(std::string_view text, std::size_t from, std::size_t count) {
    return static_cast<int>(Strings::parseInteger(text.substr(from, count), Strings::Sign::refused).value_or(0));
}

// "+HH:MM" or "-HH:MM" within ±18 hours.
bool validOffset(std::string_view text) {
    return text.size() == 6 && (text[0] == '+' || text[0] == '-') && digits(text, 1, 2) && text[3] == ':' &&
           digits(text, 4, 2) && number(text, 1, 2) <= 18 && number(text, 4, 2) < 60;
}

std::string localOffset(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    if (std::mktime(&t) == static_cast<std::time_t>(-1) && t.tm_year != 69) return "Z";
    long offset = t.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[8];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 60 % 100, offset % 60);
    return text;
}

}  // namespace

std::optional<bool> eyeOpen(std::span<const FaceDetector::Point> points) {
    if (points.size() <= 3) return std::nullopt;
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const auto& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    if (!(maxX > minX)) return std::nullopt;
    return (maxY - minY) / (maxX - minX) > 0.12;
}

std::optional<std::string> date(const Exif::Fields& fields) {
    if (!fields.dateTimeOriginal) return std::nullopt;
    std::vector<std::string_view> pieces;
    const std::string_view text = *fields.dateTimeOriginal;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    const std::string_view d = pieces[0], t = pieces[1];
    if (d.size() != 10 || t.size() != 8 || !digits(d, 0, 4) || d[4] != ':' || !digits(d, 5, 2) || d[7] != ':' ||
        !digits(d, 8, 2) || !digits(t, 0, 2) || t[2] != ':' || !digits(t, 3, 2) || t[5] != ':' || !digits(t, 6, 2))
        return std::nullopt;
    const int year = number(d, 0, 4), month = number(d, 5, 2), day = number(d, 8, 2);
    const int hour = number(t, 0, 2), minute = number(t, 3, 2), second = number(t, 6, 2);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::string out(d);
    std::replace(out.begin(), out.end(), ':', '-');
    out += "T";
    out += t;
    if (fields.offsetTimeOriginal && validOffset(*fields.offsetTimeOriginal)) out += *fields.offsetTimeOriginal;
    else out += localOffset(year, month, day, hour, minute, second);
    return out;
}

std::optional<double> sharpness(const Picture& picture) { return laplacianScore(picture, 512); }

double faceQuality(const Picture& picture, const FaceDetector::Box& box) {
    return laplacianScore(Media::crop(picture, box), 128).value_or(0.5);
}

std::optional<double> exposure(const Picture& picture) {
    if (picture.empty() || picture.pixels.size() < picture.rowBytes() * static_cast<std::size_t>(picture.height))
        return std::nullopt;
    const int channels = picture.channels;
    double sums[3] = {0, 0, 0};
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * static_cast<std::size_t>(channels);
        for (int c = 0; c < 3; ++c) sums[c] += p[channels < 3 ? 0 : c];
    }
    double rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = std::round(sums[c] / static_cast<double>(pixels));
    return (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]) / 255.0;
}

bool screenLike(const Picture& picture) {
    const std::size_t pixels = static_cast<std::size_t>(std::max(picture.width, 0)) *
                               static_cast<std::size_t>(std::max(picture.height, 0));
    const int channels = picture.channels;
    if (pixels == 0 || channels <= 0 || picture.pixels.size() < pixels * static_cast<std::size_t>(channels))
        return false;
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * static_cast<std::size_t>(channels);
        const std::uint32_t rgb = channels < 3 ? p[0] * 0x010101u : (p[0] << 16u) | (p[1] << 8u) | p[2];
        ++counts[rgb];
    }
    std::vector<std::pair<std::size_t, std::uint32_t>> common;
    common.reserve(counts.size());
    for (const auto& [rgb, count] : counts) common.emplace_back(count, rgb);
    const std::size_t top = std::min<std::size_t>(16, common.size());
    std::partial_sort(common.begin(), common.begin() + static_cast<std::ptrdiff_t>(top), common.end(),
                      [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::size_t covered = 0;
    double darkest = 255, brightest = 0;
    for (std::size_t i = 0; i < top; ++i) {
        covered += common[i].first;
        const std::uint32_t rgb = common[i].second;
        const double luma = 0.299 * ((rgb >> 16) & 0xFF) + 0.587 * ((rgb >> 8) & 0xFF) + 0.114 * (rgb & 0xFF);
        darkest = std::min(darkest, luma);
        brightest = std::max(brightest, luma);
    }
    return static_cast<double>(covered) >= 0.6 * static_cast<double>(pixels) && brightest - darkest >= 64;
}

std::vector<float> vector(const Picture& picture) {
    const std::vector<double> cells = Media::greyArea(picture, 8, 8);
    if (cells.empty()) return std::vector<float>(64, 0.0f);
    double mean = 0;
    for (const double v : cells) mean += v;
    mean /= static_cast<double>(cells.size());
    double squares = 0;
    for (const double v : cells) squares += (v - mean) * (v - mean);
    std::vector<float> out(cells.size());
    const double norm = squares > 1e-12 ? std::sqrt(squares) : 0;
    for (std::size_t i = 0; i < cells.size(); ++i) out[i] = norm > 0 ? static_cast<float>((cells[i] - mean) / norm) : 0.0f;
    return out;
}

namespace {

struct Loaded {
    Picture picture;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

Loaded load(std::string_view path) {
    Loaded out;
    std::tie(out.width, out.height) = ImageSource::size(path);
    out.picture = ImageSource::loadReduced(path, kAnalysisSide);
    return out;
}

ShotInfo measure(const std::string& expanded, const Loaded& loaded) {
    const Picture& picture = loaded.picture;
    ShotInfo shot;
    shot.id = std::filesystem::path(expanded).filename().string();
    shot.path = expanded;
    shot.width = loaded.width;
    shot.height = loaded.height;
    const Exif::Fields fields = Exif::read(expanded);
    shot.date = date(fields);
    const std::string ext = lowerExtension(shot.id);
    // The extension only says which files may be screenshots or scans; their pixels decide, since
    // phones and editors save photos as PNG too.
    shot.isUtility = (ext == "png" || ext == "tif" || ext == "tiff") && !fields.make && !fields.model &&
                     screenLike(picture);
    shot.sharpness = sharpness(picture);
    shot.exposure = exposure(picture);
    std::vector<FaceDetector::Face> faces;
    try {
        faces = FaceDetector::detect(picture);
    } catch (const YeltoError&) {
        throw;  // a missing model is the caller's to see, never "no faces"
    } catch (const std::exception&) {
        faces.clear();  // the detector failing on this picture only leaves the faces out
    }
    for (const FaceDetector::Face& face : faces) {
        FaceInfo info;
        info.quality = faceQuality(picture, face.box);
        const auto left = eyeOpen(face.leftEye);
        const auto right = left ? eyeOpen(face.rightEye) : std::nullopt;
        if (left && right) info.eyesOpen = *left || *right;
        shot.faces.push_back(info);
    }
    shot.vector = vector(picture);
    return shot;
}

}  // namespace

ShotInfo analyze(std::string_view path) { return measure(expandTilde(path), load(path)); }

std::vector<ShotInfo> folder(std::string_view given, std::int64_t limit, unsigned workers) {
    const std::string expanded = expandTilde(given);
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(expanded, ec);
    if (ec) throw YeltoError::notFound("폴더가 없습니다: " + Unicode::echoed(given));
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (accepted(name)) names.push_back(name);
    }
    if (ec) throw YeltoError::notFound("폴더가 없습니다: " + Unicode::echoed(given));
    std::sort(names.begin(), names.end());
    names.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(names.size()))));

    std::vector<std::optional<ShotInfo>> shots(names.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
            const std::string path = (std::filesystem::path(expanded) / names[i]).string();
            Loaded loaded;
            try {
                loaded = load(path);
            } catch (const YeltoError&) {
                continue;  // not a loadable image: left out
            }
            try {
                shots[i] = measure(path, loaded);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next = names.size();
            }
        }
    };
    const unsigned count = std::max(1u, std::min<unsigned>(workers ? workers : static_cast<unsigned>(std::min<std::size_t>(4, usableCores())),
                                                          static_cast<unsigned>(names.size())));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);

    std::vector<ShotInfo> out;
    for (auto& shot : shots)
        if (shot) out.push_back(std::move(*shot));
    return out;
}

}  // namespace yelto::ShotAnalyzer
