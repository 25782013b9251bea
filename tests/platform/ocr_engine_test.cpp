#include "platform/ocr_engine.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "platform/image_source.h"
#include "platform/leptonica.h"
#include "platform/ocr_cleanup.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"

// libgomp's entry point for a parallel region, as a compiler calls it.
extern "C" void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);

namespace yelto {
namespace {

using test::renderText;
using test::TempDir;
using test::TextLine;

void expectSaneBox(const OCRLine& line) {
    EXPECT_GE(line.box.x, 0) << line.text;
    EXPECT_GE(line.box.y, 0) << line.text;
    EXPECT_GT(line.box.width, 0) << line.text;
    EXPECT_GT(line.box.height, 0) << line.text;
    EXPECT_LE(line.box.x + line.box.width, 1.0) << line.text;
    EXPECT_LE(line.box.y + line.box.height, 1.0) << line.text;
    EXPECT_GE(line.confidence, 0) << line.text;
    EXPECT_LE(line.confidence, 1) << line.text;
}

class OCREngineTest : public ::testing::Test {
protected:
    Picture render(const std::string& name, int width, int height, const std::vector<TextLine>& lines,
                   const test::TextPage& page = {}) {
        const std::string path = dir_.file(name);
        renderText(path, width, height, lines, page);
        return ImageSource::load(path);
    }
    TempDir dir_;
};

TEST_F(OCREngineTest, ReadsKoreanAndEnglishLinesTopDownWithTopLeftBoxes) {
    const Picture picture = render("mixed.png", 900, 260,
                                   {{"안녕하세요 세계 여러분", 30, 30, 36}, {"Hello world from yelto", 30, 150, 36}});
    const OCRResult r = OCREngine::recognize(picture, "mixed.png", OCROptions{});

    ASSERT_EQ(r.lines.size(), 2u) << r.text();
    EXPECT_EQ(r.lines[0].text, "안녕하세요 세계 여러분");
    EXPECT_EQ(r.lines[1].text, "Hello world from yelto");
    for (const auto& line : r.lines) expectSaneBox(line);
    // Top-left origin: the Korean line was drawn from y = 30 of 260, the English one from 150.
    EXPECT_NEAR(r.lines[0].box.y, 30.0 / 260, 0.05);
    EXPECT_NEAR(r.lines[1].box.y, 150.0 / 260, 0.05);
    EXPECT_NEAR(r.lines[0].box.x, 30.0 / 900, 0.02);
    EXPECT_GT(r.lines[0].confidence, 0.5);

    EXPECT_EQ(r.source, "mixed.png");
    EXPECT_EQ(r.width, 900);
    EXPECT_EQ(r.height, 260);
    EXPECT_EQ(r.languages, (std::vector<std::string>{"ko-KR", "en-US"}));
    EXPECT_EQ(r.text(), "안녕하세요 세계 여러분\nHello world from yelto");
    EXPECT_GE(r.elapsedMs, 0);
}

TEST_F(OCREngineTest, SplitsColumnsOfOneRowAndReadsLeftFirst) {
    const Picture picture =
        render("columns.png", 1200, 200, {{"Left column text", 20, 60, 30}, {"오른쪽 열 글자", 700, 60, 30}});
    const OCRResult r = OCREngine::recognize(picture, "columns", OCROptions{});
    ASSERT_EQ(r.lines.size(), 2u) << r.text();
    EXPECT_EQ(r.lines[0].text, "Left column text");
    EXPECT_EQ(r.lines[1].text, "오른쪽 열 글자");
    EXPECT_LT(r.lines[0].box.x + r.lines[0].box.width, r.lines[1].box.x);
    EXPECT_NEAR(r.lines[1].box.x, 700.0 / 1200, 0.02);
}

TEST_F(OCREngineTest, ReadsSmallScreenTextInAccurateMode) {
    const Picture picture = render("small.png", 560, 60, {{"Sphinx of black quartz, judge my vow", 8, 20, 12}});
    const OCRResult r = OCREngine::recognize(picture, "small", OCROptions{});
    ASSERT_EQ(r.lines.size(), 1u) << r.text();
    EXPECT_EQ(r.lines[0].text, "Sphinx of black quartz, judge my vow");
    expectSaneBox(r.lines[0]);
    // Boxes refer to the picture as given, not to the scaled copy.
    EXPECT_NEAR(r.lines[0].box.x, 8.0 / 560, 0.02);
    EXPECT_EQ(r.width, 560);
}

TEST_F(OCREngineTest, BlankPictureGivesNoLines) {
    const OCRResult r = OCREngine::recognize(Picture::blank(300, 100), "blank", OCROptions{});
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 100);
}

TEST_F(OCREngineTest, MinimumConfidenceKeepsLinesAtOrAboveIt) {
    const Picture picture = render("conf.png", 700, 120, {{"Pack my box with five dozen", 20, 30, 32}});
    OCROptions options;
    options.minConfidence = 0;
    const OCRResult all = OCREngine::recognize(picture, "c", options);
    ASSERT_EQ(all.lines.size(), 1u);
    options.minConfidence = all.lines[0].confidence;
    EXPECT_EQ(OCREngine::recognize(picture, "c", options).lines.size(), 1u) << "equal to the minimum stays";
    options.minConfidence = 1.0;
    if (all.lines[0].confidence < 1.0) {
        EXPECT_TRUE(OCREngine::recognize(picture, "c", options).lines.empty());
    }
}

TEST_F(OCREngineTest, DeviceIsCpuWhenPinnedToItElseAuto) {
    const Picture picture = Picture::blank(40, 40);
    const std::vector<std::pair<ComputeChoice, std::string>> cases = {
        {ComputeChoice::cpu, "cpu"},       {ComputeChoice::ane, "auto"}, {ComputeChoice::gpu, "auto"},
        {ComputeChoice::automatic, "auto"}, {ComputeChoice::all, "auto"},
    };
    for (const auto& [choice, device] : cases) {
        OCROptions options;
        options.device = choice;
        EXPECT_EQ(OCREngine::recognize(picture, "d", options).device, device) << rawValue(choice);
    }
}

TEST_F(OCREngineTest, LanguagesWithoutDataFailUnlessOneIsKnown) {
    const Picture picture = render("en.png", 600, 100, {{"Hello there", 20, 20, 32}});
    OCROptions options;
    options.languages = {"xx-YY", "en-US"};
    EXPECT_EQ(OCREngine::recognize(picture, "l", options).text(), "Hello there");

    options.languages = {"xx-YY", "qq"};
    try {
        OCREngine::recognize(picture, "l", options);
        FAIL() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(e.message(), "글자 인식에 실패했습니다: 설치된 인식 언어가 아닙니다: xx-YY, qq");
    }
}

TEST_F(OCREngineTest, WithoutLanguageCorrectionStillReads) {
    const Picture picture = render("nc.png", 600, 100, {{"Hello there", 20, 20, 32}});
    OCROptions options;
    options.languageCorrection = false;
    options.fast = true;
    EXPECT_EQ(OCREngine::recognize(picture, "nc", options).text(), "Hello there");
}

// The library calls this program's stand-in for filling its legacy look-alike table, which
// leaves it empty: most of an engine start, and nothing the LSTM recognizer reads.
TEST_F(OCREngineTest, EnginesStartWithoutTheLegacyLookAlikeTable) {
    const Picture picture = render("start.png", 600, 100, {{"Hello there", 20, 20, 32}});
    EXPECT_EQ(OCREngine::recognize(picture, "start", OCROptions{}).text(), "Hello there");
    EXPECT_GT(OCREngine::legacyTablesSkipped(), 0u);
}

// Tesseract's OpenMP regions (one at every network time step) run as plain calls on the thread
// that reads; a region opened elsewhere still gets its team from libgomp.
TEST_F(OCREngineTest, TesseractsRegionsRunInlineWhileOthersGetATeam) {
    const Picture picture = render("inline.png", 600, 100, {{"Hello there", 20, 20, 32}});
    const std::size_t before = OCREngine::regionsRunInlineOnThisThread();
    EXPECT_EQ(OCREngine::recognize(picture, "inline", OCROptions{}).text(), "Hello there");
    EXPECT_GT(OCREngine::regionsRunInlineOnThisThread(), before + 100);

    // A team of two, whatever OMP_DYNAMIC or OMP_MAX_ACTIVE_LEVELS the environment sets; only a
    // thread limit below two holds it to one.
    struct Settings {
        int dynamic = omp_get_dynamic(), levels = omp_get_max_active_levels();
        Settings() {
            omp_set_dynamic(0);
            omp_set_max_active_levels(1);
        }
        ~Settings() {
            omp_set_dynamic(dynamic);
            omp_set_max_active_levels(levels);
        }
    } settings;
    const int expected = std::min(2, omp_get_thread_limit());
    struct Team {
        std::atomic<int> calls{0};
        std::atomic<int> size{0};
    } team;
    GOMP_parallel(
        [](void* data) {
            auto& t = *static_cast<Team*>(data);
            t.calls.fetch_add(1);
            t.size.store(omp_get_num_threads());
        },
        &team, 2, 0);
    EXPECT_EQ(team.calls.load(), expected);
    EXPECT_EQ(team.size.load(), expected);
}

TEST_F(OCREngineTest, ConcurrentRecognitionsShareThePoolSafely) {
    const Picture a = render("a.png", 700, 100, {{"Concurrent engines work", 20, 20, 32}});
    const Picture b = render("b.png", 700, 100, {{"빠른 갈색 여우가 게으른", 20, 20, 32}});
    std::vector<std::string> texts(8);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] { texts[i] = OCREngine::recognize(i % 2 ? b : a, "t", OCROptions{}).text(); });
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(texts[i], i % 2 ? "빠른 갈색 여우가 게으른" : "Concurrent engines work") << i;
}

// The order confirmation of a shop: a bold title, a close button, a paragraph, a label/value
// grid and one English line, at the given body size.
std::vector<TextLine> orderPage(int body, int title) {
    const int pitch = body * 17 / 10;
    std::vector<TextLine> lines = {
        {"주문이 완료되었습니다", 40, 32, title, true},
        {"×", 770, 30, title},
        {"주문해 주셔서 감사합니다. 상품은 영업일 기준 2~3일 안에 발송됩니다.", 40, 32 + 2 * title, body},
        {"배송 지역에 따라 지연이 발생할 수 있습니다.", 40, 32 + 2 * title + pitch, body},
    };
    int y = 32 + 2 * title + pitch * 3;
    for (const auto& [label, value] : std::vector<std::pair<std::string, std::string>>{
             {"주문 번호", "2024-0815-3392"}, {"결제 금액", "48,200원"}, {"상태", "신청 완료"}, {"수량", "1"}}) {
        lines.push_back({label, 40, y, body});
        lines.push_back({value, 200, y, body});
        y += pitch;
    }
    lines.push_back({"Questions? Contact support@example.com", 40, y + pitch / 2, body});
    return lines;
}

const std::vector<std::string> kOrderLines = {
    "주문이 완료되었습니다", "×", "주문해 주셔서 감사합니다. 상품은 영업일 기준 2~3일 안에 발송됩니다.",
    "배송 지역에 따라 지연이 발생할 수 있습니다.", "주문 번호", "2024-0815-3392", "결제 금액", "48,200원",
    "상태", "신청 완료", "수량", "1", "Questions? Contact support@example.com",
};

std::vector<std::string> texts(const OCRResult& r) {
    std::vector<std::string> out;
    for (const auto& l : r.lines) out.push_back(l.text);
    return out;
}

TEST_F(OCREngineTest, OrderPageReadsExactlyItsLinesLightAndDark) {
    const test::TextPage dark{"#1e1e1e", "#d4d4d4", {}};
    const Picture light = render("order-light.png", 820, 420, orderPage(15, 22));
    const Picture darkPage = render("order-dark.png", 820, 420, orderPage(15, 22), dark);
    const OCRResult a = OCREngine::recognize(light, "light", OCROptions{});
    const OCRResult b = OCREngine::recognize(darkPage, "dark", OCROptions{});
    // The close button's "×" (read "x" by the Latin model) and the money value ("48,2002" on the
    // dark page at the first scale) included.
    EXPECT_EQ(texts(a), kOrderLines) << a.text();
    EXPECT_EQ(texts(b), kOrderLines) << b.text();
    // The dark page gives the same boxes as the light one, within a pixel or two.
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        EXPECT_NEAR(a.lines[i].box.x, b.lines[i].box.x, 3.0 / 820) << a.lines[i].text;
        EXPECT_NEAR(a.lines[i].box.y, b.lines[i].box.y, 3.0 / 420) << a.lines[i].text;
    }
}

// White labels on buttons of a web page: dark, saturated and mid-grey backgrounds about twice as
// tall as their text. They were cut into light and dark parts, their text lost.
TEST_F(OCREngineTest, ReadsLightLabelsOnButtons) {
    const std::vector<std::pair<std::string, std::string>> buttons = {
        {"저장하기 Save", "#808080"},  {"Cancel 취소", "#767676"},      {"다음 단계로 이동", "#6c757d"},
        {"Sign in with Google", "#28a745"}, {"삭제 Delete", "#dc3545"}, {"Download report", "#17a2b8"},
        {"Submit order now", "#007bff"}, {"Retry 다시 시도", "#8a8a8a"}, {"Learn more 자세히", "#9e9e9e"}};
    const int size = 16;
    std::vector<TextLine> lines;
    test::TextPage page;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int top = 14 + static_cast<int>(i) * 48;
        page.boxes.push_back({10, top, 220, size + 14, buttons[i].second});
        lines.push_back({buttons[i].first, 20, top + 6, size, false, "white"});
    }
    const OCRResult r = OCREngine::recognize(render("buttons.png", 300, 460, lines, page), "b", OCROptions{});
    std::vector<std::string> expected;
    for (const auto& [label, colour] : buttons) expected.push_back(label);
    EXPECT_EQ(texts(r), expected) << r.text();
}

// A dark page holding a light search field and coloured buttons and a selected row with white
// labels: the field was inverted in part and the coloured parts read as noise or not at all.
TEST_F(OCREngineTest, ReadsFieldsAndColouredButtonsOfADarkPage) {
    const int size = 16;
    const std::vector<std::tuple<std::string, std::string, std::string>> items = {
        {"검색어를 입력하세요", "#ffffff", "#333333"}, {"Deploy now", "#0d6efd", "white"},
        {"다시 시도 Retry", "#6c757d", "white"},      {"이서연 대기 중 8,000원", "#0d6efd", "white"},
        {"계정 삭제", "#dc3545", "white"}};
    test::TextPage page{"#1e1e1e", "#d4d4d4", {}};
    std::vector<TextLine> lines = {{"Settings and more", 20, 14, size}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int top = 56 + static_cast<int>(i) * 50;
        const auto& [label, background, colour] = items[i];
        page.boxes.push_back({10, top, i == 3 ? 420 : 240, size + 16, background});
        lines.push_back({label, 20, top + 7, size, false, colour});
    }
    const OCRResult r = OCREngine::recognize(render("dark-ui.png", 480, 320, lines, page), "d", OCROptions{});
    std::vector<std::string> expected = {"Settings and more"};
    for (const auto& item : items) expected.push_back(std::get<0>(item));
    EXPECT_EQ(texts(r), expected) << r.text();
}

// English words with a Korean particle written after them: the mixed models read the particle
// as Latin ("RequestS", "ModeS", "pytestS"). A word that ends in a bracket without a particle
// keeps its end.
TEST_F(OCREngineTest, ReadsKoreanParticlesAfterEnglishWords) {
    const Picture picture = render("particles.png", 700, 260,
                                   {{"GitHub에서 Pull Request를 확인하세요", 20, 10, 16},
                                    {"Settings 메뉴에서 Dark Mode를 켜십시오", 20, 58, 16},
                                    {"Python 3.11 버전으로 pytest를 실행했습니다", 20, 106, 16},
                                    {"함수 f(x) 값은 utf8] 형식", 20, 154, 16}});
    const std::vector<std::string> got = texts(OCREngine::recognize(picture, "p", OCROptions{}));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("Pull Request를"), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "Settings 메뉴에서 Dark Mode를 켜십시오");
    EXPECT_EQ(got[2], "Python 3.11 버전으로 pytest를 실행했습니다");
    // Read "utfs]": no particle follows, and the Latin model reads only "utf" left of the "이"
    // the Korean one sees in "s]".
    EXPECT_EQ(got[3].find("utf이"), std::string::npos) << got[3];
}

// Where cores are free, the windows of a page's vote are read on helper threads with engines
// of their own as well: the page must read as it does with every window read on its own engines
// (here: the calling thread held to one core, so no helper starts).
TEST_F(OCREngineTest, VoteWindowsReadOnHelperThreadsReadAsOnOneThread) {
    const std::vector<Picture> pages = {
        render("order-12.png", 820, 360, orderPage(12, 18)),
        render("order-12-dark.png", 820, 360, orderPage(12, 18), {"#1e1e1e", "#d4d4d4", {}}),
    };
    // Holds the calling thread to the first core it may use, and gives the others back after.
    struct OneCore {
        cpu_set_t all{}, one{};
        bool held = false;
        OneCore() {
            if (pthread_getaffinity_np(pthread_self(), sizeof all, &all) != 0) return;
            CPU_ZERO(&one);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &one);
                    break;
                }
            held = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        }
        ~OneCore() {
            if (held) pthread_setaffinity_np(pthread_self(), sizeof all, &all);
        }
    };
    for (const auto& page : pages) {
        std::vector<std::string> alone;
        {
            const OneCore pinned;
            ASSERT_TRUE(pinned.held);
            alone = texts(OCREngine::recognize(page, "one", OCROptions{}));
        }
        EXPECT_EQ(texts(OCREngine::recognize(page, "helped", OCROptions{})), alone);
    }
}

TEST_F(OCREngineTest, OrderPageAtTwelvePixelsHasNoFragment) {
    const OCRResult r = OCREngine::recognize(render("order-12.png", 820, 360, orderPage(12, 18)), "s", OCROptions{});
    // Every line once, in order; at this size the grid's money row may still lose a character
    // ("결제 금맥", "48.200원"), which the accuracy benchmark counts.
    const std::vector<std::string> got = texts(r);
    ASSERT_EQ(got.size(), kOrderLines.size()) << r.text();
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (i != 6 && i != 7) {
            EXPECT_EQ(got[i], kOrderLines[i]) << i;
        }
    }
}

// A lone "×" floats above the baseline, so the Korean model's symbol replaces the Latin "x"; a
// letter x on the baseline stays one.
TEST_F(OCREngineTest, RaisedCrossIsASymbolAndALetterOnTheBaselineStaysALetter) {
    const Picture picture = render("cross.png", 700, 110,
                                   {{"상자 크기는 30 x 40 입니다", 20, 20, 15}, {"닫기 ×", 20, 64, 15}});
    EXPECT_EQ(texts(OCREngine::recognize(picture, "x", OCROptions{})),
              (std::vector<std::string>{"상자 크기는 30 x 40 입니다", "닫기 ×"}));
}

// A terminal block in a monospace font: the "s" of "3.1 s" is as short as the line's lowercase
// letters, and was read as the digit "5" (or joined to "3.1" as "3.15").
TEST_F(OCREngineTest, DigitAsShortAsLowercaseLettersIsReadAgainAsALetter) {
    const std::vector<std::string> terminal = {"$ git status --short", "?? bench/ocr/accuracy.sh", "$ make test",
                                               "All 42 tests passed in 3.1 s"};
    for (const int size : {12, 16}) {
        const int pitch = size * 3 / 2;
        const int height = 2 * size + static_cast<int>(terminal.size()) * pitch;
        std::vector<TextLine> lines;
        for (std::size_t i = 0; i < terminal.size(); ++i)
            lines.push_back({terminal[i], 40 + size, 20 + size + static_cast<int>(i) * pitch, size, false, "#d4d4d4",
                             true});
        const test::TextPage page{"white", "black", {{40, 20, 740, height, "#1e1e1e"}}};
        const Picture picture = render("terminal.png", 820, height + 40, lines, page);
        EXPECT_EQ(texts(OCREngine::recognize(picture, "t", OCROptions{})), terminal) << size;
    }
    // The Latin engine that read with digits ruled out goes back to the pool reading digits again.
    OCROptions english;
    english.languages = {"en-US"};
    const Picture digits = render("digits.png", 600, 100, {{"Order 5025 shipped", 20, 20, 32}});
    EXPECT_EQ(OCREngine::recognize(digits, "d", english).text(), "Order 5025 shipped");
}

// Pages read side by side take the later passes' engines as they need them, from what the other
// pages gave back (one with digits ruled out among them), instead of starting their own: each
// page must still read as it does alone.
TEST_F(OCREngineTest, PagesReadSideBySideReadAsTheyDoAlone) {
    const test::TextPage dark{"#1e1e1e", "#d4d4d4", {}};
    const std::vector<Picture> pages = {
        render("order-light.png", 820, 420, orderPage(15, 22)),
        render("order-dark.png", 820, 420, orderPage(15, 22), dark),
        render("cross.png", 700, 110, {{"상자 크기는 30 x 40 입니다", 20, 20, 15}, {"닫기 ×", 20, 64, 15}}),
        render("short.png", 820, 60, {{"All 42 tests passed in 3.1 s", 20, 20, 12, false, "black", true}}),
    };
    std::vector<std::vector<std::string>> alone;
    for (const auto& page : pages) alone.push_back(texts(OCREngine::recognize(page, "alone", OCROptions{})));
    EXPECT_EQ(alone[0], kOrderLines);
    std::vector<std::vector<std::string>> together(2 * pages.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < together.size(); ++i)
            threads.emplace_back([&, i] {
                together[i] = texts(OCREngine::recognize(pages[i % pages.size()], "batch", OCROptions{}));
            });
    }
    for (std::size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % pages.size()]) << i;
}

TEST_F(OCREngineTest, MixedScreenReadsTheDarkSidebarAndTheLightPage) {
    const test::TextPage page{"white", "black", {{0, 0, 260, 300, "#202124"}}};
    const Picture picture = render("mixed-screen.png", 900, 300,
                                   {{"받은 편지함", 24, 40, 18, false, "#e8eaed"},
                                    {"보낸 편지함", 24, 120, 18, false, "#e8eaed"},
                                    {"Settings", 24, 200, 18, false, "#e8eaed"},
                                    {"회의 일정이 변경되었습니다", 300, 80, 18},
                                    {"The build passed on Friday", 300, 160, 18}},
                                   page);
    const OCRResult r = OCREngine::recognize(picture, "mixed", OCROptions{});
    EXPECT_EQ(texts(r), (std::vector<std::string>{"받은 편지함", "회의 일정이 변경되었습니다", "보낸 편지함",
                                                  "The build passed on Friday", "Settings"}))
        << r.text();
}

// One line of code in a monospace font as a browser draws it at 16 px: read with Korean and
// English, the Korean model took "total_price(" over as "0「166(".
TEST_F(OCREngineTest, LatinLineTakenOverByTheKoreanModelIsReadAgainInLatin) {
    const Picture picture =
        ImageSource::load(std::string(YELTO_SOURCE_DIR) + "/tests/platform/data/code-line-16.png");
    const OCRResult r = OCREngine::recognize(picture, "code", OCROptions{});
    ASSERT_EQ(r.lines.size(), 1u) << r.text();
    std::string joined = r.lines[0].text;
    std::erase(joined, ' ');
    EXPECT_EQ(joined, "deftotal_price(items,rate=0.1):") << r.lines[0].text;
    expectSaneBox(r.lines[0]);

    // Latin alone reads it as well: the second reading is only for mixed language sets.
    OCROptions english;
    english.languages = {"en-US"};
    std::string alone = OCREngine::recognize(picture, "code", english).text();
    std::erase(alone, ' ');
    EXPECT_EQ(alone, "deftotal_price(items,rate=0.1):");
}

// The end of a paragraph's first line, light on dark, as a browser draws it at 16 px (its first
// syllable cut by the crop): the last syllable "늦" was read as "=" by the Latin model.
TEST_F(OCREngineTest, MarkTakenForTheLastSyllableOfAKoreanLineIsReadAgainInKorean) {
    const Picture picture =
        ImageSource::load(std::string(YELTO_SOURCE_DIR) + "/tests/platform/data/line-end-16-dark.png");
    const OCRResult r = OCREngine::recognize(picture, "line", OCROptions{});
    ASSERT_EQ(r.lines.size(), 1u) << r.text();
    EXPECT_TRUE(r.lines[0].text.ends_with("발송됩니다. 배송 지역과 날씨에 따라 도착이 조금 늦"))
        << r.lines[0].text;
}

// The text with each run of blanks made one, as the rows' alignment may be read a cell wider.
std::string folded(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Monospaced rows whose columns are aligned with runs of blanks: a receipt in a monospaced CJK
// font and a terminal listing. Each row stays one line, its wide gaps kept as blanks; before,
// "신라면 멀티", "2" and "9,800" came out as three lines and each listing row as three or four.
TEST_F(OCREngineTest, MonospacedRowsStayWholeWithTheirGapsAsBlanks) {
    const std::vector<std::string> receipt = {
        "이마트 역삼점",      "사업자번호 123-45-67891",       "2024-03-05 14:22",
        "상품명          수량      금액", "신라면 멀티       2     9,800", "바나나            1     3,500",
        "합계                   16,280", "(부가세 포함 1,480)",           "승인 77712345",
    };
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < receipt.size(); ++i)
        lines.push_back({.text = receipt[i], .x = 20, .y = 20 + static_cast<int>(i) * 34, .size = 20, .monoCJK = true});
    const OCRResult r = OCREngine::recognize(render("receipt.png", 560, 340, lines), "receipt", OCROptions{});
    ASSERT_EQ(r.lines.size(), receipt.size()) << r.text();
    for (std::size_t i = 0; i < receipt.size(); ++i) EXPECT_EQ(folded(r.lines[i].text), folded(receipt[i])) << i;
    // The gap is kept as blanks, about as many as were printed.
    EXPECT_NE(r.lines[4].text.find("멀티     "), std::string::npos) << r.lines[4].text;

    const std::vector<std::string> listing = {
        "drwxr-xr-x  2 root root  4096 Dec 28 14:00 bin",
        "-rw-r--r--  1 root root   220 Dec 28 14:01 .profile",
        "-rw-r--r--  1 user user 18342 Dec 28 14:02 notes.txt",
    };
    for (const bool dark : {false, true}) {
        std::vector<TextLine> rows;
        for (std::size_t i = 0; i < listing.size(); ++i)
            rows.push_back({.text = listing[i], .x = 20, .y = 20 + static_cast<int>(i) * 30, .size = 18,
                            .color = dark ? "#d4d4d4" : "", .mono = true});
        const test::TextPage page{dark ? "#1e1e1e" : "white", dark ? "#d4d4d4" : "black", {}};
        const OCRResult t = OCREngine::recognize(render("ls.png", 640, 120, rows, page), "ls", OCROptions{});
        std::vector<std::string> got;
        for (const auto& line : t.lines) got.push_back(folded(line.text));
        EXPECT_EQ(got, (std::vector<std::string>{folded(listing[0]), folded(listing[1]), folded(listing[2])})) << dark;
    }
}

// A two-column page in proportional type still reads column by column: the gutter is no
// alignment inside a row.
TEST_F(OCREngineTest, TwoColumnPageInProportionalTypeKeepsItsColumns) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"The first column holds", "두 번째 단은 여기에"}, {"several lines of prose", "한국어 문장이 이어지고"},
        {"and ends right here", "마지막 줄로 끝납니다"}};
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        lines.push_back({rows[i].first, 20, 20 + static_cast<int>(i) * 34, 20});
        lines.push_back({rows[i].second, 340, 20 + static_cast<int>(i) * 34, 20});
    }
    const OCRResult r = OCREngine::recognize(render("two-columns.png", 620, 140, lines), "columns", OCROptions{});
    std::vector<std::string> got = texts(r);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    for (const auto& [left, right] : rows) {
        want.push_back(left);
        want.push_back(right);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << r.text();
}

// A page scanned a quarter or half turn round reads as it does upright, its boxes on the turned
// picture (a line stands as tall as it is long).
TEST_F(OCREngineTest, SidewaysPageIsTurnedUprightBeforeReading) {
    const std::vector<TextLine> lines = {{"The quick brown fox jumps over the lazy dog.", 20, 20, 22},
                                         {"Invoice 2024-0317 total 1,250.00 due March 31", 20, 64, 22},
                                         {"This is a lot of 12 point text to test the OCR", 20, 108, 22},
                                         {"code and see if it works on all types of files", 20, 152, 22}};
    const Picture page = render("page.png", 620, 200, lines);
    const OCRResult plain = OCREngine::recognize(page, "page", OCROptions{});
    ASSERT_EQ(plain.lines.size(), 4u) << plain.text();
    for (const int quarters : {1, 2, 3}) {
        // Turned clockwise by the EXIF orientation that undoes it: 8 stores a quarter clockwise.
        const Picture turned = ImageSource::upright(page, quarters == 1 ? 8 : quarters == 2 ? 3 : 6);
        const OCRResult r = OCREngine::recognize(turned, "turned", OCROptions{});
        EXPECT_EQ(texts(r), texts(plain)) << quarters << ":\n" << r.text();
        // Read upright, a quarter-turned page gave as little as two scraps ("ay", "it").
        if (quarters == 2 || r.lines.empty()) continue;
        for (const OCRLine& line : r.lines) {
            expectSaneBox(line);
            EXPECT_GT(line.box.height * turned.height, 3 * line.box.width * turned.width) << line.text;
        }
    }
}

// A printed page of two columns under a title reads column after column, not line by line
// across the gutter.
TEST_F(OCREngineTest, TwoColumnPageReadsColumnAfterColumn) {
    const std::vector<std::string> left = {"The survey began at dawn when", "the tide was lowest and the boats",
                                           "had left the quay for the outer", "banks, where the water is calm."};
    const std::vector<std::string> right = {"By noon the second team had", "mapped the eastern wall and found",
                                            "the old mooring rings still in", "place beside the harbour steps."};
    std::vector<TextLine> lines = {{"Notes on the harbour survey", 250, 15, 24, true}};
    for (std::size_t i = 0; i < left.size(); ++i) {
        lines.push_back({left[i], 30, 70 + 34 * static_cast<int>(i), 20});
        lines.push_back({right[i], 470, 70 + 34 * static_cast<int>(i), 20});
    }
    const OCRResult r = OCREngine::recognize(render("columns.png", 860, 230, lines), "columns", OCROptions{});
    std::vector<std::string> expected = {"Notes on the harbour survey"};
    expected.insert(expected.end(), left.begin(), left.end());
    expected.insert(expected.end(), right.begin(), right.end());
    EXPECT_EQ(texts(r), expected) << r.text();
}

// Paths, options and commands inside Korean lines at 20 px: the mixed models read "/dev/hda" as
// "/060/103" in a monospaced CJK font and "rm" as "07" in a proportional one; the Latin model
// alone reads them right.
TEST_F(OCREngineTest, LatinSpansInKoreanLinesAreReadAgainByTheLatinModel) {
    const std::vector<std::string> page = {"디스크 /dev/hda 를 먼저 확인합니다", "복사할 때 --sparse=auto 옵션을 줍니다",
                                           "파일은 rm 명령으로 지웁니다", "설정 파일 /etc/fstab 을 엽니다"};
    for (const bool mono : {true, false}) {
        std::vector<TextLine> lines;
        for (std::size_t i = 0; i < page.size(); ++i)
            lines.push_back({.text = page[i], .x = 20, .y = 20 + static_cast<int>(i) * 34, .size = 20, .monoCJK = mono});
        const OCRResult r = OCREngine::recognize(render("latin.png", 700, 176, lines), "latin", OCROptions{});
        const std::string text = r.text();
        for (const char* span : {"/dev/hda", "--sparse=auto", " rm ", "/etc/fstab"})
            EXPECT_NE(text.find(span), std::string::npos) << span << (mono ? " mono\n" : " proportional\n") << text;
    }
}

// Options and paths beside Korean words, as a 15 or 16 px window draws them: the mixed models
// read "--stat에" as "--statol]" (the particle as letters and a bracket), "--cached" as "-68"
// over a syllable, and "origin/main" as digits with a jamo and a second reading of its end
// ("origin/mainㅁnain"). The Latin run is read again with the ink read twice inside it, and the
// particle stays Korean.
TEST_F(OCREngineTest, OptionsGluedToKoreanParticlesKeepTheirLatinAndTheirHangul) {
    const std::vector<std::string> page = {"git log --stat에 파일별 변경량이 나옵니다", "이 옵션은 출력이 깁니다",
                                           "원격 저장소에 push 합니다", "git diff --stat에서 요약을 봅니다",
                                           "--cached 옵션은 스테이지를 비교합니다", "원격 브랜치 origin/main 을 받습니다"};
    struct Case {
        int size;
        std::vector<std::string> wanted;
    };
    const std::vector<Case> cases = {
        {15, {"--stat에 파일별", "원격 브랜치 origin/main 을 받습니다", "이 옵션은 출력이"}},
        {16, {"--stat에 파일별", "원격 브랜치 origin/main 을 받습니다", "--cached 옵션은"}},
    };
    for (const Case& c : cases) {
        std::vector<TextLine> lines;
        for (std::size_t i = 0; i < page.size(); ++i)
            lines.push_back({.text = page[i], .x = 10, .y = 8 + static_cast<int>(i) * 2 * c.size, .size = c.size});
        const Picture picture = render("glued.png", 600, 20 + static_cast<int>(page.size()) * 2 * c.size, lines);
        const std::string text = OCREngine::recognize(picture, "glued", OCROptions{}).text();
        for (const std::string& want : c.wanted)
            EXPECT_NE(text.find(want), std::string::npos) << c.size << " px, " << want << ":\n" << text;
        EXPECT_EQ(text.find("ㅁ"), std::string::npos) << text;
    }
}

// Small outlined pictures standing beside lines of an interface (a ring, a framed cross, a
// framed ring, drawn taller than the text) are no text: they were read as lines of their own
// ("[의", "[이"). The text beside them reads as before.
TEST_F(OCREngineTest, SmallPicturesBesideTextAreNoText) {
    const std::vector<std::string> texts = {"Open the settings panel", "Share with your team", "Download the report"};
    test::TextPage page;
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int y = 20 + static_cast<int>(i) * 50;
        lines.push_back({.text = texts[i], .x = 56, .y = y, .size = 20, .sans = true});
        page.icons.push_back({.kind = i == 0 ? "ring" : i == 1 ? "cross" : "framed", .x = 560, .y = y, .color = "gray"});
    }
    const OCRResult r = OCREngine::recognize(render("icons.png", 640, 200, lines, page), "icons", OCROptions{});
    std::vector<std::string> got;
    for (const OCRLine& line : r.lines) got.push_back(line.text);
    EXPECT_EQ(got, texts) << r.text();

    // A one-syllable word or a symbol at the text's own size stays.
    const OCRResult word = OCREngine::recognize(
        render("word.png", 640, 120, {{.text = "다음 단계로 가려면", .x = 20, .y = 20, .size = 20}, {.text = "예", .x = 20, .y = 70, .size = 20}}),
        "word", OCROptions{});
    EXPECT_NE(word.text().find("예"), std::string::npos) << word.text();
}

// Photo-like texture beside the text reads as strings of marks; those unsure lines are dropped
// unless asked for, and the page's text stays.
TEST_F(OCREngineTest, UnsureLinesInsidePhotosAreDroppedByDefault) {
    const test::TextPage page{"white", "black", {{40, 80, 480, 320, "", 7}, {560, 80, 200, 320, "", 3}}};
    const Picture picture = render("photos.png", 800, 520,
                                   {{"여행 사진 모음", 40, 20, 28, true},
                                    {"지난 주말에 찍은 사진입니다.", 40, 420, 18},
                                    {"Photos from the weekend trip", 40, 460, 18}},
                                   page);
    EXPECT_EQ(texts(OCREngine::recognize(picture, "photos", OCROptions{})),
              (std::vector<std::string>{"여행 사진 모음", "지난 주말에 찍은 사진입니다.", "Photos from the weekend trip"}));
    OCROptions keep;
    keep.pictureText = true;
    EXPECT_GT(OCREngine::recognize(picture, "photos", keep).lines.size(), 3u);
}

// A receipt photographed lying on a textured scene: read as one block of text, the scene came
// out as lines of marks and the receipt's lines with marks glued to them ("pee, Sel 77712345"),
// some of them lost. Each of its lines is read as it is printed, and nothing of the scene.
TEST_F(OCREngineTest, APhotographedReceiptReadsWithoutTheSceneAroundIt) {
    const std::vector<std::string> receipt = {"이마트 역삼점", "사업자번호 123-45-67891", "2024-03-05 14:22",
                                              "신라면 멀티 2 9,800", "바나나 한 송이 3,500", "합계 23,100",
                                              "승인 77712345"};
    std::vector<TextLine> lines;
    for (std::size_t i = 0; i < receipt.size(); ++i)
        lines.push_back({.text = receipt[i], .x = 400, .y = 140 + static_cast<int>(i) * 46, .size = 30, .color = "#1e1e1e"});
    test::TextPage page{"white", "black", {{0, 0, 1100, 800, "", 11}, {370, 110, 420, 350, "#f5f3ec"}}};
    page.camera = 4;
    const Picture picture = render("receipt.jpg", 1100, 800, lines, page);
    const OCRResult r = OCREngine::recognize(picture, "receipt", OCROptions{});
    const std::vector<std::string> read = texts(r);
    for (const std::string& line : receipt)
        EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << "\n" << r.text();
    for (const OCRLine& line : r.lines) {
        const double x = line.box.x * 1100, y = line.box.y * 800;
        EXPECT_TRUE(x >= 360 && x <= 790 && y >= 100 && y <= 460) << "outside the receipt: " << line.text;
    }
}

// A photograph without text gives no line; the stamp a camera prints on a strip gives its line.
TEST_F(OCREngineTest, AScenePhotographGivesOnlyItsStamp) {
    test::TextPage scene{"white", "black", {{0, 0, 900, 600, "", 23}}};
    scene.camera = 9;
    EXPECT_EQ(OCREngine::recognize(render("scene.jpg", 900, 600, {}, scene), "scene", OCROptions{}).text(), "");
    scene.boxes.push_back({0, 548, 900, 52, "#101010"});
    const OCRResult stamped = OCREngine::recognize(
        render("stamped.jpg", 900, 600, {{"2024-07-14 09:31  CAM 2", 20, 556, 30, false, "white"}}, scene), "stamped",
        OCROptions{});
    EXPECT_EQ(texts(stamped), (std::vector<std::string>{"2024-07-14 09:31 CAM 2"}));
}

// Dark pages saved as JPEG carry compression noise around every glyph, which looks like grain
// cell by cell; it never adds up to a picture, so no line of theirs is taken for one.
TEST_F(OCREngineTest, CompressionNoiseAroundTextIsNoPicture) {
    const test::TextPage dark{"#1e1e1e", "#d4d4d4", {}};
    for (const int body : {12, 16}) {
        const Picture page = render("order-dark.jpg", 820, 420, orderPage(body, 22), dark);
        const Leptonica::PixPtr pix = Leptonica::toPix(page);
        ASSERT_TRUE(pix);
        EXPECT_TRUE(OCRCleanup::PictureMask(pix.get()).empty()) << body;
    }
}

// A page enlarged without smoothing (a scan at the wrong DPI, a zoomed screenshot): its blocky
// glyphs read like the page itself once scaled back to the recogniser's best size, with the
// boxes still in the enlarged picture's proportions.
TEST_F(OCREngineTest, EnlargedBitmapReadsLikeThePageItself) {
    const std::vector<TextLine> lines = {{"The quick brown fox jumps over the lazy dog.", 10, 10, 20},
                                         {"Invoice 2024-0317 total 1,250.00 due March 31", 10, 50, 20},
                                         {"This is a lot of 12 point text to test the OCR", 10, 85, 20}};
    const Picture page = render("page.png", 560, 120, lines);
    const auto squeezed = [](const OCRResult& r) {
        std::string out;
        for (const OCRLine& l : r.lines)
            for (char c : l.text)
                if (c != ' ') out += c;
        return out;
    };
    std::string expected;
    for (const TextLine& l : lines)
        for (char c : l.text)
            if (c != ' ') expected += c;
    const OCRResult plain = OCREngine::recognize(page, "page", OCROptions{});
    ASSERT_EQ(plain.lines.size(), 3u) << plain.text();
    for (const int k : {2, 6, 12}) {
        Picture big;
        big.width = page.width * k, big.height = page.height * k, big.channels = page.channels;
        big.pixels.resize(big.rowBytes() * static_cast<std::size_t>(big.height));
        for (int y = 0; y < big.height; ++y)
            for (int x = 0; x < big.width; ++x)
                for (int c = 0; c < page.channels; ++c)
                    big.pixels[big.rowBytes() * y + static_cast<std::size_t>(x * page.channels + c)] =
                        page.pixels[page.rowBytes() * (y / k) + static_cast<std::size_t>((x / k) * page.channels + c)];
        const OCRResult r = OCREngine::recognize(big, "enlarged", OCROptions{});
        EXPECT_EQ(squeezed(r), expected) << k << "x:\n" << r.text();
        ASSERT_EQ(r.lines.size(), 3u) << k;
        EXPECT_EQ(r.width, big.width);
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            expectSaneBox(r.lines[i]);
            EXPECT_NEAR(r.lines[i].box.y, plain.lines[i].box.y, 0.02) << k << "x " << r.lines[i].text;
            EXPECT_NEAR(r.lines[i].box.x, plain.lines[i].box.x, 0.02) << k << "x " << r.lines[i].text;
        }
    }
}

TEST(OCREngineLanguages, ListsInstalledPacksAsMaximalIdentifiers) {
    const auto languages = OCREngine::supportedLanguages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), "ko-Kore-KR"), languages.end());
    EXPECT_NE(std::find(languages.begin(), languages.end(), "en-Latn-US"), languages.end());
    EXPECT_EQ(std::set<std::string>(languages.begin(), languages.end()).size(), languages.size());
}

}  // namespace
}  // namespace yelto
