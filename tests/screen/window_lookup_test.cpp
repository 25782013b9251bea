#include "screen/window_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace yelto {
namespace {

using namespace ScreenCapture;

ContentWindow win(std::uint32_t id, std::string app, std::string title, Rect frame = {0, 0, 400, 300},
                  int layer = 0, bool onScreen = true) {
    ContentWindow w;
    w.windowID = id;
    if (!app.empty()) w.owningApplication = ContentWindow::Application{std::move(app), 100};
    w.title = std::move(title);
    w.frame = frame;
    w.windowLayer = layer;
    w.isOnScreen = onScreen;
    return w;
}

ContentDisplay screen(std::uint32_t id, double x, bool main, std::int64_t width = 1512,
                      std::int64_t height = 982) {
    ContentDisplay d;
    d.displayID = id;
    d.width = width;
    d.height = height;
    d.frame = Rect{x, 0, static_cast<double>(width), static_cast<double>(height)};
    d.main = main;
    return d;
}

std::vector<std::uint32_t> ids(const std::vector<ContentWindow>& windows) {
    std::vector<std::uint32_t> list;
    for (const auto& w : windows) list.push_back(w.windowID);
    return list;
}

YeltoError errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

TEST(ZOrdered, KeepsVisibleWindowsFrontToBack) {
    ShareableContent content;
    content.windows = {
        win(1, "Back", "", {0, 0, 500, 400}),
        win(2, "Tiny", "", {0, 0, 39, 400}),
        win(3, "Edge", "", {0, 0, 40, 40}),
        win(4, "Dock", "", {0, 0, 500, 60}, 1),
        win(5, "Hidden", "", {0, 0, 500, 400}, 0, false),
        win(6, "Front", "", {0, 0, 500, 400}),
        win(7, "Unlisted", "", {0, 0, 500, 400}),
        win(8, "Unlisted too", "", {0, 0, 500, 400}),
        win(9, "NaN", "", {0, 0, std::nan(""), 400}),
    };
    content.frontToBack = {6, 4, 2, 3, 1, 5};
    EXPECT_EQ(ids(zOrdered(content)), (std::vector<std::uint32_t>{6, 3, 1, 7, 8}));
}

TEST(WindowLookup, FrontMatchAndNumber) {
    ShareableContent content;
    content.windows = {win(10, "Notes", "Shopping"), win(11, "Mail", "Notes about Q3"),
                       win(12, "Tiny", "x", {0, 0, 20, 20}), win(13, "", "Untitled helper")};
    content.frontToBack = {11, 10, 12, 13};

    EXPECT_EQ(window(WindowQuery::front(), content).windowID, 11u);
    // Either field matches, case-insensitively; the front-most match wins, here on its title.
    EXPECT_EQ(window(WindowQuery::match("notes"), content).windowID, 11u);
    EXPECT_EQ(window(WindowQuery::match("SHOPPING"), content).windowID, 10u);
    EXPECT_EQ(window(WindowQuery::match("helper"), content).windowID, 13u);
    // Too small for the list, still found by number.
    EXPECT_EQ(window(WindowQuery::id(12), content).windowID, 12u);

    EXPECT_EQ(errorOf([&] { window(WindowQuery::match("tiny"), content); }),
              YeltoError::notFound("'tiny'에 맞는 창이 없습니다. `yelto windows`로 창 목록을 보세요."));
    EXPECT_EQ(errorOf([&] { window(WindowQuery::id(99), content); }),
              YeltoError::notFound("창 99번이 없습니다. `yelto windows`로 창 목록을 보세요."));
    EXPECT_EQ(errorOf([&] { window(WindowQuery::front(), ShareableContent{}); }),
              YeltoError::notFound("화면에 보이는 창이 없습니다."));
}

TEST(WindowLookup, RecordsAndLabels) {
    const WindowInfo named = info(win(412, "Notes", "Todo", {10, 20, 800.9, 600.2}));
    EXPECT_EQ(named, (WindowInfo{412, "Notes", "Todo", 800, 600}));
    EXPECT_EQ(windowLabel(named), "window:412 Notes — Todo");
    const WindowInfo bare = info(win(7, "", "", {0, 0, 1200, 700}));
    EXPECT_EQ(bare.app, "?");
    EXPECT_EQ(windowLabel(bare), "window:7 ?");
    EXPECT_EQ(windowLabel(WindowInfo{7, "Finder", "", 1200, 700}), "window:7 Finder");
    EXPECT_EQ(info(win(1, "A", "", {0, 0, std::nan(""), 1e300})).width, 0);

    ShareableContent content;
    content.windows = {win(1, "A", "a"), win(2, "B", "")};
    content.frontToBack = {2, 1};
    EXPECT_EQ(windows(content), (std::vector<WindowInfo>{{2, "B", "", 400, 300}, {1, "A", "a", 400, 300}}));
}

TEST(Displays, MainFirstThenLeftToRight) {
    ShareableContent content;
    content.displays = {screen(30, 1512, false), screen(10, 0, true), screen(20, -1920, false, 1920, 1080)};
    content.displays[1].pixelWidth = 3024;
    const auto list = displays(content);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (DisplayInfo{1, 10, 1512, 982, 2.0, true}));
    EXPECT_EQ(list[1], (DisplayInfo{2, 20, 1920, 1080, 1.0, false}));
    EXPECT_EQ(list[2].id, 30u);
    EXPECT_EQ(display(std::nullopt, content).displayID, 10u);
    EXPECT_EQ(display(2, content).displayID, 20u);
    for (const std::int64_t n : {0, -1, 4})
        EXPECT_EQ(
            errorOf([&] { display(n, content); }),
            YeltoError::notFound("디스플레이 " + std::to_string(n) + "번이 없습니다. 1~3번이 있습니다."));
    EXPECT_EQ(errorOf([] { display(1, ShareableContent{}); }),
              YeltoError::notFound("디스플레이를 찾지 못했습니다."));
    EXPECT_TRUE(displays(ShareableContent{}).empty());

    ContentDisplay narrow = screen(1, 0, true, 0, 10);
    narrow.pixelWidth = 100;
    EXPECT_EQ(displays(ShareableContent{{narrow}, {}, {}}).front().scale, 1.0);
}

TEST(Regions, ClippedToTheDisplayOrRefused) {
    const ContentDisplay d = screen(1, 0, true, 1512, 982);
    const struct {
        Rect region;
        std::string label;
    } clipped[] = {
        {{1400, 900, 300, 300}, "region:1400,900,112,82"},
        {{-20.5, -10, 100.7, 50}, "region:0,0,80,40"},
        {{10.9, 20.2, 30.6, 40.1}, "region:10,20,30,40"},
    };
    for (const auto& c : clipped) EXPECT_EQ(regionLabel(clipRegion(c.region, d)), c.label);

    const YeltoError offScreen = YeltoError::usage("영역이 화면 밖입니다. 화면 크기: 1512x982 (포인트)");
    const YeltoError badRegion = YeltoError::usage("region은 {x, y, width, height} (양수)입니다.");
    const struct {
        Rect region;
        YeltoError error;
    } refused[] = {
        {{2000, 0, 10, 10}, offScreen},
        {{1511.5, 0, 10, 10}, offScreen},
        {{0, 0, 0.5, 10}, offScreen},
        {{0, 0, 0, 0}, offScreen},
        {{1e308, 1e308, 1e308, 1e308}, offScreen},
        {{std::nan(""), 0, 10, 10}, badRegion},
        {{0, 0, HUGE_VAL, 10}, badRegion},
        {{-HUGE_VAL, 0, 10, 10}, badRegion},
        {{0, 0, -10, 10}, badRegion},
        {{0, 0, 10, -0.5}, badRegion},
    };
    for (const auto& c : refused)
        EXPECT_EQ(errorOf([&] { clipRegion(c.region, d); }), c.error) << c.region.x << " " << c.region.width;
}

TEST(PixelSize, RoundsAndNeverFallsBelowOne) {
    EXPECT_EQ(pixelSize(0.2, 1.0), 1);
    EXPECT_EQ(pixelSize(0.0, 2.0), 1);
    EXPECT_EQ(pixelSize(10.5, 1.0), 11);
    EXPECT_EQ(pixelSize(10.25, 2.0), 21);
    EXPECT_EQ(pixelSize(std::nan(""), 1.0), 1);
}

TEST(PermissionText, NamesTheLinuxFix) {
    const std::string text = permissionText();
    EXPECT_EQ(text.rfind("화면 기록 권한이 없습니다.\n", 0), 0u);
    EXPECT_NE(text.find("DISPLAY"), std::string::npos);
    EXPECT_NE(text.find("XWayland"), std::string::npos);
    EXPECT_EQ(text.find("시스템 설정"), std::string::npos);
    // Without any display the first line says so; the way to get one is the same.
    const std::string none = noDisplayText();
    EXPECT_EQ(none.rfind("X11 화면에 연결할 수 없습니다.\n", 0), 0u);
    EXPECT_EQ(none.substr(none.find('\n')), text.substr(text.find('\n')));
}

}  // namespace
}  // namespace yelto
