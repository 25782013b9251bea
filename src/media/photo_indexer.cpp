#include "media/photo_indexer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "media/shot_analyzer.h"
#include "platform/face_detector.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "retrieval/tree_walk.h"
#include "text/unicode.h"

namespace yelto::PhotoIndexer {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxIndexBytes = std::size_t{2} << 30;

bool isPhotoName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(exts.begin(), exts.end(), extension) != exts.end();
}

// The index as stored, or nothing when there is none. A file that is there but does not decode
// (or is past the size cap) is moved aside first, so the rewrite cannot erase it.
std::vector<PhotoEntry> loadKeepingDamaged(const fs::path& into, std::string& bytes) {
    const fs::path file = PhotoIndexStore::url(into);
    try {
        bytes = readFileSafely(file, kMaxIndexBytes);
    } catch (const FileReadError& e) {
        if (e.reason() == FileReadError::Reason::NotFound) return {};
        if (e.reason() != FileReadError::Reason::TooLarge)
            throw YeltoError::failed("사진 색인을 읽을 수 없습니다: " + file.string() + ": " + e.what());
        moveAside(file);
        bytes.clear();
        return {};
    }
    try {
        if (std::optional<JSONValue> value = parseJSON(bytes)) return PhotoJSON::entries(*value);
    } catch (const YeltoError&) {
    }
    moveAside(file);
    bytes.clear();
    return {};
}

std::mutex& runMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string localTime(std::time_t seconds) {
    ::tzset();  // localtime_r need not read TZ itself
    std::tm parts{};
    if (!localtime_r(&seconds, &parts)) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(text, n);
}

}  // namespace

std::optional<std::string> exifDateText(std::string_view raw) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at < raw.size();) {
        if (raw[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = raw.find(' ', at);
        if (end == std::string_view::npos) end = raw.size();
        parts.push_back(raw.substr(at, end - at));
        at = end;
    }
    if (parts.size() != 2) return std::nullopt;
    std::string out(parts[0]);
    std::replace(out.begin(), out.end(), ':', '-');
    out += 'T';
    out += parts[1];
    return out;
}

std::optional<std::string> exifDate(const Exif::Fields& fields) {
    if (fields.dateTimeOriginal) return exifDateText(*fields.dateTimeOriginal);
    if (fields.dateTime) return exifDateText(*fields.dateTime);
    return std::nullopt;
}

std::optional<std::string> fileDate(const fs::path& file) {
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    std::string text = localTime(static_cast<std::time_t>(info.stx_btime.tv_sec));
    if (text.empty()) return std::nullopt;
    return text;
}

PhotoEntry measure(const Picture& picture, const std::string& path) {
    PhotoEntry entry;
    try {
        OCROptions options;
        options.fast = true;
        std::string text;
        bool first = true;
        for (const OCRLine& line : OCREngine::recognize(picture, path, options).lines) {
            if (!first) text += ' ';
            first = false;
            text += line.text;
        }
        entry.text = std::string(Unicode::graphemePrefix(text, maxTextGraphemes));
    } catch (const std::exception&) {
        entry.text.clear();
    }
    try {
        entry.faces = static_cast<std::int64_t>(FaceDetector::detect(picture).size());
    } catch (const std::exception&) {
        entry.faces = 0;
    }
    try {
        std::vector<float> vector = ShotAnalyzer::vector(picture);
        float sum = 0;
        for (const float v : vector) sum += v * v;
        if (sum > 0) {
            const float length = std::sqrt(sum);
            for (float& v : vector) v /= length;
        }
        entry.vector = std::move(vector);
    } catch (const std::exception&) {
        entry.vector.reset();
    }
    return entry;
}

Run index(std::string_view folder, std::int64_t limit, const fs::path& into) {
    const std::string given(folder);
    std::error_code error;
    fs::path root = fs::absolute(fs::path(expandTilde(given)), error);
    if (error) throw YeltoError::notFound("폴더가 없습니다: " + given);
    std::string rootText = root.lexically_normal().string();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();

    // Which files are photos costs no lock; the index is read and written under it.
    std::vector<std::string> found;
    try {
        TreeWalk::walk(rootText, TreeWalk::OnError::skip, [&](const TreeWalk::Entry& entry) {
            if (!entry.name.empty() && entry.name.front() == '.') return false;
            if (S_ISDIR(entry.attributes.st_mode)) return true;
            if (S_ISREG(entry.attributes.st_mode) && isPhotoName(entry.name))
                found.push_back((rootText == "/" ? "" : rootText) + "/" + entry.relative);
            return false;
        });
    } catch (const std::system_error&) {
        throw YeltoError::notFound("폴더가 없습니다: " + given);
    }
    std::sort(found.begin(), found.end());

    const std::lock_guard<std::mutex> inProcess(runMutex());
    createPrivateDirectories(into);
    const FileLock acrossProcesses(PhotoIndexStore::url(into).string() + ".lock", "사진 색인을 잠글 수 없습니다: ");
    std::vector<PhotoEntry> entries;
    std::unordered_map<std::string, std::size_t> byPath;
    std::string stored;
    for (PhotoEntry& entry : loadKeepingDamaged(into, stored)) {
        if (entry.path && !byPath.emplace(*entry.path, entries.size()).second) continue;
        entries.push_back(std::move(entry));
    }
    Run run;
    for (const std::string& path : found) {
        if (byPath.count(path)) continue;
        if (run.added >= limit) break;
        std::optional<Picture> picture;
        try {
            picture = ImageSource::load(path);
        } catch (const YeltoError&) {
            continue;
        }
        PhotoEntry entry = measure(*picture, path);
        picture.reset();
        entry.id = fs::path(path).filename().string();
        entry.path = path;
        entry.date = exifDate(Exif::read(path));
        if (!entry.date) entry.date = fileDate(path);
        byPath.emplace(path, entries.size());
        entries.push_back(std::move(entry));
        ++run.added;
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(Unicode::nfc(entries[i].path ? *entries[i].path : entries[i].id), i);
    // UTF-8 byte order is scalar value order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PhotoEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
    // A rewrite that would store the same bytes (nothing added, already sorted and unique) is
    // left out: the file already is what the save would make.
    if (stored.empty() || PhotoJSON::entries(sorted) != stored) PhotoIndexStore::save(sorted, into);
    run.total = static_cast<std::int64_t>(sorted.size());
    return run;
}

}  // namespace yelto::PhotoIndexer
