#include "media/time_machine_recorder.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "gpu/no_gpu.h"
#include "media/media.h"
#include "platform/image_source.h"
#include "platform/x11_capture.h"
#include "readers/time_machine.h"
#include "support/desktop_session.h"
#include "support/scoped_time_zone.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using TimeMachineRecorder::Desk;

// 2025-03-14 09:30:05.25 in Seoul.
constexpr double kMorning = 1741912205.25;

// A screen of the given size, dark on the left half or on the top half.
Picture screen(bool leftDark, int width = 64, int height = 48) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = 3;
    p.pixels.resize(p.rowBytes() * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool dark = leftDark ? x < width / 2 : y < height / 2;
            for (int c = 0; c < 3; ++c)
                p.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = dark ? 20 : 230;
        }
    return p;
}

OCRLine line(std::string text, double x, double y) { return {std::move(text), 0.9, {x, y, 0.2, 0.05}}; }

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// The machine as a script: screens in turn, one front app, a window list, recognised lines, a
// clock, and a sleep that counts rounds.
struct FakeDesk {
    std::vector<Picture> screens{screen(true)};
    std::size_t next = 0;
    std::optional<std::string> app = "Firefox";
    bool appFails = false;
    bool windowsFail = false;
    bool captureFails = false;
    std::vector<WindowInfo> windows{{7, "Terminal", "bash", 800, 600},
                                    {9, "Firefox", "Inbox — Mozilla Firefox", 800, 600},
                                    {11, "Firefox", "Second window", 800, 600}};
    std::vector<OCRLine> lines{line("world", 0.5, 0.1), line("hello", 0.1, 0.1), line("below", 0.1, 0.5)};
    std::vector<double> clock{kMorning};
    std::size_t tick = 0;
    std::vector<double> sleeps;
    std::size_t rounds = 1;

    Desk desk() {
        Desk d;
        d.capture = [this] {
            if (captureFails) throw YeltoError::failed("화면을 찍지 못했습니다: test");
            const Picture& p = screens[std::min(next, screens.size() - 1)];
            ++next;
            return p;
        };
        d.frontApp = [this] {
            if (appFails) throw YeltoError::failed("no window manager");
            return app;
        };
        d.windows = [this] {
            if (windowsFail) throw YeltoError::failed("no list");
            return windows;
        };
        d.recognize = [this](const Picture&) { return lines; };
        d.now = [this] { return clock[std::min(tick++, clock.size() - 1)]; };
        d.sleep = [this](double seconds) {
            sleeps.push_back(seconds);
            return sleeps.size() < rounds;
        };
        return d;
    }
};

class Recorder : public ::testing::Test {
protected:
    Recorder() : zone_("Asia/Seoul") { ::tzset(); }
    ~Recorder() override { ::tzset(); }

    std::vector<Moment> stored(const std::string& day) const {
        return TimeMachine::index(day, nullptr, data_.path()).moments();
    }
    std::vector<std::string> record(FakeDesk& fake, double every = 30) const {
        std::vector<std::string> log;
        TimeMachineRecorder::record(every, data_.path(), [&](std::string_view l) { log.emplace_back(l); },
                                    fake.desk());
        return log;
    }

    test::ScopedTimeZone zone_;
    test::TempDir data_;
};

TEST_F(Recorder, StoresANewScreenAsPNGAndMoment) {
    FakeDesk fake;
    const auto log = record(fake);
    EXPECT_EQ(log, std::vector<std::string>{"2025-03-14 09:30 Firefox 기록"});

    const fs::path history = fs::path(data_.path()) / "timemachine";
    const fs::path image = history / "2025-03-14" / "093005.png";
    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(modeOf(image), 0600u);
    EXPECT_EQ(modeOf(history), 0700u);
    EXPECT_EQ(modeOf(history / "2025-03-14"), 0700u);
    EXPECT_EQ(modeOf(history / "2025-03-14.json"), 0600u);
    EXPECT_EQ(ImageSource::size(image.string()), (std::pair<std::int64_t, std::int64_t>{64, 48}));

    const auto moments = stored("2025-03-14");
    ASSERT_EQ(moments.size(), 1u);
    const Moment& m = moments[0];
    EXPECT_EQ(m.source, "screen");
    EXPECT_EQ(m.time, kMorning);
    EXPECT_EQ(m.label, "2025-03-14 09:30");
    EXPECT_EQ(m.app, "Firefox");
    // The first listed window of that app.
    EXPECT_EQ(m.window, "Inbox — Mozilla Firefox");
    EXPECT_EQ(m.text, "hello  world\nbelow");
    EXPECT_EQ(m.caption, std::nullopt);
    EXPECT_EQ(m.image, image.string());
}

TEST_F(Recorder, SameScreenStoresNothingAndKeepsTheHash) {
    FakeDesk fake;
    fake.screens = {screen(true), screen(true), screen(false)};
    // The clock is read only for stored screens.
    fake.clock = {kMorning, kMorning + 60};
    fake.rounds = 3;
    const auto log = record(fake);
    EXPECT_EQ(log, (std::vector<std::string>{"2025-03-14 09:30 Firefox 기록", "2025-03-14 09:31 Firefox 기록"}));
    EXPECT_EQ(stored("2025-03-14").size(), 2u);
    EXPECT_EQ(fs::exists(fs::path(data_.path()) / "timemachine/2025-03-14/093105.png"), true);

    // snap with no last hash always goes past the change test; with the same hash it stops there.
    const Desk desk = fake.desk();
    fake.next = 0;
    const auto first = TimeMachineRecorder::snap(data_.path(), std::nullopt, 20, desk);
    ASSERT_TRUE(first.moment);
    const auto same = TimeMachineRecorder::snap(data_.path(), first.hash, 20, desk);
    EXPECT_FALSE(same.moment);
    EXPECT_EQ(same.hash, first.hash);
}

TEST_F(Recorder, SkippedScreensStoreNothingButMoveTheHash) {
    struct Case {
        const char* name;
        std::optional<std::string> app;
        std::vector<OCRLine> lines;
    } cases[] = {
        {"password manager in front", "KeePassXC", {line("vault entries", 0.1, 0.1)}},
        {"two characters", "Firefox", {line(" ab ", 0.1, 0.1)}},
        {"no text", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        FakeDesk fake;
        fake.app = c.app;
        fake.lines = c.lines;
        const auto result = TimeMachineRecorder::snap(data_.path(), std::nullopt, 20, fake.desk());
        EXPECT_FALSE(result.moment) << c.name;
        EXPECT_EQ(result.hash, Media::averageHash(screen(true))) << c.name;
        EXPECT_FALSE(fs::exists(fs::path(data_.path()) / "timemachine")) << c.name;
        EXPECT_TRUE(record(fake).empty()) << c.name;
    }
}

TEST_F(Recorder, UnknownAppOrWindowsLeaveThemOut) {
    {
        FakeDesk fake;
        fake.app = std::nullopt;
        EXPECT_EQ(record(fake), std::vector<std::string>{"2025-03-14 09:30 - 기록"});
        const auto m = stored("2025-03-14").at(0);
        EXPECT_EQ(m.app, std::nullopt);
        EXPECT_EQ(m.window, std::nullopt);
    }
    FakeDesk failing;
    failing.appFails = true;
    failing.clock = {kMorning + 10};
    EXPECT_EQ(record(failing), std::vector<std::string>{"2025-03-14 09:30 - 기록"});

    FakeDesk noList;
    noList.windowsFail = true;
    noList.clock = {kMorning + 20};
    EXPECT_EQ(record(noList), std::vector<std::string>{"2025-03-14 09:30 Firefox 기록"});
    const auto moments = stored("2025-03-14");
    ASSERT_EQ(moments.size(), 3u);
    EXPECT_EQ(moments[2].app, "Firefox");
    EXPECT_EQ(moments[2].window, std::nullopt);

    FakeDesk unlisted;
    unlisted.app = "Gimp";
    unlisted.clock = {kMorning + 25};
    record(unlisted);
    EXPECT_EQ(stored("2025-03-14").at(3).window, std::nullopt);
}

TEST_F(Recorder, FailuresAreLoggedAndKeepTheLastHash) {
    FakeDesk fake;
    fake.screens = {screen(true), screen(true), screen(true)};
    fake.rounds = 3;
    Desk desk = fake.desk();
    // The second capture fails; the third is compared with the first and so stores nothing.
    int calls = 0;
    const auto capture = desk.capture;
    desk.capture = [&]() -> Picture {
        if (++calls == 2) throw YeltoError::failed("화면을 찍지 못했습니다: test");
        return capture();
    };
    std::vector<std::string> log;
    TimeMachineRecorder::record(30, data_.path(), [&](std::string_view l) { log.emplace_back(l); }, desk);
    EXPECT_EQ(log, (std::vector<std::string>{"2025-03-14 09:30 Firefox 기록",
                                             "기록 실패: 화면을 찍지 못했습니다: test"}));
    EXPECT_EQ(stored("2025-03-14").size(), 1u);

    // A failed write is thrown by snap and logged by the loop.
    fs::create_directories(fs::path(data_.path()) / "timemachine/2025-03-14/093007.png");
    FakeDesk blocked;
    blocked.clock = {kMorning + 2};
    const auto again = record(blocked);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].rfind("기록 실패: PNG를 쓸 수 없습니다: ", 0), 0u) << again[0];
}

TEST_F(Recorder, ARecorderThatNeverCapturedStopsAtItsFirstFailure) {
    FakeDesk fake;
    fake.captureFails = true;
    fake.rounds = 3;
    std::vector<std::string> log;
    const YeltoError error = test::errorOf([&] {
        TimeMachineRecorder::record(30, data_.path(), [&](std::string_view l) { log.emplace_back(l); }, fake.desk());
    });
    EXPECT_EQ(error, YeltoError::failed("기록 실패: 화면을 찍지 못했습니다: test"));
    EXPECT_TRUE(log.empty()) << "the failure is told once, by the error";
    EXPECT_TRUE(fake.sleeps.empty());
}

TEST_F(Recorder, PausesAtLeastFiveSeconds) {
    EXPECT_EQ(TimeMachineRecorder::pause(2), 5);
    EXPECT_EQ(TimeMachineRecorder::pause(60), 60);
    EXPECT_EQ(TimeMachineRecorder::pause(5.5), 5.5);
    EXPECT_EQ(TimeMachineRecorder::pause(std::nan("")), 5);
    // Longer pauses than a timed wait can take are cut.
    EXPECT_EQ(TimeMachineRecorder::pause(1e300), 1e9);

    FakeDesk fake;
    fake.rounds = 2;
    record(fake, 2);
    EXPECT_EQ(fake.sleeps, (std::vector<double>{5, 5}));
}

TEST_F(Recorder, LargeScreensAreStoredAt1440OnTheLongerSide) {
    FakeDesk fake;
    fake.screens = {screen(true, 2880, 1800)};
    const auto result = TimeMachineRecorder::snap(data_.path(), std::nullopt, 20, fake.desk());
    ASSERT_TRUE(result.moment);
    EXPECT_EQ(ImageSource::size(*result.moment->image), (std::pair<std::int64_t, std::int64_t>{1440, 900}));
    // Averaging keeps the picture: its hash is the full-size capture's.
    EXPECT_EQ(Media::averageHash(ImageSource::load(*result.moment->image)), *result.hash);
}

TEST_F(Recorder, MidnightStartsANewDayAndTextIsCut) {
    FakeDesk fake;
    fake.screens = {screen(true), screen(false)};
    fake.clock = {1741964398.5, 1741964403.5};  // 23:59:58 and 00:00:03 in Seoul
    fake.rounds = 2;
    fake.lines = {line(std::string(3000, 'a') + "가" + std::string(1500, 'b'), 0.1, 0.1)};
    EXPECT_EQ(record(fake), (std::vector<std::string>{"2025-03-14 23:59 Firefox 기록", "2025-03-15 00:00 Firefox 기록"}));
    ASSERT_EQ(stored("2025-03-14").size(), 1u);
    ASSERT_EQ(stored("2025-03-15").size(), 1u);
    EXPECT_TRUE(fs::exists(fs::path(data_.path()) / "timemachine/2025-03-15/000003.png"));
    EXPECT_EQ(stored("2025-03-15")[0].text, std::string(3000, 'a') + "가" + std::string(999, 'b'));
}

TEST(NoGPUBackend, RefusesEveryRequest) {
    const NoGPU backend;
    const auto refuses = [](auto&& call) {
        try {
            call();
        } catch (const YeltoError& error) {
            return error.kind() == YeltoError::Kind::Failed && error.message() == "GPU 없음";
        }
        return false;
    };
    EXPECT_TRUE(refuses([&] { backend.generate({ChatMessage::user("hi")}, GenerateOptions("m", 8, 0, 1, false)); }));
    EXPECT_TRUE(refuses([&] { backend.see({"/nonexistent.png"}, "what", 8); }));
    EXPECT_TRUE(refuses([&] { backend.embed({"text"}); }));
    EXPECT_TRUE(refuses([&] { backend.rerank("q", {"d"}); }));
}

// The recorder on a private desktop: openbox names the fixture window active.
class RecorderOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session_.ready()) GTEST_SKIP() << session_.problem();
        window_ = session_.openWindow({"--title", "Quarterly Window", "--heading", "QUARTERLY REPORT"});
        if (window_ == 0) GTEST_SKIP() << "the GTK fixture window did not open";
        ASSERT_TRUE(session_.raise(window_));
    }

    test::DesktopSession session_;
    std::uint32_t window_ = 0;
};

TEST_F(RecorderOnDesktop, StoresTheActiveWindowsAppAndTitle) {
    // The active window may be named a moment after the raise.
    std::optional<std::uint32_t> active;
    for (int i = 0; i < 100 && active != window_; ++i) {
        active = ScreenCapture::activeWindow();
        if (active != window_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(active, window_);

    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    const Desk desk = TimeMachineRecorder::desktop();
    const test::TempDir data;
    const auto result = TimeMachineRecorder::snap(data.path(), std::nullopt, 20, desk);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    ASSERT_TRUE(result.moment);
    EXPECT_EQ(result.moment->app, "Yelto-fixture");
    EXPECT_EQ(result.moment->window, "Quarterly Window");
    EXPECT_NE(result.moment->text.find("QUARTERLY"), std::string::npos) << result.moment->text;
    ASSERT_TRUE(result.moment->image);
    EXPECT_EQ(ImageSource::size(*result.moment->image), (std::pair<std::int64_t, std::int64_t>{640, 480}));
}

TEST_F(RecorderOnDesktop, CommandLogsEachStoredScreenAndEndsOnCtrlC) {
    const test::TempDir home;
    test::ChildProcess yelto({test::yeltoBinary(), "timemachine", "record", "--every", "5"},
                             {{"HOME", home.path()},
                              {"YELTO_DATA_DIR", home.file("data")},
                              {"XDG_CONFIG_HOME", home.file("config")},
                              {"YELTO_LANG", "en"},
                              {"TZ", "UTC0"}},
                             {"XDG_DATA_HOME"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (yelto.errors().find(" 기록\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        yelto.readLine(std::chrono::milliseconds(200));
    const std::string err = yelto.errors();
    ASSERT_EQ(err.rfind("yelto: Screen time machine recording (every 5 s, press Ctrl+C to stop)\n", 0), 0u) << err;

    // "yelto: yyyy-MM-dd HH:mm Yelto-fixture 기록", in UTC.
    const std::string lineStart = "\nyelto: ";
    const auto at = err.find(lineStart);
    ASSERT_NE(at, std::string::npos) << err;
    const std::string logged = err.substr(at + 1, err.find('\n', at + 1) - at - 1);
    ASSERT_EQ(logged.size(), std::string("yelto: 2025-03-14 09:30 Yelto-fixture 기록").size()) << logged;
    EXPECT_EQ(logged.substr(23), " Yelto-fixture 기록");
    const std::string day = logged.substr(7, 10);
    EXPECT_EQ(TimeMachine::index(day, nullptr, home.file("data")).moments().size(), 1u);
    std::size_t images = 0;
    for (const auto& entry : fs::directory_iterator(home.file("data/timemachine/" + day))) {
        EXPECT_EQ(entry.path().extension(), ".png");
        EXPECT_EQ(modeOf(entry.path()), 0600u);
        ++images;
    }
    EXPECT_EQ(images, 1u);

    ::kill(yelto.pid(), SIGINT);
    EXPECT_EQ(yelto.waitForExit(std::chrono::seconds(20)), 0);
}

TEST(RecorderCommand, WithoutAScreenFailsOnceAndEndsWithFour) {
    const test::TempDir home;
    test::ChildProcess yelto({test::yeltoBinary(), "timemachine", "record"},
                             {{"HOME", home.path()}, {"YELTO_DATA_DIR", home.file("data")},
                              {"XDG_CONFIG_HOME", home.file("config")}, {"YELTO_LANG", "en"}},
                             {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME"});
    // A recorder that can never capture does not wait for a signal.
    EXPECT_EQ(yelto.waitForExit(std::chrono::seconds(30)), 4);
    EXPECT_EQ(yelto.errors().rfind("yelto: Screen time machine recording (every 30 s, press Ctrl+C to stop)\n"
                                   "yelto: 기록 실패: " + ScreenCapture::noDisplayText(),
                                   0),
              0u)
        << yelto.errors();
    EXPECT_EQ(yelto.errors().find("기록 실패", yelto.errors().find("기록 실패") + 1), std::string::npos)
        << "one failure line: " << yelto.errors();
    EXPECT_FALSE(fs::exists(home.file("data/timemachine")));
}

}  // namespace
}  // namespace yelto
