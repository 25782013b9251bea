#include "logic/butler_planner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "core/utf8.h"
#include "tool_kit/shell.h"
#include "logic/logic_support.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace ButlerPlanner {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPreviewBytes = 8192;
constexpr std::size_t kPreviewCharacters = 2000;

YeltoError systemError(const fs::path& path, int error) {
    std::string message = path.native() + ": " + std::strerror(error);
    if (error == ENOENT || error == ENOTDIR) return YeltoError::notFound(std::move(message));
    if (error == EACCES || error == EPERM) return YeltoError::permissionDenied(std::move(message));
    return YeltoError::failed(std::move(message));
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? fs::path() : r;
}

// The extension after the last full stop of a name (none for a leading or trailing one).
std::optional<std::string> extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return name.substr(dot + 1);
}

std::string stemOf(const std::string& name) {
    return extensionOf(name) ? name.substr(0, name.rfind('.')) : name;
}

std::string isoUTC(std::chrono::sys_seconds t) {
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{t - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

std::string pdfPreview(const fs::path& file) {
    const ShellResult r =
        Shell::exec({"pdftotext", "-f", "1", "-l", "2", file.native(), "-"}, std::nullopt, 10, Shell::Environment{}, 400000);
    if (!r.ok()) return {};
    // The same bound as any other preview: a long document would otherwise ride whole in every scan.
    const std::string text = utf8::sanitize(r.stdout);
    return std::string(Unicode::graphemePrefix(text, kPreviewCharacters));
}

std::string textPreview(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    std::string bytes(kPreviewBytes, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw systemError(file, error);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return {};
    std::string text = utf8::sanitize(bytes);
    text.resize(Unicode::graphemePrefix(text, kPreviewCharacters).size());
    return text;
}

JSONValue movesJSON(const std::vector<Move>& moves) {
    JSONValue::Array out;
    for (const Move& m : moves)
        out.push_back(JSONValue::object({{"source", m.source.native()}, {"destination", m.destination.native()}}));
    return JSONValue(std::move(out));
}

void writeRecord(const fs::path& record, const std::vector<Move>& moves) {
    writeFileAtomically(record, *writeJSON(movesJSON(moves)), {.mode = 0600});
}

std::string moveFailure(int error) {
    if (error == EEXIST) return "경로 충돌";
    if (error == EXDEV) return "다른 파일 시스템으로는 옮기지 않습니다";
    return std::strerror(error);
}

bool realFolderOrNothing(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

// Locks the record file itself; retried when an undo that held it before replaced the file.
class RecordLock {
public:
    explicit RecordLock(const fs::path& record) {
        for (;;) {
            fd_ = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) throw systemError(record, errno);
            while (::flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    const int error = errno;
                    ::close(fd_);
                    throw systemError(record, error);
                }
            }
            struct stat held {}, current {};
            if (::fstat(fd_, &held) == 0 && ::stat(record.c_str(), &current) == 0 && held.st_ino == current.st_ino &&
                held.st_dev == current.st_dev)
                return;
            ::close(fd_);
        }
    }
    ~RecordLock() { ::close(fd_); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

int moveExclusive(const fs::path& from, const fs::path& to) { return renameNoReplace(from, to); }

bool exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string clean(std::string_view name) {
    static const std::string forbidden = "/\\:*?\"<>|";
    std::string kept;
    Unicode::forEachCodePoint(name, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (cp < 0x80 && forbidden.find(static_cast<char>(cp)) != std::string::npos) return;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return;
        kept.append(name.substr(offset, length));
    });
    kept = utf8::sanitize(kept);
    // White space, line breaks and full stops at both ends.
    std::string_view s = kept;
    for (;;) {
        const std::string_view before = s;
        s = Unicode::trimWhitespace(s);
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        while (!s.empty() && s.back() == '.') s.remove_suffix(1);
        if (s == before) break;
    }
    std::string out(Unicode::graphemePrefix(s, 80));
    if (out.empty()) throw YeltoError::usage("빈 이름");
    return out;
}

fs::path recordPath(const fs::path& dataDirectory, std::string_view id) {
    return dataDirectory / "butler" / ("undo-" + std::string(id) + ".json");
}

JSONValue scan(std::string_view folder, std::optional<std::chrono::sys_seconds> since) {
    const fs::path root = fs::absolute(fs::path(expandTilde(folder)));
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) throw systemError(root, ec.value());
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw systemError(root, ec.value());
        const std::string name = it->path().filename().native();
        if (!name.empty() && name.front() == '.') continue;
        // A name that is not UTF-8 (CP949 from an old archive) cannot be named back in a plan: its
        // listed form would hold U+FFFD, which no file has, or which another file's name has.
        if (!utf8::isValid(name)) continue;
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });

    JSONValue::Array files;
    for (const fs::path& path : entries) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) throw systemError(path, errno);
        if (!S_ISREG(st.st_mode)) continue;
        const auto modified = std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec));
        if (since && modified < *since) continue;
        // A file modified within the second of `since` counts as modified at it.
        const std::string name = path.filename().native();
        const auto extension = extensionOf(name);
        const std::string lowerExtension = extension ? Unicode::toLower(*extension) : "";
        const std::string preview = lowerExtension == "pdf" ? pdfPreview(path) : textPreview(path);
        files.push_back(JSONValue::object({
            {"source", utf8::sanitize(name)},
            {"name", utf8::sanitize(stemOf(name))},
            {"extension", utf8::sanitize(lowerExtension)},
            {"size", static_cast<double>(st.st_size)},
            {"modified", isoUTC(modified)},
            {"preview", preview},
        }));
    }
    return JSONValue::object({{"files", JSONValue(std::move(files))}});
}

std::vector<Move> plan(std::string_view folder, const std::vector<Item>& items) {
    static const Regex datePattern(R"(^\d{4}-(0[1-9]|1[0-2])(-\d\d)?$)");
    const fs::path given = fs::absolute(fs::path(expandTilde(folder)));
    std::error_code ec;
    const fs::path root = fs::canonical(given, ec);
    if (ec) throw systemError(given, ec.value());

    std::set<std::string> seen, planned;
    std::vector<Move> moves;
    for (const Item& item : items) {
        const auto source = item.find("source");
        const auto date = item.find("date");
        const bool ok = !item.empty() && source != item.end() && source->second.find('/') == std::string::npos &&
                        source->second.find('\0') == std::string::npos && seen.insert(source->second).second &&
                        date != item.end() && datePattern.matchesWhole(RegexSubject(date->second)).value_or(false);
        if (!ok) throw YeltoError::usage("source·date 오류");
        const fs::path file = root / source->second;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) throw systemError(file, errno);
        if (!S_ISREG(st.st_mode)) throw YeltoError::usage("일반 파일 필요");

        const auto category = item.find("category");
        const std::string categoryName = clean(category == item.end() ? "" : category->second);
        const auto given_name = item.find("name");
        const std::string base = clean(given_name == item.end() ? stemOf(source->second) : given_name->second);

        const fs::path categoryFolder = root / categoryName;
        const fs::path monthFolder = categoryFolder / date->second.substr(0, 7);
        for (const fs::path& f : {categoryFolder, monthFolder})
            if (!realFolderOrNothing(f)) throw YeltoError::usage("대상 폴더 오류");

        const auto extension = extensionOf(source->second);
        const std::string extensionPart = extension ? "." + *extension : "";
        fs::path candidate = monthFolder / (base + extensionPart);
        for (int n = 2; ButlerPlanner::exists(candidate) || planned.contains(candidate.native()); ++n)
            candidate = monthFolder / (base + "-" + std::to_string(n) + extensionPart);
        planned.insert(candidate.native());
        moves.push_back({file, candidate});
    }
    return moves;
}

JSONValue apply(std::string_view folder, const std::vector<Item>& items, const fs::path& dataDirectory, bool dryRun) {
    const std::vector<Move> moves = plan(folder, items);
    const std::string id = randomUUID();
    const fs::path record = recordPath(dataDirectory, id);
    if (dryRun) return JSONValue::object({{"dryRun", true}, {"moves", movesJSON(moves)}});

    createPrivateDirectories(record.parent_path());
    std::vector<Move> done;
    std::vector<std::string> errors;
    for (const Move& move : moves) {
        try {
            const fs::path month = move.destination.parent_path();
            std::error_code ec;
            fs::create_directories(month, ec);  // the user's folders: the usual mode under the umask
            if (ec) throw systemError(month, ec.value());
            if (!realFolderOrNothing(month.parent_path()) || !realFolderOrNothing(month) || !ButlerPlanner::exists(month))
                throw YeltoError::usage("대상 폴더 오류");
            if (resolved(move.destination) != move.destination || ButlerPlanner::exists(move.destination))
                throw YeltoError::usage("경로 충돌");
            std::vector<Move> ahead = done;
            ahead.push_back(move);
            writeRecord(record, ahead);
            if (const int error = moveExclusive(move.source, move.destination)) throw YeltoError::usage(moveFailure(error));
            done.push_back(move);
        } catch (const YeltoError& e) {
            errors.push_back(move.destination.native() + " " + e.message());
            break;
        }
    }
    writeRecord(record, done);
    return JSONValue::object({{"id", id}, {"moves", movesJSON(done)}, {"errors", jsonTexts(errors)}});
}

JSONValue undo(std::string_view id, const fs::path& dataDirectory, bool dryRun) {
    if (!isUUID(id)) throw YeltoError::usage("기록 ID 오류");
    fs::path record = recordPath(dataDirectory, id);
    // Ids are made upper-case; one given in lower case still finds its record.
    if (!ButlerPlanner::exists(record)) {
        const fs::path upper = recordPath(dataDirectory, Unicode::toUpper(id));
        if (ButlerPlanner::exists(upper)) record = upper;
    }
    const RecordLock lock(record);
    std::string text;
    try {
        text = readFileSafely(record, std::size_t{64} << 20);
    } catch (const FileReadError& e) {
        throw systemError(record, e.errorNumber() ? e.errorNumber() : EIO);
    }
    const auto parsed = parseJSON(text);
    const auto fail = [&] { return YeltoError::failed("이동 기록을 읽을 수 없습니다: " + record.native()); };
    if (!parsed || !parsed->isArray()) throw fail();
    std::vector<std::map<std::string, std::string>> orders;
    for (const JSONValue& entry : *parsed->arrayValue()) {
        if (!entry.isObject()) throw fail();
        std::map<std::string, std::string> order;
        for (const auto& [k, v] : *entry.objectValue()) {
            if (!v.isString()) throw fail();
            order[k] = *v.stringValue();
        }
        orders.push_back(std::move(order));
    }

    std::vector<std::string> restored, skipped;
    std::vector<bool> keep(orders.size(), true);
    for (std::size_t i = orders.size(); i-- > 0;) {
        const auto& order = orders[i];
        const auto s = order.find("source");
        const auto d = order.find("destination");
        if (order.empty() || s == order.end() || d == order.end()) throw YeltoError::usage("기록 오류");
        const fs::path source = s->second, destination = d->second;
        const bool blocked = ButlerPlanner::exists(source) || !ButlerPlanner::exists(destination) || resolved(destination) != destination ||
                             resolved(source) != source;
        if (blocked) {
            skipped.push_back(s->second);
            continue;
        }
        if (dryRun) {
            restored.push_back(s->second);
            continue;
        }
        if (moveExclusive(destination, source) == 0) {
            restored.push_back(s->second);
            keep[i] = false;
        } else {
            skipped.push_back(s->second);
        }
    }
    if (!dryRun) {
        std::vector<Move> kept;
        for (std::size_t i = 0; i < orders.size(); ++i)
            if (keep[i]) kept.push_back({orders[i].at("source"), orders[i].at("destination")});
        writeRecord(record, kept);
    }
    return JSONValue::object(
        {{"dryRun", dryRun}, {"restored", jsonTexts(restored)}, {"skipped", jsonTexts(skipped)}});
}

}  // namespace ButlerPlanner

}  // namespace yelto
