#pragma once

// An Xvfb server of the test's own on a free display, stopped with the value.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::test {

// A display name where no X server listens now: neither its socket nor its lock file exists.
inline std::string unusedDisplay() {
    for (int number = 99; number < 1000; ++number) {
        const std::string n = std::to_string(number);
        if (::access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0 &&
            ::access(("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0)
            return ":" + n;
    }
    return ":999";
}

// Writes an authority file holding one MIT-MAGIC-COOKIE-1 for every display (family "wild")
// and returns its path. A server started with {"-auth", path} admits only clients that hold it.
inline std::string writeCookieFile(const std::string& path) {
    auto counted = [](std::string_view bytes) {
        std::string out{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xFF)};
        return out + std::string(bytes);
    };
    std::ofstream(path, std::ios::binary) << "\xFF\xFF" + counted("") + counted("") +
                                                 counted("MIT-MAGIC-COOKIE-1") + counted("0123456789abcdef");
    return path;
}

class Xvfb {
public:
    // `extra`: further server options, such as {"-auth", file} for a server that admits only
    // clients holding that file's cookie.
    explicit Xvfb(const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server would otherwise restart, refusing connections, whenever its
        // last client leaves. -displayfd: Xvfb picks a free display number and writes it here once it is
        // ready.
        std::vector<std::string> arguments = {"Xvfb",       "-displayfd", fd,    "-screen", "0",
                                              "640x480x24", "-nolisten",  "tcp", "-noreset"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ::setpgid(0, 0);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when Xvfb did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace yelto::test
