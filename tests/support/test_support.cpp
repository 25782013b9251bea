#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace yelto::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "yelto-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // Run as root, the jail runs commands as nobody: a test folder is one a jailed command may
    // enter and write in, as the user's own folder is when the tests run as that user.
    if (::geteuid() == 0 && ::chmod(path_.c_str(), 0777) != 0) throw std::runtime_error("chmod failed");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p.string();
}

void lendToJail(const std::string& folder) {
    if (::geteuid() != 0) return;
    constexpr uid_t kNobody = 65534;
    if (::lchown(folder.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("lchown failed: " + folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
            throw std::runtime_error("lchown failed: " + entry.path().string());
}

void makeSparseFile(const std::string& path, std::uint64_t bytes) {
    { std::ofstream create(path, std::ios::app); }
    std::filesystem::resize_file(path, bytes);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {

// This process's environment with the entries added and removed, as NAME=VALUE texts.
std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& env,
                                            const std::vector<std::string>& unset) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) vars[k] = v;
    for (const auto& k : unset) vars.erase(k);
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    return envStrings;
}

int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

struct Spawned {
    pid_t pid;
    int in, out, err;  // the parent's ends of the child's three pipes
};

// Starts argv[0] (a path) with the given environment and its standard streams on pipes.
Spawned spawnWithPipes(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& unset) {
    std::vector<std::string> envStrings = environmentStrings(env, unset);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        for (const int fd : {inPipe[1], outPipe[0], errPipe[0]}) close(fd);
        throw std::runtime_error("spawn failed: " + argv[0] + ": " + std::strerror(rc));
    }
    signal(SIGPIPE, SIG_IGN);
    return {pid, inPipe[1], outPipe[0], errPipe[0]};
}

}  // namespace

ProcessOutput runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& env,
                         const std::vector<std::string>& unset) {
    const Spawned child = spawnWithPipes(argv, env, unset);
    const pid_t pid = child.pid;
    const int outFd = child.out, errFd = child.err;
    ProcessOutput result;
    std::size_t written = 0;
    int inFd = child.in;
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) { outIdx = n; fds[n++] = {outFd, POLLIN, 0}; }
        if (errOpen) { errIdx = n; fds[n++] = {errFd, POLLIN, 0}; }
        if (inFd >= 0) { inIdx = n; fds[n++] = {inFd, POLLOUT, 0}; }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;
        if (inIdx >= 0 && fds[inIdx].revents) {
            ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN) written = input.size();
            if (written >= input.size()) { close(inFd); inFd = -1; }
        }
        auto drain = [&](int idx, int fd, std::string& into, bool& open) {
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) into.append(buf, static_cast<std::size_t>(r));
            else open = false;
        };
        drain(outIdx, outFd, result.out, outOpen);
        drain(errIdx, errFd, result.err, errOpen);
    }
    if (inFd >= 0) close(inFd);
    close(outFd);
    close(errFd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = exitStatus(status);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& unset) {
    const Spawned child = spawnWithPipes(argv, env, unset);
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    errFd_ = child.err;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    for (const int fd : {in_, out_, errFd_})
        if (fd >= 0) close(fd);
}

void ChildProcess::write(std::string_view bytes) {
    while (!bytes.empty() && in_ >= 0) {
        const ssize_t n = ::write(in_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the child's input is closed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

bool ChildProcess::pump(std::chrono::milliseconds limit) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, n, static_cast<int>(limit.count())) <= 0) return true;
    char buf[65536];
    for (nfds_t i = 0; i < n; ++i) {
        if (!fds[i].revents) continue;
        int& fd = fds[i].fd == out_ ? out_ : errFd_;
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0) {
            (fd == out_ ? pendingOut_ : err_).append(buf, static_cast<std::size_t>(r));
        } else if (r == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto nl = pendingOut_.find('\n'); nl != std::string::npos) {
            std::string line = pendingOut_.substr(0, nl);
            pendingOut_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) return std::nullopt;
        pump(left);
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = exitStatus(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Draining its output keeps a child that writes from blocking on a full pipe.
        if (!pump(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What it wrote before it ended is still in the pipes, which a grandchild may hold open.
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((out_ >= 0 || errFd_ >= 0) && std::chrono::steady_clock::now() < drainUntil)
        pump(std::chrono::milliseconds(50));
    return status_;
}

std::string yeltoBinary() { return YELTO_BINARY_PATH; }

bool processGone(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        // The state follows the name, which is in parentheses and may hold spaces.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == pid) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

std::string awaitLine(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (const auto nl = text.find('\n'); nl != std::string::npos) return text.substr(0, nl);
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string settledClipboard(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (true) {
        text = runProcess({"/usr/bin/xclip", "-selection", "clipboard", "-o"}).out;
        if (text == expected || std::chrono::steady_clock::now() > deadline) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool outlives(const std::vector<std::string>& argv) {
    std::string wanted;
    for (const std::string& a : argv) wanted += a + std::string(1, '\0');
    auto running = [&] {
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(it->path() / "cmdline", std::ios::binary);
            const std::string line((std::istreambuf_iterator<char>(in)), {});
            if (line == wanted) return true;
        }
        return false;
    };
    for (int i = 0; i < 50; ++i) {
        if (!running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace yelto::test
