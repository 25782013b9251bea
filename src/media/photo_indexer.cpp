#include "media/photo_indexer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "core/parallel.h"
#include "media/shot_analyzer.h"
#include "platform/face_detector.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "retrieval/tree_walk.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto::PhotoIndexer {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxIndexBytes = std::size_t{2} << 30;
// Photos measured at once: each holds its full-size picture and the recogniser's copies of it.
constexpr std::size_t kMeasureWorkers = 4;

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

// What the index file was when the path list beside it was written. Any rewrite changes the
// change time, which no user can set back; a hash of the file's head and tail covers two writes
// within one tick of the file system's clock.
struct IndexStat {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;
    std::uint64_t ends = 0;
    friend bool operator==(const IndexStat&, const IndexStat&) = default;
};

constexpr std::size_t kEndBytes = 4096;

std::optional<IndexStat> statIndex(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    IndexStat stat{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim), 0};
    try {
        stat.ends = TextFeatures::fnv1a(readFileHead(file, kEndBytes) + readFileTail(file, kEndBytes));
    } catch (const FileReadError&) {
        return std::nullopt;
    }
    return stat;
}

// Beside the index: its stat, its entry count and its distinct paths, so a rerun that adds
// nothing needs neither to parse nor to rewrite the index. Only a sorted, unique index (as
// this indexer saves it) gets one.
constexpr std::string_view kPathsHeader = "yelto photo-index paths 1\n";

fs::path pathsFile(const fs::path& into) { return PhotoIndexStore::url(into).string() + ".paths"; }

struct KnownPaths {
    std::string bytes;
    std::vector<std::string_view> paths;  // into bytes
    std::int64_t total = 0;
};

// The path list while it still describes the index file; nothing when it is missing, stale or
// malformed.
std::optional<KnownPaths> readKnownPaths(const fs::path& into) {
    const std::optional<IndexStat> now = statIndex(PhotoIndexStore::url(into));
    if (!now) return std::nullopt;
    KnownPaths known;
    try {
        known.bytes = readFileSafely(pathsFile(into), kMaxIndexBytes);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
    std::string_view rest = known.bytes;
    if (!rest.starts_with(kPathsHeader)) return std::nullopt;
    rest.remove_prefix(kPathsHeader.size());
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    unsigned long long device = 0, inode = 0, ends = 0;
    long long size = 0, modified = 0, changed = 0, total = 0;
    const std::string line(rest.substr(0, eol));
    if (std::sscanf(line.c_str(), "%llu %llu %lld %lld %lld %llu %lld", &device, &inode, &size, &modified, &changed,
                    &ends, &total) != 7)
        return std::nullopt;
    const IndexStat stored{device, inode, size, modified, changed, ends};
    if (stored != *now || total < 0) return std::nullopt;
    known.total = total;
    rest.remove_prefix(eol + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        known.paths.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    return known;
}

// Records the index as it now stands. A list that cannot be written only costs the next run a
// full read, so its failure is not the run's.
void writeKnownPaths(const fs::path& into, const std::vector<PhotoEntry>& sorted) {
    const std::optional<IndexStat> now = statIndex(PhotoIndexStore::url(into));
    if (!now) return;
    std::string out(kPathsHeader);
    out += std::to_string(now->device) + ' ' + std::to_string(now->inode) + ' ' + std::to_string(now->size) + ' ' +
           std::to_string(now->modified) + ' ' + std::to_string(now->changed) + ' ' + std::to_string(now->ends) + ' ' +
           std::to_string(sorted.size()) + '\n';
    for (const PhotoEntry& entry : sorted)
        if (entry.path && entry.path->find('\0') == std::string::npos) {
            out += *entry.path;
            out += '\0';
        }
    try {
        writeFileAtomically(pathsFile(into), out);
    } catch (const YeltoError&) {
        std::error_code ignored;
        fs::remove(pathsFile(into), ignored);
    }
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

std::string confidentText(const std::vector<OCRLine>& lines) {
    std::string text;
    for (const OCRLine& line : lines) {
        if (!(line.confidence >= kTextConfidence)) continue;
        std::string kept;
        std::size_t at = 0;
        while (at < line.text.size()) {
            const std::size_t end = std::min(line.text.find(' ', at), line.text.size());
            const std::string_view word = std::string_view(line.text).substr(at, end - at);
            at = end + 1;
            bool readable = false, syllableOrLatin = false;
            std::size_t count = 0;
            std::optional<char32_t> first;
            bool repeated = true;
            Unicode::forEachCodePoint(word, [&](char32_t cp, std::size_t, std::size_t) {
                readable = readable || Unicode::isLetter(cp) || (cp >= '0' && cp <= '9');
                // Written Korean is syllables; a lone jamo (U+3130-318F) is a round shape read as one.
                syllableOrLatin = syllableOrLatin || !(cp >= 0x3130 && cp <= 0x318F);
                if (!first) first = cp;
                repeated = repeated && cp == *first;
                ++count;
            });
            if (!readable || !syllableOrLatin) continue;
            // One mark over and over ("00000", "oooo") is a row of coins, beads or holes.
            if (repeated && count >= 3) continue;
            if (!kept.empty()) kept += ' ';
            kept += word;
        }
        // A lone glyph is read with high confidence from an edge or a corner as easily as from text.
        if (Unicode::graphemeCount(kept) <= 1) continue;
        if (!text.empty()) text += ' ';
        text += kept;
    }
    return text;
}

std::int64_t countFaces(const Picture& picture, const std::vector<FaceDetector::Face>& faces) {
    std::int64_t count = 0;
    for (const FaceDetector::Face& face : faces)
        if (FaceDetector::hasEyes(picture, face)) ++count;
    return count;
}

std::optional<std::vector<float>> unitVector(std::vector<float> vector) {
    double sum = 0;
    for (const float v : vector) sum += static_cast<double>(v) * v;
    if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;
    const double length = std::sqrt(sum);
    for (float& v : vector) v = static_cast<float>(v / length);
    return vector;
}

PhotoEntry measure(const Picture& picture, const std::string& path) {
    PhotoEntry entry;
    try {
        OCROptions options;
        options.fast = true;
        entry.text = std::string(
            Unicode::graphemePrefix(confidentText(OCREngine::recognize(picture, path, options).lines), maxTextGraphemes));
    } catch (const std::exception&) {
        entry.text.clear();
    }
    try {
        entry.faces = countFaces(picture, FaceDetector::detect(picture));
    } catch (const std::exception&) {
        entry.faces = 0;
    }
    try {
        entry.vector = unitVector(ShotAnalyzer::vector(picture));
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

    // Which found photos the index holds: from the path list when it is current, else from the
    // index itself.
    std::vector<PhotoEntry> entries;
    std::unordered_map<std::string, std::size_t> byPath;
    std::string stored;
    std::vector<bool> known(found.size(), false);
    std::optional<KnownPaths> list = readKnownPaths(into);
    const auto loadEntries = [&] {
        for (PhotoEntry& entry : loadKeepingDamaged(into, stored)) {
            if (entry.path && !byPath.emplace(*entry.path, entries.size()).second) continue;
            entries.push_back(std::move(entry));
        }
    };
    if (list) {
        std::unordered_map<std::string_view, std::size_t> foundAt;
        foundAt.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) foundAt.emplace(found[i], i);
        for (const std::string_view path : list->paths)
            if (const auto it = foundAt.find(path); it != foundAt.end()) known[it->second] = true;
    } else {
        loadEntries();
        for (std::size_t i = 0; i < found.size(); ++i) known[i] = byPath.count(found[i]) > 0;
    }

    // The photos not indexed yet, measured a batch at a time on a few threads; a batch never
    // holds more than the limit leaves room for, so every photo that decodes in it counts, in
    // walk order, exactly as one at a time.
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!known[i]) pending.push_back(i);
    Run run;
    std::vector<PhotoEntry> added;
    for (std::size_t next = 0; next < pending.size() && run.added < limit;) {
        const std::size_t room = static_cast<std::size_t>(limit - run.added);
        const std::size_t batch = std::min(room, pending.size() - next);
        std::vector<std::optional<PhotoEntry>> measured(batch);
        inParallel(batch, std::min<std::size_t>(kMeasureWorkers, workersFor(batch, 1)), [&](std::size_t, std::size_t k) {
            const std::string& path = found[pending[next + k]];
            std::optional<Picture> picture;
            try {
                picture = ImageSource::load(path);
            } catch (const YeltoError&) {
                return;
            }
            measured[k] = measure(*picture, path);
        });
        for (std::size_t k = 0; k < batch; ++k) {
            if (!measured[k]) continue;
            const std::string& path = found[pending[next + k]];
            PhotoEntry entry = std::move(*measured[k]);
            entry.id = fs::path(path).filename().string();
            entry.path = path;
            entry.date = exifDate(Exif::read(path));
            if (!entry.date) entry.date = fileDate(path);
            added.push_back(std::move(entry));
            ++run.added;
        }
        next += batch;
    }
    if (list && added.empty()) {
        run.total = list->total;
        return run;
    }
    if (list) {
        list.reset();
        loadEntries();
    }
    for (PhotoEntry& entry : added) {
        byPath.emplace(*entry.path, entries.size());
        entries.push_back(std::move(entry));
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
    writeKnownPaths(into, sorted);
    run.total = static_cast<std::int64_t>(sorted.size());
    return run;
}

}  // namespace yelto::PhotoIndexer
