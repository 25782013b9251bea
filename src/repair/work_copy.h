#pragma once

// PatchTournament's work copies: writing change sets, copying a project, jailed test runs and their
// classification.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "tool_kit/jail.h"
#include "text/regex.h"

namespace yelto {

namespace PatchTournament {

enum class Status { applyFailed, compileError, testFailed, timeout, passed };
std::string_view statusName(Status status);

// Relative path to the complete new text of that file.
using ChangeSet = std::map<std::string, std::string>;

// Folder and file names never written and never copied.
const std::set<std::string, std::less<>>& skipped();

// Whether a relative path may be written.
bool valid(std::string_view path);

// The location of path below root; a refused path or a symbolic link on the way is a usage error.
std::filesystem::path target(std::string_view path, const std::filesystem::path& root);

// Writes every file of the change set below root, atomically; a replaced file keeps its mode, a
// new one (and a new folder) gets the umask's. The first error stops the loop.
void write(const ChangeSet& changes, const std::filesystem::path& root);

// Copies the folder into destination (which must not exist): modes kept, the skipped names,
// the excluded location, links and anything that is neither a folder nor a regular file left
// out; file data through reflinks or copy_file_range where the file system offers them.
void copy(const std::filesystem::path& source, const std::filesystem::path& destination,
          const std::filesystem::path& excluding);

// What copy leaves out: the skipped names and the excluded location.
std::function<bool(const std::filesystem::directory_entry&)> leftOut(const std::filesystem::path& excluding);

// Reads a file named by a project path as UTF-8 text: at most 16 MiB, regular files only.
// Throws YeltoError naming the path.
std::string readText(const std::filesystem::path& file, std::string_view shown);
inline constexpr std::size_t kTextLimit = std::size_t{16} << 20;

// How test commands are contained.
struct Containment {
    Jail::Settings settings;
    std::filesystem::path dataDirectory;
    std::string program = "bwrap";

    // Fails with the jail's usage message when the jail is asked for and cannot run.
    void check() const;
};

// Reads a run's merged output as it streams: the lines (split at every Unicode line terminator,
// CR LF as one, decoded with invalid bytes replaced, over-long lines in overlapping windows) go
// through the patterns, and only the last lines split at "\n" are kept, each bounded.
class OutputScan {
public:
    // How the tail is cut into lines: at line feeds only, every line kept; or at every line
    // terminator, empty lines dropped (each line's last kOverlap bytes kept).
    enum class TailMode { lineFeeds, allBreaks };

    // Patterns are matched line by line; their flags must not let a match cross a line.
    OutputScan(std::vector<const Regex*> patterns, std::size_t tailLines, TailMode mode = TailMode::lineFeeds);

    void feed(std::string_view chunk);
    // Ends the last line; call once, after the last chunk.
    void finish();

    // Whether pattern i matched somewhere.
    bool matched(std::size_t i) const { return matched_[i]; }
    // Every line that matched pattern i, up to limit lines (needs keepMatches).
    void keepMatches(std::size_t i, std::size_t limit, std::size_t maxBytes);
    const std::vector<std::string>& matchedLines() const { return kept_; }
    // The last tailLines "\n"-separated lines, a final empty one dropped, joined by "\n".
    std::string tail() const;

    static constexpr std::size_t kWindow = std::size_t{1} << 20;
    static constexpr std::size_t kOverlap = std::size_t{1} << 16;
    static constexpr std::size_t kLineBytes = 4096;

private:
    void scanLine(std::string_view bytes, bool continuation, bool ends = true);
    void tailLine(std::string_view bytes, bool continuation);
    void tailByte(std::string_view chunk);

    std::vector<const Regex*> patterns_;
    std::vector<bool> matched_;
    std::size_t tailLines_;
    TailMode mode_;
    std::string line_;
    bool continuation_ = false;
    bool afterCR_ = false;
    std::vector<std::string> tail_;  // ring of finished tail lines
    std::size_t tailNext_ = 0;
    std::size_t tailCount_ = 0;
    std::string tailLine_;
    bool tailLineCut_ = false;
    bool sawOutput_ = false;
    std::optional<std::size_t> keepIndex_;
    std::size_t keepLimit_ = 0;
    std::size_t keepBytes_ = 0;
    std::vector<std::string> kept_;
};

// Runs `/bin/sh -c command` in directory (a folder of scratch, bound writable at its own path)
// with PWD set, output streamed into scan. Jailed unless the settings say "off"; then its own
// process group, killed at the deadline. The status, or none when the deadline passed. Throws
// YeltoError::failed "시험 명령 실행 실패" when it cannot start, the jail's usage error without
// a usable jail.
std::optional<int> shell(std::string_view command, const std::filesystem::path& directory,
                         const std::filesystem::path& scratch, double timeout, const Containment& containment,
                         OutputScan& scan);

// A scratch folder (makeScratchDir), removed with everything in it when this ends.
class Scratch {
public:
    Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return owner_.path(); }

private:
    ScratchDir owner_;
};

struct TestResult {
    Status status = Status::testFailed;
    std::string tail;
};

// Copies the project into a fresh scratch folder, writes the changes there, runs the command in
// the copy and classifies the run; the scratch folder is removed on every exit.
TestResult test(const std::filesystem::path& project, const ChangeSet& changes, std::string_view command,
                double timeout, const Containment& containment);

// The verdict of a finished run from its status and its scan (patterns: assertion, compile).
Status classify(const std::optional<int>& status, const OutputScan& scan);

// The two classification patterns, built once.
const Regex& assertionPattern();
const Regex& compilePattern();

}  // namespace PatchTournament

}  // namespace yelto
