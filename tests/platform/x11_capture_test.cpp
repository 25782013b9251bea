#include "platform/x11_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/scoped_env.h"
#include "platform/platform_access.h"
#include "support/desktop_session.h"
#include "support/xvfb.h"

namespace yelto {
namespace {

using test::DesktopSession;

std::vector<std::uint32_t> ids(const std::vector<WindowInfo>& windows) {
    std::vector<std::uint32_t> list;
    for (const auto& w : windows) list.push_back(w.id);
    return list;
}

struct Pixel {
    int r, g, b;
};

Pixel at(const Picture& p, int x, int y) {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 3;
    return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]};
}

bool isRed(Pixel p) { return p.r > 180 && p.g < 60 && p.b < 60; }

YeltoError errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const YeltoError& e) {
        return e;
    }
    return YeltoError::failed("no error");
}

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop_.ready()) << desktop_.problem(); }
    DesktopSession desktop_;
};

TEST_F(X11Capture, ListsWindowsFrontToBackAndFollowsRaising) {
    const auto alpha = desktop_.openWindow({"--title", "Alpha Window", "--x", "10", "--y", "10"});
    const auto beta = desktop_.openWindow({"--title", "Beta Window", "--kind", "plain", "--x", "200", "--y",
                                           "150", "--width", "300", "--height", "200"});
    ASSERT_NE(alpha, 0u);
    ASSERT_NE(beta, 0u);

    auto windows = ScreenCapture::windows();
    EXPECT_EQ(ids(windows), (std::vector<std::uint32_t>{beta, alpha}));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].app, "Yelto-fixture");
    EXPECT_EQ(windows[0].title, "Beta Window");
    EXPECT_EQ(windows[0].width, 300);
    EXPECT_EQ(windows[0].height, 200);
    EXPECT_EQ(windows[1].title, "Alpha Window");

    ASSERT_TRUE(desktop_.raise(alpha));
    EXPECT_EQ(ids(ScreenCapture::windows()), (std::vector<std::uint32_t>{alpha, beta}));
    // The window manager may name the raised window active a moment later.
    std::optional<std::uint32_t> active;
    for (int i = 0; i < 100 && active != alpha; ++i) {
        active = ScreenCapture::activeWindow();
        if (active != alpha) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(active, alpha);

    // front, match and id all find windows of the listing.
    const auto content = ScreenCapture::shareableContent();
    EXPECT_EQ(ScreenCapture::window(WindowQuery::front(), content).windowID, alpha);
    EXPECT_EQ(ScreenCapture::window(WindowQuery::match("beta"), content).windowID, beta);
    EXPECT_EQ(ScreenCapture::window(WindowQuery::id(beta), content).windowID, beta);
    const auto owner = ScreenCapture::window(WindowQuery::id(alpha), content).owningApplication;
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->processID, desktop_.windowProcess(alpha));
}

TEST_F(X11Capture, DisplaysTheScreenAsTheMainDisplay) {
    const auto displays = ScreenCapture::displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].index, 1);
    EXPECT_EQ(displays[0].width, 640);
    EXPECT_EQ(displays[0].height, 480);
    EXPECT_EQ(displays[0].scale, 1.0);
    EXPECT_TRUE(displays[0].main);
    EXPECT_EQ(errorOf([] { ScreenCapture::capture(CaptureTarget::display(2)); }),
              YeltoError::notFound("디스플레이 2번이 없습니다. 1~1번이 있습니다."));
}

TEST_F(X11Capture, WindowCaptureLeavesOutTheWindowAbove) {
    const auto form = desktop_.openWindow({"--title", "Under", "--x", "0", "--y", "0"});
    const auto red = desktop_.openWindow({"--title", "Over", "--kind", "plain", "--x", "120", "--y", "90",
                                          "--width", "300", "--height", "250"});
    ASSERT_NE(form, 0u);
    ASSERT_NE(red, 0u);
    const auto content = ScreenCapture::shareableContent();
    const Rect frame = ScreenCapture::window(WindowQuery::id(form), content).frame;
    const Rect over = ScreenCapture::window(WindowQuery::id(red), content).frame;
    // A point of the form that the red window covers on the screen.
    const int x = static_cast<int>(over.x - frame.x) + 40;
    const int y = static_cast<int>(over.y - frame.y) + 40;
    ASSERT_LT(x, static_cast<int>(frame.width));
    ASSERT_LT(y, static_cast<int>(frame.height));

    const CapturedImage screen = ScreenCapture::capture(CaptureTarget::display());
    EXPECT_EQ(screen.label, "display:1");
    ASSERT_EQ(screen.image.width, 640);
    EXPECT_TRUE(isRed(at(screen.image, static_cast<int>(frame.x) + x, static_cast<int>(frame.y) + y)));

    const CapturedImage window = ScreenCapture::capture(CaptureTarget::window(WindowQuery::id(form)));
    EXPECT_EQ(window.label, "window:" + std::to_string(form) + " Yelto-fixture — Under");
    ASSERT_EQ(window.image.width, static_cast<int>(frame.width));
    ASSERT_EQ(window.image.height, static_cast<int>(frame.height));
    EXPECT_FALSE(isRed(at(window.image, x, y)));
    int redPixels = 0;
    for (int py = 0; py < window.image.height; ++py)
        for (int px = 0; px < window.image.width; ++px) redPixels += isRed(at(window.image, px, py));
    EXPECT_EQ(redPixels, 0);

    // The red window itself, in front, is read whole.
    const CapturedImage top = ScreenCapture::capture(CaptureTarget::window(WindowQuery::front()));
    EXPECT_TRUE(isRed(at(top.image, top.image.width / 2, top.image.height / 2)));
}

TEST_F(X11Capture, RegionsAreClippedToTheDisplay) {
    const CapturedImage half = ScreenCapture::capture(CaptureTarget::region(Rect{600, 400, 100, 100}));
    EXPECT_EQ(half.label, "region:600,400,40,80");
    EXPECT_EQ(half.image.width, 40);
    EXPECT_EQ(half.image.height, 80);
    const CapturedImage negative = ScreenCapture::capture(CaptureTarget::region(Rect{-10.5, -5, 20.7, 30}));
    EXPECT_EQ(negative.label, "region:0,0,10,25");

    const struct {
        Rect rect;
        YeltoError error;
    } failures[] = {
        {{700, 10, 50, 50}, YeltoError::usage("영역이 화면 밖입니다. 화면 크기: 640x480 (포인트)")},
        {{639.5, 10, 50, 50}, YeltoError::usage("영역이 화면 밖입니다. 화면 크기: 640x480 (포인트)")},
        {{0, 0, std::nan(""), 10}, YeltoError::usage("region은 {x, y, width, height} (양수)입니다.")},
        {{0, 0, HUGE_VAL, 10}, YeltoError::usage("region은 {x, y, width, height} (양수)입니다.")},
        {{0, 0, -5, 10}, YeltoError::usage("region은 {x, y, width, height} (양수)입니다.")},
    };
    for (const auto& f : failures)
        EXPECT_EQ(errorOf([&] { ScreenCapture::capture(CaptureTarget::region(f.rect)); }), f.error)
            << f.rect.x;
}

TEST_F(X11Capture, SmallWindowsAreOnlyFoundByNumber) {
    const auto tiny = desktop_.openWindow({"--title", "Tiny", "--kind", "plain", "--x", "300", "--y", "300",
                                           "--width", "39", "--height", "60"});
    ASSERT_NE(tiny, 0u);
    const auto content = ScreenCapture::shareableContent();
    ASSERT_EQ(ScreenCapture::window(WindowQuery::id(tiny), content).frame.width, 39);
    EXPECT_TRUE(ScreenCapture::windows(content).empty());
    EXPECT_EQ(errorOf([&] { ScreenCapture::window(WindowQuery::front(), content); }),
              YeltoError::notFound("화면에 보이는 창이 없습니다."));
    EXPECT_EQ(errorOf([&] { ScreenCapture::window(WindowQuery::match("Tiny"), content); }),
              YeltoError::notFound("'Tiny'에 맞는 창이 없습니다. `yelto windows`로 창 목록을 보세요."));
    const CapturedImage image = ScreenCapture::capture(CaptureTarget::window(WindowQuery::id(tiny)));
    EXPECT_EQ(image.image.width, 39);
    EXPECT_EQ(image.image.height, 60);
}

TEST(X11CaptureWithoutWindowManager, FindsTopLevelWindows) {
    DesktopSession desktop({.windowManager = false, .accessibility = false});
    ASSERT_TRUE(desktop.ready()) << desktop.problem();
    EXPECT_TRUE(ScreenCapture::windows().empty());
    const auto first = desktop.openWindow({"--title", "First", "--x", "10", "--y", "10"});
    const auto second =
        desktop.openWindow({"--title", "Second", "--kind", "plain", "--x", "50", "--y", "50"});
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    const auto windows = ScreenCapture::windows();
    EXPECT_EQ(ids(windows), (std::vector<std::uint32_t>{second, first}));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1].title, "First");
    // Without a window manager nothing names a window active.
    EXPECT_EQ(ScreenCapture::activeWindow(), std::nullopt);
}

// No X server to ask is a failure of its own, not a refused permission.
TEST(X11CaptureWithoutScreen, EveryOperationNeedsADisplay) {
    const std::string nobody = test::unusedDisplay();
    const struct {
        std::optional<std::string> display;
        const char* wayland;
        std::string detail;
    } cases[] = {
        {std::nullopt, nullptr, "DISPLAY가 설정되지 않았습니다"},
        {"", nullptr, "DISPLAY가 설정되지 않았습니다"},
        {std::nullopt, "wayland-0", "Wayland 세션에 XWayland가 없습니다 (DISPLAY가 비어 있음)"},
        {nobody, nullptr, "X11 화면 " + nobody + "에 연결할 수 없습니다"},
        {"unix" + nobody, nullptr, "X11 화면 unix" + nobody + "에 연결할 수 없습니다"},
        {"not a display", nullptr, "X11 화면 not a display에 연결할 수 없습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        test::ScopedEnv env;
        c.display ? env.set("DISPLAY", *c.display) : env.unset("DISPLAY");
        c.wayland ? env.set("WAYLAND_DISPLAY", c.wayland) : env.unset("WAYLAND_DISPLAY");
        const YeltoError expected =
            YeltoError::failed(ScreenCapture::noDisplayText() + "\n(세부: " + c.detail + ")");
        EXPECT_FALSE(ScreenCapture::hasPermission());
        EXPECT_EQ(errorOf([] { ScreenCapture::windows(); }), expected);
        EXPECT_EQ(errorOf([] { ScreenCapture::displays(); }), expected);
        EXPECT_EQ(errorOf([] { ScreenCapture::shareableContent(); }), expected);
        EXPECT_EQ(errorOf([] { ScreenCapture::capture(CaptureTarget::display()); }), expected);
        EXPECT_EQ(errorOf([] { ScreenCapture::activeWindow(); }), expected);
    }
}

// A server that is there but turns yelto away is the permission failure.
TEST(X11CaptureRefused, AServerThatRefusesIsAPermissionFailure) {
    const std::string folder = ::testing::TempDir() + "x11-refused-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string cookies = test::writeCookieFile(folder + "/auth");
    const test::Xvfb server({"-auth", cookies});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    test::ScopedEnv env;
    env.set("DISPLAY", server.display());
    env.unset("WAYLAND_DISPLAY");

    env.set("XAUTHORITY", folder + "/none");
    const YeltoError expected =
        YeltoError::permissionDenied(ScreenCapture::permissionText() + "\n(세부: " +
                                     Particle::attach("X11 화면 " + server.display(), "이 연결을 거부했습니다") + ")");
    EXPECT_FALSE(ScreenCapture::hasPermission());
    EXPECT_EQ(errorOf([] { ScreenCapture::windows(); }), expected);
    EXPECT_EQ(errorOf([] { ScreenCapture::capture(CaptureTarget::display()); }), expected);

    // With the cookie the same server answers.
    env.set("XAUTHORITY", cookies);
    EXPECT_TRUE(ScreenCapture::hasPermission());
    EXPECT_EQ(ScreenCapture::displays().size(), 1u);
    // A screen number the server does not have is no display to read either.
    env.set("DISPLAY", server.display() + ".3");
    EXPECT_EQ(errorOf([] { ScreenCapture::windows(); }),
              YeltoError::failed(ScreenCapture::noDisplayText() + "\n(세부: X11 화면 " + server.display() +
                                 ".3의 스크린이 없습니다)"));
    std::filesystem::remove_all(folder);
}

// libXau names the authority file in a static buffer while a connection is set up; first
// connections made at once by the screen tools must not race on it (AddressSanitizer catches
// the race as a heap use after free in XauFileName). Each round is a fresh process, so the
// connections are its first.
TEST(X11ConnectionDeathTest, ConcurrentFirstConnectionsOfEveryScreenTool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test anew and finds the display in the environment: a server it
    // started itself would outlive a child that crashes and hold the pipe the parent waits on.
    constexpr const char* kGiven = "YELTO_TEST_RACE_DISPLAY";
    std::optional<test::Xvfb> server;
    std::string display = std::getenv(kGiven) ? std::getenv(kGiven) : "";
    if (display.empty()) {
        server.emplace();
        display = server->display();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv(kGiven, display.c_str(), 1);
    }
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EXIT(
            {
                ::setenv("DISPLAY", display.c_str(), 1);
                ::unsetenv("XAUTHORITY");
                ::unsetenv("WAYLAND_DISPLAY");
                constexpr int kThreads = 32;
                std::atomic<int> waiting{kThreads};
                std::atomic<int> failures{0};
                std::vector<std::thread> threads;
                for (int i = 0; i < kThreads; ++i)
                    threads.emplace_back([&, i] {
                        waiting.fetch_sub(1);
                        while (waiting.load() > 0) std::this_thread::yield();
                        try {
                            const bool ok = i % 2 == 0 ? PlatformAccess::screen().available
                                                       : ScreenCapture::displays().size() == 1;
                            if (!ok) failures.fetch_add(1);
                        } catch (...) {
                            failures.fetch_add(1);
                        }
                    });
                for (auto& thread : threads) thread.join();
                std::_Exit(failures.load() == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "round " << round;
    }
    if (server) ::unsetenv(kGiven);
}

}  // namespace
}  // namespace yelto
