#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yelto {

// The program could not be started (missing, not executable); errorNumber is the errno.
class ProcessStartError : public std::exception {
public:
    ProcessStartError(int errorNumber, std::string message)
        : errorNumber_(errorNumber), message_(std::move(message)) {}
    int errorNumber() const { return errorNumber_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int errorNumber_;
    std::string message_;
};

// A conversation over two more pipes: the child reads descriptor 3 and writes descriptor 4
// (chromium --remote-debugging-pipe speaks this way).
struct ProcessConversation {
    // Called once when the child has started, with each chunk the child writes on descriptor 4
    // and, with an empty chunk, at least every tick. It appends what the child should read to
    // `send`; false ends the run and kills the child's group. The child closing descriptor 4
    // ends the run the same way.
    std::function<bool(std::string_view received, std::string& send)> step;
    std::chrono::milliseconds tick{50};
};

struct ProcessOptions {
    // Written to the child's standard input, which is closed afterwards.
    std::string input;
    // Past it the child's whole process group is killed.
    std::chrono::milliseconds timeout{10'000};
    // Bytes kept per stream; a child that writes more is killed with its group.
    std::size_t outputCap = 16u << 20;
    // true: bytes past outputCap are read and dropped and the child runs on (outputCapped stays
    // false), so a talkative command still ends with its own status.
    bool dropPastCap = false;
    // true: the call returns once the child itself has exited and what its pipes hold has been
    // read, even when a background descendant keeps them open; that descendant is left running.
    bool returnOnExit = false;
    // false: standard output and error go to /dev/null and only the child's own exit is awaited,
    // so a program that leaves a helper running in the background (xclip, wl-copy) returns at once.
    bool captureOutput = true;
    // Set: standard output and error share one pipe and every chunk read from it goes here as it
    // arrives; nothing is kept in the result and outputCap does not apply, so an endless printer
    // costs no memory.
    std::function<void(std::string_view)> onOutput;
    std::optional<std::filesystem::path> workingDirectory;
    // Set: descriptors 3 and 4 of the child carry this conversation.
    std::optional<ProcessConversation> conversation;
    // Environment changes over the current one: a value sets the variable, none removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

struct ProcessResult {
    int status = -1;            // exit status, or 128 + signal
    bool timedOut = false;      // killed after the timeout
    bool outputCapped = false;  // killed after a stream passed the cap
    bool cancelled = false;     // killed because the call it worked for was cancelled
    std::string out;
    std::string err;

    bool succeeded() const { return status == 0 && !timedOut && !outputCapped && !cancelled; }
};

namespace Process {

// Runs argv[0] (looked up in PATH when it has no "/") with exactly these arguments and no shell,
// in a process group of its own, with every signal reset to its default and none blocked.
// Standard input is written and both output streams drained together, so neither side can
// block the other. When the calling thread works for a call (CancellationToken::current()),
// cancelling that call kills the child's group. Throws ProcessStartError when the program
// cannot be started.
ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the program at `program` in the foreground: it shares this process's terminal, standard
// streams and process group, gets exactly `environment` ("NAME=VALUE" each) with every signal
// reset to its default and none blocked, and has no timeout. Meanwhile SIGINT and SIGQUIT are
// ignored here, since the terminal sends them to the child too and its status is what counts.
// Returns the exit status, or 128 + signal. Throws ProcessStartError when it cannot be started.
int runForeground(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment);

// Kills the process group of every child that run is waiting for now, and of every child it
// starts from here on, so that nothing outlives a process that is stopping. Safe to call from
// any thread, more than once.
void killEveryGroup() noexcept;

// Whether a program of that name is found in PATH (or, with a "/", is executable).
bool available(const std::string& program);

// The absolute path of the running program, from /proc/self/exe. Throws YeltoError::failed.
std::string selfPath();

}  // namespace Process

}  // namespace yelto
