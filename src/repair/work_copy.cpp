#include "repair/work_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/error.h"
#include "core/files.h"
#include "core/process.h"
#include "core/utf8.h"
#include "logic/logic_support.h"
#include "text/bounded_text.h"

namespace yelto {

namespace PatchTournament {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int error) {
    throw YeltoError::failed(path.native() + ": " + std::strerror(error));
}

// Horizontal whitespace is a plain tail line split; a line feed ends a tail line.
bool isTerminatorStart(unsigned char c) { return c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string_view statusName(Status status) {
    switch (status) {
        case Status::applyFailed: return "applyFailed";
        case Status::compileError: return "compileError";
        case Status::testFailed: return "testFailed";
        case Status::timeout: return "timeout";
        case Status::passed: return "passed";
    }
    return "testFailed";
}

const std::set<std::string, std::less<>>& skipped() {
    static const std::set<std::string, std::less<>> names = {".git", ".build", "node_modules", "__pycache__", ".venv"};
    return names;
}

bool valid(std::string_view path) {
    if (path.empty()) return false;
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
        path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (piece.empty() || piece == "." || skipped().count(piece)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

fs::path target(std::string_view path, const fs::path& root) {
    if (!valid(path)) throw YeltoError::usage("잘못된 경로: " + std::string(path));
    fs::path location = root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        location /= std::string(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
        struct stat st {};
        if (::lstat(location.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw YeltoError::usage("심볼릭 링크는 수정할 수 없습니다: " + std::string(path));
        if (slash == std::string_view::npos) return location;
        start = slash + 1;
    }
}

void write(const ChangeSet& changes, const fs::path& root) {
    const mode_t fileMode = static_cast<mode_t>(userFileMode());
    for (const auto& [path, text] : changes) {
        const fs::path location = target(path, root);
        // Missing folders get the umask's mode, as a project's own folders would.
        fs::path folder = root;
        const fs::path relative = location.parent_path().lexically_relative(root);
        for (const fs::path& piece : relative) {
            if (piece == ".") continue;
            folder /= piece;
            if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) fail(folder, errno);
        }
        struct stat st {};
        AtomicWriteOptions options;
        if (::lstat(location.c_str(), &st) != 0) options.mode = fileMode;
        options.followSymlink = false;
        writeFileAtomically(location, text, options);
    }
}

std::function<bool(const fs::directory_entry&)> leftOut(const fs::path& excluding) {
    return [excluding](const fs::directory_entry& entry) {
        return skipped().count(entry.path().filename().native()) > 0 || entry.path() == excluding;
    };
}

void copy(const fs::path& source, const fs::path& destination, const fs::path& excluding) {
    copyTree(source, destination, {.keepLinks = false, .leaveOut = leftOut(excluding)});
}

std::string readText(const fs::path& file, std::string_view shown) {
    std::string text;
    try {
        text = readFileSafely(file, kTextLimit);
    } catch (const FileReadError& e) {
        if (e.reason() == FileReadError::Reason::TooLarge)
            throw YeltoError::failed("파일이 너무 큽니다 (16MiB 초과): " + std::string(shown));
        if (e.reason() == FileReadError::Reason::NotFound)
            throw YeltoError::notFound("파일이 없습니다: " + std::string(shown));
        throw YeltoError::failed("파일을 읽을 수 없습니다: " + std::string(shown));
    }
    if (!utf8::isValid(text)) throw YeltoError::failed("UTF-8 텍스트가 아닙니다: " + std::string(shown));
    return text;
}

void Containment::check() const {
    if (settings.jailed && !Jail::usable(program)) throw YeltoError::usage(std::string(Jail::kUnavailable));
}

// Output scan

OutputScan::OutputScan(std::vector<const Regex*> patterns, std::size_t tailLines, TailMode mode)
    : patterns_(std::move(patterns)),
      matched_(patterns_.size(), false),
      tailLines_(tailLines),
      mode_(mode),
      tail_(tailLines) {}

void OutputScan::tailLine(std::string_view bytes, bool continuation) {
    if (tailLines_ == 0 || (bytes.empty() && !continuation)) return;
    // A long line keeps its end: the last kOverlap bytes, from a character's first byte on.
    if (bytes.size() > kOverlap) {
        bytes.remove_prefix(bytes.size() - kOverlap);
        while (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0xC0) == 0x80) bytes.remove_prefix(1);
    }
    tail_[tailNext_] = utf8::sanitize(bytes);
    tailNext_ = (tailNext_ + 1) % tail_.size();
    tailCount_ = std::min(tailCount_ + 1, tail_.size());
}

void OutputScan::keepMatches(std::size_t i, std::size_t limit, std::size_t maxBytes) {
    keepIndex_ = i;
    keepLimit_ = limit;
    keepBytes_ = maxBytes;
}

void OutputScan::scanLine(std::string_view bytes, bool continuation, bool ends) {
    if (ends && mode_ == TailMode::allBreaks) tailLine(bytes, continuation);
    // A window that continues a long line starts inside it: a word character in front keeps
    // "^" and "\b" from matching at its first byte, which the previous window saw already.
    std::string text;
    if (continuation) text = "x";
    text += utf8::sanitize(bytes);
    const RegexSubject subject(text, Unicode::UTF16Offsets::none);
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const bool want = keepIndex_ && *keepIndex_ == i && kept_.size() < keepLimit_;
        if (matched_[i] && !want) continue;
        if (patterns_[i]->contains(subject).value_or(false)) {
            matched_[i] = true;
            if (want) {
                const std::string_view shown = continuation ? std::string_view(text).substr(1) : std::string_view(text);
                kept_.push_back(BoundedText::cutLine(shown, keepBytes_));
            }
        }
    }
}

void OutputScan::tailByte(std::string_view chunk) {
    std::size_t start = 0;
    while (start < chunk.size()) {
        const std::size_t feed = chunk.find('\n', start);
        const std::string_view piece = chunk.substr(start, feed == std::string_view::npos ? chunk.npos : feed - start);
        // Only the head and the end of a long tail line survive; the middle is dropped as it streams.
        if (tailLine_.size() + piece.size() <= 2 * kLineBytes) {
            tailLine_.append(piece);
        } else {
            tailLineCut_ = true;
            tailLine_.append(piece);
            if (tailLine_.size() > 4 * kLineBytes) {
                tailLine_.erase(kLineBytes, tailLine_.size() - 3 * kLineBytes);
            }
        }
        if (feed == std::string_view::npos) return;
        std::string line = utf8::sanitize(tailLine_);
        if (line.size() > kLineBytes || tailLineCut_) line = BoundedText::cutLine(line, kLineBytes);
        tail_[tailNext_] = std::move(line);
        tailNext_ = (tailNext_ + 1) % tail_.size();
        tailCount_ = std::min(tailCount_ + 1, tail_.size());
        tailLine_.clear();
        tailLineCut_ = false;
        start = feed + 1;
    }
}

void OutputScan::feed(std::string_view chunk) {
    if (chunk.empty()) return;
    sawOutput_ = true;
    if (tailLines_ > 0 && mode_ == TailMode::lineFeeds) tailByte(chunk);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(chunk[i]);
        if (afterCR_) {
            afterCR_ = false;
            if (c == '\n') continue;
        }
        if (isTerminatorStart(c)) {
            scanLine(line_, continuation_);
            line_.clear();
            continuation_ = false;
            afterCR_ = c == '\r';
            continue;
        }
        if (c == 0x85 && !line_.empty() && static_cast<unsigned char>(line_.back()) == 0xC2) {
            line_.pop_back();
        } else if ((c == 0xA8 || c == 0xA9) && line_.size() >= 2 &&
                   static_cast<unsigned char>(line_[line_.size() - 2]) == 0xE2 &&
                   static_cast<unsigned char>(line_.back()) == 0x80) {
            line_.resize(line_.size() - 2);
        } else {
            line_.push_back(static_cast<char>(c));
            if (line_.size() >= kWindow) {
                scanLine(line_, continuation_, false);
                line_.erase(0, line_.size() - kOverlap);
                continuation_ = true;
            }
            continue;
        }
        scanLine(line_, continuation_);
        line_.clear();
        continuation_ = false;
    }
}

void OutputScan::finish() {
    if (!line_.empty() || continuation_) scanLine(line_, continuation_);
    line_.clear();
    continuation_ = false;
    if (tailLines_ > 0 && mode_ == TailMode::lineFeeds && !tailLine_.empty()) tailByte("\n");
}

std::string OutputScan::tail() const {
    std::string out;
    const std::size_t size = tail_.size();
    for (std::size_t k = 0; k < tailCount_; ++k) {
        if (k) out += '\n';
        out += tail_[(tailNext_ + size - tailCount_ + k) % size];
    }
    return out;
}

// Runs

std::optional<int> shell(std::string_view command, const fs::path& directory, const fs::path& scratch,
                         double timeout, const Containment& containment, OutputScan& scan) {
    const auto onOutput = [&scan](std::string_view chunk) { scan.feed(chunk); };
    std::optional<int> status;
    try {
        if (containment.settings.jailed) {
            Jail::Options options =
                Jail::workingIn(scratch, directory, containment.settings, containment.dataDirectory);
            options.environment = {{"PWD", directory.native()}};
            options.program = containment.program;
            status = Jail::stream(command, options, timeout, onOutput);
        } else {
            ProcessOptions options;
            options.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout, 1e9) * 1000));
            options.returnOnExit = true;
            options.onOutput = onOutput;
            options.workingDirectory = directory;
            options.environment = {{"PWD", directory.native()}};
            const ProcessResult result = Process::run({"/bin/sh", "-c", std::string(command)}, options);
            if (!result.timedOut) status = result.status;
        }
    } catch (const ProcessStartError&) {
        throw YeltoError::failed("시험 명령 실행 실패");
    }
    scan.finish();
    return status;
}

Scratch::Scratch() : owner_(logicTemp()) {}

const Regex& assertionPattern() {
    static const Regex pattern("(?i)\\bAssertionError\\b|\\bXCTAssert\\w*|(?m:^FAILED\\b)");
    return pattern;
}

const Regex& compilePattern() {
    static const Regex pattern("(?i)\\berror:|\\bSyntaxError\\b|cannot find|compilation failed");
    return pattern;
}

Status classify(const std::optional<int>& status, const OutputScan& scan) {
    if (!status) return Status::timeout;
    if (*status == 0) return Status::passed;
    if (scan.matched(0)) return Status::testFailed;
    if (scan.matched(1)) return Status::compileError;
    return Status::testFailed;
}

TestResult test(const fs::path& project, const ChangeSet& changes, std::string_view command, double timeout,
                const Containment& containment) {
    Jail::checkFolder(project);
    Jail::checkCopySize(project, containment.settings, leftOut({}));
    const Scratch scratch;
    const fs::path copyRoot = scratch.path() / "project";
    copy(project, copyRoot, scratch.path());
    write(changes, copyRoot);
    OutputScan scan({&assertionPattern(), &compilePattern()}, 40);
    const std::optional<int> status = shell(command, copyRoot, scratch.path(), timeout, containment, scan);
    return {classify(status, scan), scan.tail()};
}

}  // namespace PatchTournament

}  // namespace yelto
