#include "logic/logic_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/error.h"
#include "core/file_descriptor.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/strings.h"
#include "core/text_decoder.h"
#include "core/scope_exit.h"
#include "core/utf8.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

std::vector<std::string> hits(std::string_view text, std::string_view pattern) {
    std::vector<std::string> out;
    try {
        const Regex regex(pattern);
        const RegexSubject subject(text);
        const RegexFindOptions options{.groups = false};
        for (const RegexMatch& m : regex.findAll(subject, options).matches) out.push_back(subject.slice(m.range));
    } catch (const YeltoError&) {
        return {};
    }
    return out;
}

namespace {

namespace fs = std::filesystem;

// A folder's entries in name order: the name and whether it is a real folder. Entries are typed
// from the directory listing itself (a stat only where the file system leaves the type out);
// symbolic links and other entries are left out, and so are the tool folders. Takes `fd`.
using Entries = std::vector<std::pair<std::string, bool>>;

Entries listFolder(int fd) {
    Entries entries;
    if (fd < 0) return entries;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return entries;
    }
    const ScopeExit closeListing([&] { ::closedir(listing); });
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == ".." || entryName == ".git" || entryName == ".build" ||
            entryName == "node_modules")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            entries.emplace_back(entryName, true);
        else if (type == DT_REG)
            entries.emplace_back(entryName, false);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The open folder fd again with a listing position of its own (a duplicated descriptor would share
// fd's, so a folder listed once would list nothing the second time).
int reopen(int fd) { return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Depth first, each folder's entries in name order, so the files kept before the cap are the
// same whatever order the file system lists them in. Each folder is opened below its parent's
// descriptor without following a link. Takes the open folder `fd`.
void walkSorted(int fd, const fs::path& folder, std::vector<fs::path>& files) {
    const FileDescriptor parent(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    for (const auto& [entryName, isFolder] : listFolder(fd)) {
        if (files.size() >= kLogicFileLimit) return;
        if (isFolder)
            walkSorted(parent.valid() ? ::openat(parent.get(), entryName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1,
                       folder / entryName, files);
        else
            files.push_back(folder / entryName);
    }
}

// The same walk with the folders listed on several threads (on a large tree the one-thread walk
// is mostly waiting on the file system), then laid out as walkSorted lays them out. Each folder is
// opened from the root's descriptor by its path below it, refusing any link on the way
// (openat2), so no descriptor is held per waiting folder. Nothing when the kernel refuses openat2
// or a path is too long for it, or the tree is much larger than the cap (walkSorted then stops
// early instead).
class ParallelWalk {
public:
    ParallelWalk(int rootFd, std::size_t workers) : rootFd_(rootFd), workers_(workers) {}

    std::optional<std::vector<fs::path>> run(const fs::path& folder) {
        folders_.push_back({});
        waiting_.push_back(0);
        std::vector<std::thread> threads;
        for (std::size_t w = 1; w < workers_; ++w) threads.emplace_back([this] { work(); });
        work();
        for (std::thread& t : threads) t.join();
        if (givenUp_) return std::nullopt;
        std::vector<fs::path> files;
        layOut(0, folder, files);
        return files;
    }

private:
    struct Folder {
        std::string relative;  // below the root; empty for the root
        Entries entries;
        std::vector<std::size_t> folders;  // the index of each folder entry's own, in entry order
    };

    int open(const std::string& relative, bool& refused) const {
        if (relative.empty()) return reopen(rootFd_);
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const int fd = static_cast<int>(::syscall(SYS_openat2, rootFd_, relative.c_str(), &how, sizeof how));
        // A path past the kernel's length limit is walked on one thread, a component at a time.
        refused = fd < 0 && (errno == ENOSYS || errno == EPERM || errno == ENAMETOOLONG);
        return fd;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || busy_ == 0 || givenUp_; });
            if (givenUp_ || waiting_.empty()) break;
            const std::size_t index = waiting_.back();
            waiting_.pop_back();
            ++busy_;
            const std::string relative = folders_[index].relative;
            lock.unlock();
            bool refused = false;
            Entries entries = listFolder(open(relative, refused));
            lock.lock();
            --busy_;
            givenUp_ = givenUp_ || refused;
            std::vector<std::size_t> below;
            for (const auto& [name, isFolder] : entries) {
                if (!isFolder) {
                    ++listed_;
                    continue;
                }
                below.push_back(folders_.size());
                folders_.push_back({relative.empty() ? name : relative + "/" + name, {}, {}});
            }
            // The last one waiting is taken first: the first subfolder next, near the one-thread order.
            waiting_.insert(waiting_.end(), below.rbegin(), below.rend());
            folders_[index].entries = std::move(entries);
            folders_[index].folders = std::move(below);
            if (listed_ > 4 * kLogicFileLimit) givenUp_ = true;
            changed_.notify_all();
        }
    }

    void layOut(std::size_t index, const fs::path& folder, std::vector<fs::path>& files) const {
        const Folder& here = folders_[index];
        std::size_t next = 0;
        for (const auto& [entryName, isFolder] : here.entries) {
            if (files.size() >= kLogicFileLimit) return;
            if (isFolder)
                layOut(here.folders[next++], folder / entryName, files);
            else
                files.push_back(folder / entryName);
        }
    }

    const int rootFd_;
    const std::size_t workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Folder> folders_;
    std::vector<std::size_t> waiting_;
    std::size_t busy_ = 0;
    std::size_t listed_ = 0;
    bool givenUp_ = false;  // openat2 refused, or far more files than the cap: walk on one thread
};

}  // namespace

std::vector<std::filesystem::path> logicFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    const fs::directory_iterator probe(folder, ec);
    if (ec) throw YeltoError::usage("폴더를 열 수 없습니다.");
    const FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<std::vector<fs::path>> walked;
    if (const std::size_t workers = workersFor(8, 1); root.valid() && workers > 1)
        walked = ParallelWalk(root.get(), workers).run(folder);
    std::vector<fs::path> files;
    if (walked)
        files = std::move(*walked);
    else if (root.valid())
        walkSorted(reopen(root.get()), folder, files);
    std::stable_sort(files.begin(), files.end(),
                     [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

std::string logicRelative(const std::filesystem::path& file, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    auto resolved = [](const fs::path& p) {
        std::error_code ec;
        fs::path r = fs::weakly_canonical(p, ec);
        return ec ? p.lexically_normal() : r;
    };
    auto below = [](const std::string& f, const std::string& r) -> std::optional<std::string> {
        if (r == "/") return f.empty() ? f : f.substr(1);
        if (f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/')
            return f.substr(r.size() + 1);
        return std::nullopt;
    };
    if (auto rel = below(resolved(file).native(), resolved(root).native())) return *rel;
    if (auto rel = below(file.native(), root.native())) return *rel;
    return file.filename().native();
}

std::string randomUUID() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw YeltoError::failed(std::string("난수를 얻을 수 없습니다: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

ScratchDir logicTemp() { return makeScratchDir(); }

std::optional<double> logicNumber(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with("+")) {
        digits.remove_prefix(1);
        if (digits.starts_with("-") || digits.starts_with("+")) return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    double x = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

double logicQuantile(const std::vector<double>& ascending, double q) {
    const double p = q * static_cast<double>(ascending.size() - 1);
    const auto lo = static_cast<std::size_t>(p);
    const auto hi = static_cast<std::size_t>(std::ceil(p));
    const double f = p - static_cast<double>(lo);
    return (1 - f) * ascending[lo] + f * ascending[hi];
}

void LogicCSVParser::checkRecordSize() const {
    if (recordBytes_ + field_.size() > kLogicCSVMaxRecordBytes)
        throw YeltoError::usage("CSV 행이 너무 깁니다(최대 4MiB).");
}

void LogicCSVParser::endField() {
    // Each field counts its separator too, so a line of commas alone is bounded as well.
    recordBytes_ += field_.size() + 1;
    if (utf8::isValid(field_))
        record_.push_back(std::move(field_));
    else
        record_.push_back(utf8::sanitize(field_));
    field_.clear();
    checkRecordSize();
}

void LogicCSVParser::endRecord() {
    endField();
    if (!haveHeader_) {
        header_.reserve(record_.size());
        for (const std::string& name : record_) header_.emplace_back(Unicode::trimWhitespace(name));
        std::vector<std::string_view> sorted(header_.begin(), header_.end());
        std::sort(sorted.begin(), sorted.end());
        const bool repeated = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
        if (repeated || std::any_of(header_.begin(), header_.end(), [](const std::string& n) { return n.empty(); }))
            throw YeltoError::usage("CSV 열 이름을 확인하세요.");
        haveHeader_ = true;
    } else {
        if (record_.size() > header_.size()) throw YeltoError::usage("CSV 열 수 초과");
        record_.resize(header_.size());
        handler_(header_, record_);
    }
    record_.clear();
    recordBytes_ = 0;
}

void LogicCSVParser::feed(std::string_view chunk) {
    if (chunk.empty()) return;
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (!started_) {
        started_ = true;
        if (chunk.size() >= 3 && static_cast<unsigned char>(p[0]) == 0xEF &&
            static_cast<unsigned char>(p[1]) == 0xBB && static_cast<unsigned char>(p[2]) == 0xBF)
            p += 3;
    }
    while (p < end) {
        if (afterCR_) {
            afterCR_ = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        if (inQuotes_) {
            const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            if (!q) {
                field_.append(p, end);
                checkRecordSize();
                return;
            }
            field_.append(p, q);
            checkRecordSize();
            inQuotes_ = false;
            quoteClosed_ = true;
            p = q + 1;
            continue;
        }
        // Plain bytes up to the next byte with a meaning go in one append.
        const char* q = p;
        while (q < end && *q != ',' && *q != '"' && *q != '\n' && *q != '\r') ++q;
        if (q > p) {
            field_.append(p, q);
            checkRecordSize();
            quoteClosed_ = false;
            p = q;
            if (p == end) return;
        }
        const char c = *p++;
        if (c == '"') {
            if (quoteClosed_) {
                field_ += '"';
                inQuotes_ = true;
                quoteClosed_ = false;
            } else if (field_.empty()) {
                inQuotes_ = true;
            } else {
                field_ += '"';
            }
            continue;
        }
        quoteClosed_ = false;
        if (c == ',') {
            endField();
        } else {
            afterCR_ = c == '\r';
            endRecord();
        }
    }
}

std::vector<std::string> LogicCSVParser::finish() {
    if (inQuotes_) throw YeltoError::usage("CSV 인용부호 오류");
    if (!record_.empty() || !field_.empty() || quoteClosed_) {
        quoteClosed_ = false;
        endRecord();
    }
    if (!haveHeader_) throw YeltoError::usage("빈 CSV");
    return std::move(header_);
}

std::vector<std::string> logicCSV(std::string_view path, const LogicCSVRow& handler) {
    const std::string expanded = expandTilde(path);
    const DecodedFile decoded(expanded);
    // Profiles, counts and groups over bytes no encoding reads would be of nothing.
    if (decoded.reading().unknown) throw YeltoError::usage("문자 인코딩을 알 수 없어 읽지 않습니다: " + expanded);
    ReadingNotes::report(decoded.reading());
    StreamedFile file(decoded.path());
    LogicCSVParser parser(handler);
    std::vector<char> buffer(65536);
    for (;;) {
        std::size_t n = 0;
        try {
            n = file.read(buffer.data(), buffer.size());
        } catch (const FileReadError& error) {
            throw YeltoError::failed("파일을 읽을 수 없습니다: " + expanded + " (" + std::strerror(error.errorNumber()) + ")");
        }
        if (n == 0) break;
        parser.feed(std::string_view(buffer.data(), n));
    }
    return parser.finish();
}

JSONValue jsonTexts(const std::vector<std::string>& texts) {
    JSONValue::Array out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(t);
    return JSONValue(std::move(out));
}

namespace {

}  // namespace

std::optional<std::chrono::sys_days> civilDay(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                          std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok()) return std::nullopt;  // 30 February and the like
    return std::chrono::sys_days(ymd);
}


std::optional<std::chrono::sys_seconds> parseISODateTime(std::string_view text) {
    static const Regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|([+-])(\d{2}):?(\d{2}))$)");
    const RegexSubject subject(text);
    const RegexFirst m = form.findFirst(subject);
    if (!m.match) return std::nullopt;
    auto group = [&](std::size_t i) { return *Strings::parseInteger(subject.slice(*m.match->groups[i])); };
    const auto day = civilDay(group(0), group(1), group(2));
    const std::int64_t hour = group(3), minute = group(4), second = group(5);
    if (!day || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::int64_t offset = 0;
    if (m.match->groups[7]) {
        const std::int64_t oh = group(8), om = group(9);
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 60 + om) * 60;
        if (subject.slice(*m.match->groups[7]) == "-") offset = -offset;
    }
    return std::chrono::sys_seconds(*day) + std::chrono::seconds(hour * 3600 + minute * 60 + second - offset);
}

}  // namespace yelto
