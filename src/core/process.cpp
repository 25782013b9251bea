#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/cancellation.h"
#include "core/error.h"
#include "core/file_descriptor.h"

extern char** environ;

namespace yelto {
namespace {

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

void makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError(errno, std::string("pipe: ") + std::strerror(errno));
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
}

// Every signal back to its default and none blocked in the child, whatever this process set.
void resetSignals(posix_spawnattr_t& attributes) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
}

// Moves the descriptor to 10 or above, so that mapping a conversation's ends to 3 and 4 in the
// child can never overwrite one with the other.
void lift(FileDescriptor& fd) {
    const int high = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10);
    if (high < 0) throw ProcessStartError(errno, std::string("fcntl: ") + std::strerror(errno));
    fd.reset(high);
}

std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> env;
    std::vector<std::string> order;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        if (!env.count(name)) order.push_back(name);
        env[name] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            if (!env.count(name)) order.push_back(name);
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& name : order)
        if (auto it = env.find(name); it != env.end()) out.push_back(name + "=" + it->second);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Blocks SIGPIPE on this thread while writing to the child, so a child that closes its input
// early makes write fail with EPIPE instead of killing the process; a pending SIGPIPE raised
// here is consumed before the old mask comes back.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &old_);
    }
    ~SigpipeGuard() {
        if (!alreadyPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipeSet;
                sigemptyset(&pipeSet);
                sigaddset(&pipeSet, SIGPIPE);
                const timespec zero{0, 0};
                sigtimedwait(&pipeSet, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_{};
    bool alreadyPending_ = false;
};

// The process groups of the children that run is waiting for, so that a process that stops
// can kill them all. Once it has, a child that registers later is killed at once: one started
// by a thread that has not heard of the stop yet must not survive it either.
class LiveGroups {
public:
    // Never destroyed: threads still running at exit may use it.
    static LiveGroups& shared() {
        static LiveGroups* const groups = new LiveGroups;
        return *groups;
    }

    void add(pid_t group) {
        std::lock_guard lock(mutex_);
        groups_.insert(group);
        if (stopping_) ::kill(-group, SIGKILL);
    }
    void remove(pid_t group) {
        std::lock_guard lock(mutex_);
        groups_.erase(group);
    }
    void killAll() noexcept {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const pid_t group : groups_) ::kill(-group, SIGKILL);
    }

private:
    std::mutex mutex_;
    std::set<pid_t> groups_;
    bool stopping_ = false;
};

// A started child, registered while it lives. A child that is still not reaped when this goes
// (an exception left run early) is killed with its group and reaped, never left behind.
class LiveChild {
public:
    explicit LiveChild(pid_t pid) : pid_(pid) { LiveGroups::shared().add(pid_); }
    ~LiveChild() {
        if (!reaped_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        LiveGroups::shared().remove(pid_);
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    void markReaped() { reaped_ = true; }

private:
    pid_t pid_;
    bool reaped_ = false;
};

// Becomes readable when the call the current thread works for is cancelled, so that the
// loops below wake at once; never readable outside a call.
class CancelSignal {
public:
    CancelSignal() {
        const CancellationToken* token = CancellationToken::current();
        if (!token) return;
        fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (fd_.get() < 0) return;
        registration_ = token->onCancel([fd = fd_.get()] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
        });
    }
    int fd() const { return fd_.get(); }
    bool fired() const {
        if (fd_.get() < 0) return false;
        pollfd p{fd_.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    FileDescriptor fd_;  // declared first: the registration that writes to it goes before it closes
    CancellationToken::Registration registration_;
};

}  // namespace

namespace Process {

void killEveryGroup() noexcept { LiveGroups::shared().killAll(); }

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty() || argv[0].empty()) throw ProcessStartError(EINVAL, "no program given");

    Pipe in, out, err;
    makePipe(in);
    FileDescriptor devNull;
    const bool streaming = static_cast<bool>(options.onOutput);
    if (options.captureOutput) {
        makePipe(out);
        if (!streaming) makePipe(err);
    } else {
        devNull.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (devNull.get() < 0)
            throw ProcessStartError(errno, std::string("/dev/null: ") + std::strerror(errno));
    }
    // The conversation's pipes: the child reads toChild on 3 and writes fromChild on 4.
    const bool talking = options.conversation && options.conversation->step;
    Pipe toChild, fromChild;
    if (talking) {
        makePipe(toChild);
        makePipe(fromChild);
        lift(toChild.read);
        lift(fromChild.write);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, options.captureOutput ? out.write.get() : devNull.get(), 1);
    posix_spawn_file_actions_adddup2(&actions,
                                     !options.captureOutput ? devNull.get()
                                     : streaming            ? out.write.get()
                                                            : err.write.get(),
                                     2);
    if (talking) {
        posix_spawn_file_actions_adddup2(&actions, toChild.read.get(), 3);
        posix_spawn_file_actions_adddup2(&actions, fromChild.write.get(), 4);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, talking ? 5 : 3);
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    resetSignals(attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_USEVFORK);

    std::vector<std::string> args = argv;
    std::vector<char*> argPointers = pointers(args);
    std::vector<std::string> env = buildEnvironment(options);
    std::vector<char*> envPointers = pointers(env);

    pid_t pid = -1;
    const bool search = argv[0].find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argPointers.data(),
                                         envPointers.data())
                          : posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argPointers.data(),
                                        envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw ProcessStartError(rc, argv[0] + ": " + std::strerror(rc));
    LiveChild child(pid);

    // The child's ends belong to the child now.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    devNull.reset();
    toChild.read.reset();
    fromChild.write.reset();

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    ProcessResult result;
    const CancelSignal cancelSignal;
    SigpipeGuard sigpipe;

    ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (options.input.empty()) in.write.reset();

    // With returnOnExit the child's own end is watched through a pidfd beside the pipes; where the
    // kernel has none, the loop looks at the child every 10 ms instead.
    FileDescriptor childFD;
    bool exited = false;  // the child has ended (its status is not taken yet)
    bool reaped = false;  // its status is taken already, in reapedStatus
    int reapedStatus = 0;
    if (options.returnOnExit) {
        childFD.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (out.read.get() >= 0) ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
        if (err.read.get() >= 0) ::fcntl(err.read.get(), F_SETFL, O_NONBLOCK);
    }

    bool killed = false;
    auto killGroup = [&] {
        if (!killed) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }
    };

    // Past the cap with dropPastCap, bytes go from the pipe straight to /dev/null (splice, no copy
    // through this process), and larger pipes let a fast writer run with fewer wake-ups.
    FileDescriptor sinkFD;
    if (options.dropPastCap && options.captureOutput && !streaming) {
        sinkFD.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        for (int fd : {out.read.get(), err.read.get()}) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    }

    // What the conversation has asked to send and not yet written, from outgoingSent on.
    std::string outgoing;
    std::size_t outgoingSent = 0;
    auto lastStep = std::chrono::steady_clock::now();
    if (talking) {
        ::fcntl(toChild.write.get(), F_SETFL, O_NONBLOCK);
        if (!options.conversation->step({}, outgoing)) killGroup();
    }

    char buffer[65536];
    while (!killed &&
           (in.write.get() >= 0 || out.read.get() >= 0 || err.read.get() >= 0 || fromChild.read.get() >= 0)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result.timedOut = true;
            killGroup();
            break;
        }
        pollfd fds[7];
        int n = 0;
        int inIndex = -1, outIndex = -1, errIndex = -1, childIndex = -1, toIndex = -1, fromIndex = -1,
            cancelIndex = -1;
        if (cancelSignal.fd() >= 0) fds[cancelIndex = n++] = {cancelSignal.fd(), POLLIN, 0};
        if (toChild.write.get() >= 0 && outgoingSent < outgoing.size())
            fds[toIndex = n++] = {toChild.write.get(), POLLOUT, 0};
        if (fromChild.read.get() >= 0) fds[fromIndex = n++] = {fromChild.read.get(), POLLIN, 0};
        if (in.write.get() >= 0) fds[inIndex = n++] = {in.write.get(), POLLOUT, 0};
        if (out.read.get() >= 0) fds[outIndex = n++] = {out.read.get(), POLLIN, 0};
        if (err.read.get() >= 0) fds[errIndex = n++] = {err.read.get(), POLLIN, 0};
        if (childFD.get() >= 0) fds[childIndex = n++] = {childFD.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        long long slice = options.returnOnExit && childFD.get() < 0 ? 10 : 1000;
        if (talking) {
            const auto sinceStep = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastStep);
            slice = std::clamp<long long>((options.conversation->tick - sinceStep).count(), 0, slice);
        }
        const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left + 1, slice)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            killGroup();
            break;
        }
        if (cancelIndex >= 0 && fds[cancelIndex].revents) {
            result.cancelled = true;
            killGroup();
            break;
        }
        if (inIndex >= 0 && fds[inIndex].revents) {
            const ssize_t w =
                ::write(in.write.get(), options.input.data() + written, options.input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size() ||
                (fds[inIndex].revents & (POLLERR | POLLHUP)))
                in.write.reset();
        }
        // The byte count of one read; 0 or less when nothing came.
        auto drain = [&](int index, FileDescriptor& fd, std::string& sink) -> ssize_t {
            if (index < 0 || !fds[index].revents) return 0;
            if (sinkFD.get() >= 0 && sink.size() >= options.outputCap) {
                const ssize_t moved =
                    ::splice(fd.get(), nullptr, sinkFD.get(), nullptr, 1 << 20, SPLICE_F_NONBLOCK);
                if (moved > 0) return moved;
                if (moved == 0) {
                    fd.reset();
                    return 0;
                }
                if (errno == EAGAIN || errno == EINTR) return moved;
                sinkFD.reset();  // splice refused: read and drop instead
            }
            const ssize_t r = ::read(fd.get(), buffer, sizeof buffer);
            if (r > 0 && streaming) {
                options.onOutput(std::string_view(buffer, static_cast<std::size_t>(r)));
            } else if (r > 0) {
                const std::size_t room = options.outputCap - std::min(options.outputCap, sink.size());
                sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(r)));
                if (static_cast<std::size_t>(r) > room && !options.dropPastCap) {
                    result.outputCapped = true;
                    killGroup();
                }
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                fd.reset();
            }
            return r;
        };
        drain(outIndex, out.read, result.out);
        drain(errIndex, err.read, result.err);
        if (killed) break;
        if (talking) {
            if (toIndex >= 0 && fds[toIndex].revents) {
                const ssize_t w = ::write(toChild.write.get(), outgoing.data() + outgoingSent,
                                          outgoing.size() - outgoingSent);
                if (w > 0) outgoingSent += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN && errno != EINTR) toChild.write.reset();
                if (outgoingSent == outgoing.size()) {
                    outgoing.clear();
                    outgoingSent = 0;
                }
            }
            bool ended = false;
            if (fromIndex >= 0 && fds[fromIndex].revents) {
                const ssize_t r = ::read(fromChild.read.get(), buffer, sizeof buffer);
                if (r > 0) {
                    ended = !options.conversation->step(std::string_view(buffer, static_cast<std::size_t>(r)),
                                                        outgoing);
                    lastStep = std::chrono::steady_clock::now();
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ended = true;
                }
            }
            const auto stepNow = std::chrono::steady_clock::now();
            if (!ended && stepNow - lastStep >= options.conversation->tick) {
                ended = !options.conversation->step({}, outgoing);
                lastStep = stepNow;
            }
            if (ended) {
                killGroup();
                break;
            }
        }
        if (options.returnOnExit) {
            if (childIndex >= 0 && fds[childIndex].revents) {
                exited = true;
            } else if (childFD.get() < 0) {
                const pid_t w = ::waitpid(pid, &reapedStatus, WNOHANG);
                if (w == pid) {
                    exited = reaped = true;
                    child.markReaped();
                }
            }
            if (exited) {
                // What the child wrote is in the pipes now; read it without waiting for writers
                // it left behind. A bounded number of reads, so a descendant that keeps writing
                // cannot hold the call.
                for (int i = 0; i < 64 && out.read.get() >= 0; ++i) {
                    fds[0] = {out.read.get(), POLLIN, POLLIN};
                    if (drain(0, out.read, result.out) <= 0 && errno != EINTR) break;
                }
                for (int i = 0; i < 64 && err.read.get() >= 0; ++i) {
                    fds[0] = {err.read.get(), POLLIN, POLLIN};
                    if (drain(0, err.read, result.err) <= 0 && errno != EINTR) break;
                }
                break;
            }
        }
    }
    in.write.reset();
    out.read.reset();
    err.read.reset();
    toChild.write.reset();
    fromChild.read.reset();

    // Wait for the child itself; past the deadline its group is killed.
    int status = 0;
    auto pause = std::chrono::microseconds(200);
    if (reaped) status = reapedStatus;
    while (!reaped) {
        const pid_t w = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (w == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timedOut = true;
                killGroup();
                continue;
            }
            if (cancelSignal.fired()) {
                result.cancelled = true;
                killGroup();
                continue;
            }
            if (childFD.get() >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                pollfd waits[2] = {{childFD.get(), POLLIN, 0}, {cancelSignal.fd(), POLLIN, 0}};
                ::poll(waits, cancelSignal.fd() >= 0 ? 2 : 1,
                       static_cast<int>(std::clamp<long long>(left + 1, 0, 1000)));
                continue;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(20'000));
        }
    }
    child.markReaped();
    result.status = status == -1 ? -1 : decodeStatus(status);
    return result;
}

std::string selfPath() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            throw YeltoError::failed("실행 파일의 경로를 알 수 없습니다: " + std::system_category().message(errno));
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool available(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const std::string candidate = std::string(dir) + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

namespace {

// Keeps SIGINT and SIGQUIT from ending this process while a foreground child runs.
class IgnoreTerminalSignals {
public:
    IgnoreTerminalSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &oldInterrupt_);
        ::sigaction(SIGQUIT, &ignore, &oldQuit_);
    }
    ~IgnoreTerminalSignals() {
        ::sigaction(SIGINT, &oldInterrupt_, nullptr);
        ::sigaction(SIGQUIT, &oldQuit_, nullptr);
    }
    IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
    IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

private:
    struct sigaction oldInterrupt_ {};
    struct sigaction oldQuit_ {};
};

}  // namespace

int runForeground(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    resetSignals(attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const IgnoreTerminalSignals ignoring;
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw ProcessStartError(rc, program.string() + ": " + std::strerror(rc));

    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR)
            throw YeltoError::failed("자식 프로세스의 끝을 기다릴 수 없습니다: " +
                                     std::string(std::strerror(errno)));
    }
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 4;
}

}  // namespace Process

}  // namespace yelto
