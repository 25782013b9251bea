#pragma once

// A private desktop for screen tests: an Xvfb of its own on a free display, a D-Bus session with the
// accessibility bus, openbox, and GTK windows from tests/support/gtk_fixture.py. The process
// environment points at it while it lives; everything it started is stopped with it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef YELTO_SOURCE_DIR
#error "YELTO_SOURCE_DIR names the source tree"
#endif

namespace yelto::test {

// A program in a process group of its own, with pipes to its standard input and output.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, bool pipes = false) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipes && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // Nothing outlives a test process that is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (pipes) {
                ::dup2(in[0], 0);
                ::dup2(out[1], 1);
            } else {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (pipes) {
            ::close(in[0]);
            ::close(out[1]);
            in_ = in[1];
            out_ = out[0];
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void stop() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            int status;
            for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return pid_; }

    void send(const std::string& line) const {
        const std::string text = line + "\n";
        if (in_ >= 0) [[maybe_unused]]
            auto n = ::write(in_, text.data(), text.size());
    }

    // One line of its output, or none when none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

class DesktopSession {
public:
    struct Options {
        bool windowManager = true;
        bool accessibility = true;
        std::string screen = "640x480x24";
    };

    DesktopSession() : DesktopSession(Options{}) {}
    explicit DesktopSession(Options options) {
        // -noreset: the server would otherwise restart, refusing connections, whenever its last
        // client leaves. -displayfd: Xvfb picks a free display number and writes it once ready.
        auto xvfb =
            std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                             options.screen, "-nolisten", "tcp", "-noreset"},
                                    true);
        const auto number = xvfb->readLine();
        if (!number || number->empty()) {
            problem_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + *number;
        services_.push_back(std::move(xvfb));
        setEnv("DISPLAY", display_);
        for (const char* name :
             {"WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS"})
            setEnv(name, std::nullopt);
        setEnv("GTK_MODULES", std::string("gail:atk-bridge"));
        setEnv("GDK_BACKEND", std::string("x11"));
        if (options.accessibility && !startBus()) return;
        if (options.windowManager && !startWindowManager()) return;
        ready_ = true;
    }

    ~DesktopSession() {
        windows_.clear();
        for (auto it = services_.rbegin(); it != services_.rend(); ++it) (*it)->stop();
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }
    const std::string& display() const { return display_; }

    // Opens a fixture window with the given options (see gtk_fixture.py); its X window id, or
    // 0 when it did not come up.
    std::uint32_t openWindow(const std::vector<std::string>& options) {
        const auto ids = openWindows(options);
        return ids.empty() ? 0 : ids.front();
    }

    // The same with "--count": every window's id (the first is the one raise moves), or none.
    std::vector<std::uint32_t> openWindows(const std::vector<std::string>& options) {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      std::string(YELTO_SOURCE_DIR) + "/tests/support/gtk_fixture.py"};
        argv.insert(argv.end(), options.begin(), options.end());
        auto child = std::make_unique<Child>(argv, true);
        const auto line = child->readLine(std::chrono::seconds(60));
        if (!line || line->rfind("ready ", 0) != 0) return {};
        std::vector<std::uint32_t> ids;
        for (const char* p = line->c_str() + 6; *p;) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(p, &end, 10);
            if (end == p) break;
            ids.push_back(static_cast<std::uint32_t>(id));
            p = end;
        }
        if (ids.empty()) return {};
        windows_[ids.front()] = std::move(child);
        return ids;
    }

    // Brings a fixture window to the front and waits until it says so.
    bool raise(std::uint32_t id) {
        const auto found = windows_.find(id);
        if (found == windows_.end()) return false;
        found->second->send("raise");
        const auto line = found->second->readLine();
        return line && *line == "raised";
    }

    void closeWindow(std::uint32_t id) { windows_.erase(id); }

    pid_t windowProcess(std::uint32_t id) const {
        const auto found = windows_.find(id);
        return found == windows_.end() ? -1 : found->second->pid();
    }

private:
    void setEnv(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    template <class F>
    static bool waitFor(F&& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    bool startBus() {
        auto bus = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                                    "--nopidfile", "--print-address=1"},
                                           true);
        const auto address = bus->readLine();
        if (!address || address->empty()) {
            problem_ = "dbus-daemon did not start";
            return false;
        }
        setEnv("DBUS_SESSION_BUS_ADDRESS", *address);
        services_.push_back(std::move(bus));
        services_.push_back(std::make_unique<Child>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}));
        const bool up = waitFor([] {
            Child ask({"sh", "-c",
                       "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'"});
            int status = 0;
            ::waitpid(ask.pid(), &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        });
        if (!up) problem_ = "the accessibility bus did not start";
        return up;
    }

    bool startWindowManager() {
        services_.push_back(std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}));
        const bool up = waitFor([this] { return windowManagerRuns(); });
        if (!up) problem_ = "openbox did not start";
        return up;
    }

    bool windowManagerRuns() const {
        xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
        bool found = false;
        if (!xcb_connection_has_error(c)) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const std::string name = "_NET_SUPPORTING_WM_CHECK";
            auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, name.size(), name.c_str()), nullptr);
            if (atom && atom->atom != XCB_NONE) {
                auto* property = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                found = property && xcb_get_property_value_length(property) == 4;
                std::free(property);
            }
            std::free(atom);
        }
        xcb_disconnect(c);
        return found;
    }

    std::string display_;
    std::map<std::string, std::optional<std::string>> saved_;
    std::vector<std::unique_ptr<Child>> services_;
    std::map<std::uint32_t, std::unique_ptr<Child>> windows_;
    bool ready_ = false;
    std::string problem_;
};

// A test suite sharing one private desktop with the GTK form window open ("Form Window" at
// 20,30); the accessibility library connects to one bus per process.
class FormWindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new DesktopSession();
        if (desktop_->ready())
            form_ = desktop_->openWindow({"--title", "Form Window", "--x", "20", "--y", "30"});
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
        form_ = 0;
    }
    void SetUp() override {
        ASSERT_TRUE(desktop_->ready()) << desktop_->problem();
        ASSERT_NE(form_, 0u);
    }
    static inline DesktopSession* desktop_ = nullptr;
    static inline std::uint32_t form_ = 0;
};

}  // namespace yelto::test
