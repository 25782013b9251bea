#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::test {

// A fresh private folder under the system temporary folder, removed with everything in it
// (open to the jail's nobody when the tests run as root).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file below the folder (parents created) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// When the tests run as root, gives folder and everything in it to nobody, the user the jail
// runs commands as there, so that a jailed command may work in a project a test made.
void lendToJail(const std::string& folder);

// Makes (or resizes) a sparse file of this many zero bytes with no line feed, as `truncate -s`
// does: it costs no disk space, so a test can hand a tool gigabytes.
void makeSparseFile(const std::string& path, std::uint64_t bytes);

struct ProcessOutput {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with the given standard input; env entries are added to (or, with an empty
// value and unset=true, removed from) the current environment.
ProcessOutput runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& env = {},
                         const std::vector<std::string>& unset = {});

// A program running with pipes to its standard streams, for tests that talk to it over time.
// Environment entries work as for runProcess. A child still running when the value goes is
// killed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 const std::vector<std::string>& unset = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes to its standard input (which stays open).
    void write(std::string_view bytes);
    void closeInput();
    // The next line of its standard output without the LF; none at the end of the output or
    // when no whole line came within limit.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    // Its exit status (or 128 + signal) once it has ended; none while it still runs after limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);
    // What it wrote to standard error so far.
    const std::string& errors() const { return err_; }
    // For signalling it.
    pid_t pid() const { return pid_; }

private:
    // Reads what is there within limit into the buffers; false when both outputs have ended.
    bool pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int errFd_ = -1;
    std::string pendingOut_;
    std::string err_;
    std::optional<int> status_;
};

// The yelto program built beside the tests.
std::string yeltoBinary();

// Whether the process has ended (a zombie waiting for its reaper counts) within limit.
bool processGone(pid_t pid, std::chrono::milliseconds limit);

// The processes whose parent is pid, read from /proc.
std::vector<pid_t> childrenOf(pid_t pid);

// Waits until a file holds a whole line (a pid a script wrote, say) and returns that line;
// empty when none came within limit.
std::string awaitLine(const std::string& path, std::chrono::milliseconds limit);

// The text of the X clipboard of $DISPLAY once it reads `expected`, else after a few seconds:
// xclip takes the selection in a child it forks, so a copy can return before the text is there.
std::string settledClipboard(const std::string& expected);

// Whether a process with exactly this command line still runs once a few seconds have passed
// (the kernel reaps a killed pid namespace in the background); false as soon as none does.
bool outlives(const std::vector<std::string>& argv);

}  // namespace yelto::test
