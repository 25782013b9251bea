#include "eye/screen_eye_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"

namespace yelto {
namespace {

UIElement ui(std::string role, std::string text, std::int64_t x, std::int64_t y, std::int64_t width,
             std::int64_t height) {
    UIElement e;
    e.role = std::move(role);
    e.text = std::move(text);
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    return e;
}

OCRLine ocrLine(std::string text, double x, double y, double width, double height) {
    return OCRLine{std::move(text), 0.9, NormalizedBox{x, y, width, height}};
}

// A window server with two windows, a scripted accessibility reading and OCR result, and a log
// of every call in order.
struct FakeScreen {
    std::vector<UIElement> elements;
    bool accessibility = true;
    std::vector<OCRLine> lines;
    std::vector<ContentDisplay> displays;
    std::optional<YeltoError> contentError, captureError;

    struct Log {
        std::vector<std::string> calls;
        std::vector<WindowQuery> readQueries;
        std::vector<std::optional<bool>> readOCR;
        std::vector<std::int64_t> readMax;
        std::vector<CaptureTarget> captures;
        std::vector<std::string> recognizedSources;
        std::vector<OCROptions> recognizedOptions;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();

    static ShareableContent content(std::vector<ContentDisplay> displays = {}) {
        ShareableContent c;
        c.displays = std::move(displays);
        c.windows = {
            {101, ContentWindow::Application{"메모", 4001}, "할 일", Rect{-1440.5, 25, 1440.9, 875.6}, 0,
             true},
            {102, ContentWindow::Application{"Terminal", 4002}, "bash", Rect{0, 0, 800, 600}, 0, true},
        };
        c.frontToBack = {101, 102};
        return c;
    }

    EyeScreen screen() const {
        auto self = *this;
        return EyeScreen{
            .shareableContent =
                [self] {
                    self.log->calls.push_back("content");
                    if (self.contentError) throw *self.contentError;
                    return content(self.displays);
                },
            .readScreenState =
                [self](const WindowQuery& q, std::optional<bool> ocr, std::int64_t max,
                       ComputeChoice device) {
                    self.log->calls.push_back("read");
                    self.log->readQueries.push_back(q);
                    self.log->readOCR.push_back(ocr);
                    self.log->readMax.push_back(max);
                    EXPECT_EQ(device, ComputeChoice::ane);
                    ScreenStateResult r;
                    r.app = "메모";
                    r.windowTitle = "할 일";
                    r.windowId = 101;
                    r.accessibility = self.accessibility;
                    r.elements = self.elements;
                    return r;
                },
            .capture =
                [self](const CaptureTarget& target) {
                    self.log->calls.push_back("capture");
                    self.log->captures.push_back(target);
                    if (self.captureError) throw *self.captureError;
                    return CapturedImage{Picture::blank(10, 10), "window:101 메모 — 할 일"};
                },
            .recognize =
                [self](const Picture&, std::string_view source, const OCROptions& options) {
                    self.log->calls.push_back("recognize");
                    self.log->recognizedSources.emplace_back(source);
                    self.log->recognizedOptions.push_back(options);
                    OCRResult r;
                    r.source = std::string(source);
                    r.lines = self.lines;
                    return r;
                },
        };
    }
};

YeltoError lookError(const ScreenEyeSource& source, std::optional<std::string> window = std::nullopt) {
    try {
        source.snapshot(window, std::nullopt, 200);
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

TEST(ScreenEyeSource, AccessibilityElementsInScreenPoints) {
    FakeScreen fake;
    fake.elements = {ui("button", "저장하고 닫기 — 변경 사항을 모두 저장합니다", 10, 20, 100, 30),
                     ui("field", "제목: 장보기 목록과 이번 주 할 일", 10, 60, 300, 24)};
    fake.elements[1].focused = true;
    fake.elements[0].enabled = false;
    const ScreenEyeSource source(fake.screen());
    const EyeSnapshot s = source.snapshot(std::nullopt, std::nullopt, 200);

    EXPECT_EQ(s.app, "메모");
    EXPECT_EQ(s.title, "할 일");
    EXPECT_EQ(s.windowId, 101u);
    // x −1440.5 rounds away from zero to −1441; the size is truncated.
    EXPECT_EQ(s.frame, (EyeRect{-1441, 25, 1440, 875}));
    EXPECT_TRUE(s.accessibility);
    ASSERT_EQ(s.elements.size(), 2u);
    EyeElement first{1, "button", fake.elements[0].text, -1431, 45, 100, 30, "ax", false, std::nullopt};
    EyeElement second{2, "field", fake.elements[1].text, -1431, 85, 300, 24, "ax", std::nullopt, true};
    EXPECT_EQ(s.elements[0], first);
    EXPECT_EQ(s.elements[1], second);

    // Enough text in the tree: no capture, no OCR; the reading asked by number, OCR off.
    EXPECT_EQ(fake.log->calls, (std::vector<std::string>{"content", "read"}));
    EXPECT_EQ(fake.log->readQueries, (std::vector<WindowQuery>{WindowQuery::id(101)}));
    EXPECT_EQ(fake.log->readOCR, (std::vector<std::optional<bool>>{false}));
    EXPECT_EQ(fake.log->readMax, (std::vector<std::int64_t>{200}));
}

// A 1346-point window on a 1280 × 800 screen: its Close button lies past the edge, and a
// button half past it gets its point on the visible half; the same for OCR lines.
TEST(ScreenEyeSource, ClickPointsStayOnTheScreen) {
    FakeScreen fake;
    ContentDisplay display;
    display.displayID = 1;
    display.width = 1280;
    display.height = 800;
    display.frame = Rect{0, 0, 1280, 800};
    display.main = true;
    fake.displays = {display};
    // The window 102 reading: placed at (0, 0), so element coordinates are screen coordinates.
    fake.elements = {ui("button", "Close", 1292, 4, 54, 24), ui("button", "Maximize", 1250, 4, 60, 24),
                     ui("button", "Open", 10, 4, 60, 24)};
    fake.lines = {ocrLine("Status: ready and waiting", 0.9, 0.95, 0.1, 0.02)};
    const ScreenEyeSource source(fake.screen());
    const EyeSnapshot s = source.snapshot("Terminal", true, 200);
    std::vector<std::string> texts;
    for (const EyeElement& e : s.elements) {
        texts.push_back(e.text);
        EXPECT_GE(e.cx(), 0) << e.text;
        EXPECT_LT(e.cx(), 1280) << e.text;
        EXPECT_LT(e.cy(), 800) << e.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Open", "Maximize", "Status: ready and waiting"}));
    EXPECT_EQ(s.elements[1].x, 1250);
    EXPECT_EQ(s.elements[1].width, 30);
}

TEST(ScreenEyeSource, WhenOCRRuns) {
    struct Case {
        const char* name;
        std::vector<UIElement> elements;
        std::optional<bool> ocr;
        bool runs;
    };
    const std::string thirtyNine(39, 'a'), forty(40, 'a');
    const std::vector<Case> cases = {
        {"39 characters, no choice",
         {ui("text", thirtyNine.substr(0, 20), 0, 0, 10, 10),
          ui("text", thirtyNine.substr(20), 0, 20, 10, 10)},
         std::nullopt,
         true},
        {"40 characters, no choice",
         {ui("text", forty.substr(0, 20), 0, 0, 10, 10), ui("text", forty.substr(20), 0, 20, 10, 10)},
         std::nullopt,
         false},
        {"40 characters, asked", {ui("text", forty, 0, 0, 10, 10)}, true, true},
        {"no elements, no choice", {}, std::nullopt, true},
        {"no elements, refused", {}, false, false},
    };
    for (const Case& c : cases) {
        FakeScreen fake;
        fake.elements = c.elements;
        fake.lines = {ocrLine("인식된 글", 0.5, 0.5, 0.2, 0.05)};
        const EyeSnapshot s = ScreenEyeSource(fake.screen()).snapshot("front", c.ocr, 200);
        const bool captured = std::count(fake.log->calls.begin(), fake.log->calls.end(), "capture") == 1;
        EXPECT_EQ(captured, c.runs) << c.name;
        EXPECT_EQ(s.elements.size(), c.elements.size() + (c.runs ? 1 : 0)) << c.name;
    }
}

TEST(ScreenEyeSource, OCRLinesInScreenPoints) {
    FakeScreen fake;
    fake.accessibility = false;
    fake.lines = {ocrLine("합계 12,000원", 0.5, 0.25, 0.1, 0.0005), ocrLine("메모", 0, 0, 0, 0)};
    const EyeSnapshot s = ScreenEyeSource(fake.screen()).snapshot(std::nullopt, std::nullopt, 200);

    EXPECT_FALSE(s.accessibility);
    EXPECT_EQ(fake.log->calls, (std::vector<std::string>{"content", "read", "capture", "recognize"}));
    EXPECT_EQ(fake.log->captures, (std::vector<CaptureTarget>{CaptureTarget::window(WindowQuery::id(101))}));
    EXPECT_EQ(fake.log->recognizedSources, (std::vector<std::string>{"window:101 메모 — 할 일"}));
    EXPECT_EQ(fake.log->recognizedOptions, (std::vector<OCROptions>{OCROptions{}}));
    ASSERT_EQ(s.elements.size(), 2u);
    // The box scales with the window's size before truncation (1440.9 × 875.6); a box too
    // thin for one point still gets 1.
    EXPECT_EQ(s.elements[0],
              (EyeElement{1, "text", "메모", -1441, 25, 1, 1, "ocr", std::nullopt, std::nullopt}));
    EXPECT_EQ(s.elements[1],
              (EyeElement{2, "text", "합계 12,000원", -721, 243, 144, 1, "ocr", std::nullopt, std::nullopt}));
}

TEST(ScreenEyeSource, MergedAndCutToTheMaximum) {
    FakeScreen fake;
    for (int i = 0; i < 7; ++i)
        fake.elements.push_back(ui("button", "b" + std::to_string(i), 0, 40 * i, 40, 20));
    // Covered by the first button (same text, centre inside): dropped. The other is new.
    fake.lines = {ocrLine("b0", 10.0 / 1440.9, 5.0 / 875.6, 20.0 / 1440.9, 10.0 / 875.6),
                  ocrLine("맨 아래 줄", 0, 0.9, 0.5, 0.02)};
    const EyeSnapshot all = ScreenEyeSource(fake.screen()).snapshot(std::nullopt, true, 200);
    ASSERT_EQ(all.elements.size(), 8u);
    EXPECT_EQ(all.elements.back().text, "맨 아래 줄");

    const EyeSnapshot five = ScreenEyeSource(fake.screen()).snapshot(std::nullopt, true, 5);
    ASSERT_EQ(five.elements.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(five.elements[i].id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(five.elements[i].text, "b" + std::to_string(i));
    }
    EXPECT_EQ(fake.log->readMax.back(), 5);

    const EyeSnapshot none = ScreenEyeSource(fake.screen()).snapshot(std::nullopt, true, -3);
    EXPECT_TRUE(none.elements.empty());
    EXPECT_EQ(fake.log->readMax.back(), 0);
}

TEST(ScreenEyeSource, FramesWithoutAPlaceAreSkipped) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    FakeScreen fake;
    fake.elements = {ui("button", "음수 너비", 0, 0, -5, 20), ui("button", "음수 높이", 0, 0, 20, -1),
                     ui("button", "정상", 0, 0, 20, 20)};
    fake.lines = {ocrLine("nan x", nan, 0.1, 0.1, 0.1),
                  ocrLine("nan width", 0.1, 0.1, nan, 0.1),
                  ocrLine("inf height", 0.1, 0.1, 0.1, inf),
                  ocrLine("-inf y", 0.1, -inf, 0.1, 0.1),
                  ocrLine("negative width", 0.5, 0.5, -0.1, 0.1),
                  ocrLine("negative height", 0.5, 0.5, 0.1, -0.01),
                  ocrLine("kept", 0.5, 0.5, 0.1, 0.1),
                  ocrLine("far", 1e300, 0.9, 1e300, 0.01)};
    const EyeSnapshot s = ScreenEyeSource(fake.screen()).snapshot(std::nullopt, true, 200);
    ASSERT_EQ(s.elements.size(), 3u);
    EXPECT_EQ(s.elements[0].text, "정상");
    EXPECT_EQ(s.elements[1].text, "kept");
    // Finite but far off: held within ±2^31 points, so click points and overlaps stay defined.
    EXPECT_EQ(s.elements[2].text, "far");
    EXPECT_EQ(s.elements[2].x, -1441 + (std::int64_t{1} << 31));
    EXPECT_EQ(s.elements[2].width, std::int64_t{1} << 31);
}

TEST(ScreenEyeSource, WindowWords) {
    struct Case {
        std::optional<std::string> window;
        std::uint32_t id;
    };
    const Case cases[] = {{std::nullopt, 101}, {"front", 101},  {"102", 102},
                          {"+102", 102},       {"termin", 102}, {"할 일", 101}};
    for (const Case& c : cases) {
        FakeScreen fake;
        fake.elements = {ui("text", std::string(50, 'x'), 0, 0, 10, 10)};
        const EyeSnapshot s = ScreenEyeSource(fake.screen()).snapshot(c.window, std::nullopt, 10);
        EXPECT_EQ(s.windowId, c.id) << c.window.value_or("(none)");
        EXPECT_EQ(fake.log->readQueries.back(), WindowQuery::id(c.id));
    }
}

TEST(ScreenEyeSource, FailuresPassThrough) {
    {
        FakeScreen fake;
        fake.contentError = YeltoError::permissionDenied("화면 기록 권한이 없습니다.");
        EXPECT_EQ(lookError(ScreenEyeSource(fake.screen())),
                  YeltoError::permissionDenied("화면 기록 권한이 없습니다."));
        EXPECT_EQ(fake.log->calls, (std::vector<std::string>{"content"}));
    }
    {
        FakeScreen fake;
        const YeltoError e = lookError(ScreenEyeSource(fake.screen()), "없는 창");
        EXPECT_EQ(e.kind(), YeltoError::Kind::NotFound);
        EXPECT_EQ(fake.log->calls, (std::vector<std::string>{"content"}));
        EXPECT_EQ(lookError(ScreenEyeSource(fake.screen()), "999").kind(), YeltoError::Kind::NotFound);
    }
    {
        FakeScreen fake;
        fake.captureError = YeltoError::failed("화면을 찍지 못했습니다: 창이 사라졌습니다");
        EXPECT_EQ(lookError(ScreenEyeSource(fake.screen())), *fake.captureError);
        EXPECT_EQ(fake.log->calls, (std::vector<std::string>{"content", "read", "capture"}));
    }
}

}  // namespace
}  // namespace yelto
