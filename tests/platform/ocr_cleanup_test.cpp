#include "platform/ocr_cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace yelto {
namespace {

// A line as Tesseract gave it on a page of the given size: pixel box, confidence 0 to 1.
struct Recorded {
    std::string text;
    int x, y, width, height;
    double confidence;
};

std::vector<OCRLine> onPage(const std::vector<Recorded>& recorded, double width, double height) {
    std::vector<OCRLine> lines;
    for (const auto& r : recorded)
        lines.push_back({r.text, r.confidence, {r.x / width, r.y / height, r.width / width, r.height / height}});
    return lines;
}

std::vector<std::string> texts(const std::vector<OCRLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(OCRCleanupPhantoms, DropsFragmentsAndKeepsEveryRealLine) {
    struct Case {
        const char* name;
        double width, height;
        std::vector<Recorded> lines;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"a syllable of a bold title read again inside its box",
         820, 520,
         {{"브", 41, 38, 8, 8, 0.93}, {"빌드 결과", 43, 37, 67, 18, 0.97}, {"마지막 실행 결과입니다.", 41, 74, 118, 12, 0.94}},
         {"빌드 결과", "마지막 실행 결과입니다."}},
        {"a fragment inside the title, nearly as confident",
         820, 520,
         {{"주문이 완료되었습니다", 40, 36, 169, 18, 0.94}, {"스", 161, 37, 14, 7, 0.93}, {"×", 773, 38, 12, 12, 0.92}},
         {"주문이 완료되었습니다", "×"}},
        {"slivers in the descender band under a line",
         820, 520,
         {{"배송 지역에 따라 지연이 발생할 수 있습니다.", 41, 105, 271, 16, 0.95}, {"coc T", 60, 118, 40, 5, 0.58},
          {"ㆍ", 200, 119, 4, 4, 0.88}, {"주문 번호", 40, 151, 58, 15, 0.93}},
         {"배송 지역에 따라 지연이 발생할 수 있습니다.", "주문 번호"}},
        {"a grid of labels and short values, a lone close button",
         820, 520,
         {{"주문이 완료되었습니다", 40, 34, 170, 27, 0.93}, {"×", 775, 36, 12, 11, 0.20},
          {"주문 번호", 40, 104, 46, 12, 0.97}, {"2024-0815-3392", 148, 105, 88, 9, 0.89},
          {"결제 금액", 41, 127, 45, 12, 0.90}, {"48,200원", 147, 124, 49, 20, 0.90},
          {"수량", 41, 196, 21, 12, 0.97}, {"1", 149, 198, 5, 9, 0.95}},
         {"주문이 완료되었습니다", "×", "주문 번호", "2024-0815-3392", "결제 금액", "48,200원", "수량", "1"}},
        {"a more confident line inside a weaker one stays, the weaker one too",
         600, 200,
         {{"Total", 20, 20, 60, 20, 0.60}, {"Tot", 22, 22, 30, 16, 0.95}},
         {"Total", "Tot"}},
        {"a small caption under a large heading, apart from it",
         800, 300,
         {{"Release notes", 20, 20, 300, 40, 0.96}, {"Updated on Monday", 20, 66, 150, 12, 0.93}},
         {"Release notes", "Updated on Monday"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(OCRCleanup::dropPhantoms(onPage(c.lines, c.width, c.height))), c.kept) << c.name;
    }
}

// Grey pictures made of rectangles: (x, y, width, height, level) over a background level.
struct Rect {
    int x, y, width, height, level;
};

Leptonica::PixPtr greyPix(int width, int height, int background, const std::vector<Rect>& rects) {
    Leptonica::PixPtr pix(pixCreate(width, height, 8));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int level = background;
            for (const auto& r : rects)
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) level = r.level;
            pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(level));
        }
    return pix;
}

int level(Pix* pix, int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(pix, x, y, &v);
    return static_cast<int>(v);
}

// A pixel of a lightened image: light (200 or more) or dark (80 or less).
struct Probe {
    int x, y;
    bool light;
};

void expectProbes(Pix* pix, const std::vector<Probe>& probes, const std::string& name) {
    for (const auto& p : probes) {
        const int v = level(pix, p.x, p.y);
        if (p.light) EXPECT_GE(v, 200) << name << " at " << p.x << "," << p.y;
        else EXPECT_LE(v, 80) << name << " at " << p.x << "," << p.y;
    }
}

TEST(OCRCleanupLineBox, TallSyllableBoxesKeepToTheirLinesBand) {
    using Box = OCRCleanup::PixelBox;
    struct Case {
        const char* name;
        std::vector<Box> words;
        Box line;
    };
    const std::vector<Case> cases = {
        // A bold title at 14 px read at twice its size: "문" and "이" came 65 pixels tall, and
        // the title's centre then sank below the close button of its own row.
        {"tall syllables of a title",
         {{81, 76, 192, 118}, {125, 71, 163, 136}, {162, 71, 187, 136}, {211, 75, 245, 116}, {251, 79, 284, 112},
          {286, 75, 478, 118}},
         {81, 75, 478, 118}},
        {"a paragraph's line with two such syllables",
         {{80, 162, 154, 190}, {108, 157, 132, 204}, {131, 157, 150, 204}, {165, 162, 239, 190}, {252, 162, 275, 190}},
         {80, 162, 275, 190}},
        // Ascenders, descenders and small words vary less than the margin: the plain union.
        {"ordinary heights", {{10, 20, 60, 48}, {70, 24, 90, 44}, {100, 18, 150, 50}}, {10, 18, 150, 50}},
        {"one word", {{5, 5, 40, 90}}, {5, 5, 40, 90}},
        // Two words: the upper median is the taller one, so only reaching past the other on both
        // sides makes an outlier; one side (a taller script, a descender) does not.
        {"two words", {{0, 0, 10, 10}, {20, 0, 30, 40}}, {0, 0, 30, 40}},
        {"a money value and its tall last syllable", {{299, 302, 400, 330}, {379, 295, 403, 337}},
         {299, 302, 403, 330}},
        {"a syllable only a little past both sides", {{0, 100, 50, 120}, {60, 98, 80, 122}}, {0, 98, 80, 122}},
        // A tall box beside the band, not across it, is another text: kept whole.
        {"tall box off the band", {{0, 100, 50, 120}, {60, 102, 90, 120}, {100, 0, 120, 60}}, {0, 0, 120, 120}},
    };
    for (const auto& c : cases) {
        const Box got = OCRCleanup::lineBox(c.words);
        EXPECT_EQ(got.left, c.line.left) << c.name;
        EXPECT_EQ(got.top, c.line.top) << c.name;
        EXPECT_EQ(got.right, c.line.right) << c.name;
        EXPECT_EQ(got.bottom, c.line.bottom) << c.name;
    }
}

TEST(OCRCleanupDarkRegions, InvertsDarkRegionsOnlyAndWhitensTheirBackground) {
    // Text strokes are 2-pixel bars: light ones on dark regions, dark ones on light regions.
    struct Case {
        const char* name;
        int background;
        std::vector<Rect> rects;
        bool changed;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"a light page is left alone", 255, {{40, 40, 100, 2, 30}, {40, 60, 100, 2, 30}}, false, {}},
        {"a dark page turns white with dark text",
         30, {{40, 40, 100, 2, 220}, {40, 60, 100, 2, 220}}, true,
         {{10, 10, true}, {100, 100, true}, {60, 41, false}, {60, 61, false}}},
        {"a dark sidebar beside a light page",
         250, {{0, 0, 80, 200, 25}, {10, 50, 50, 2, 210}, {120, 50, 100, 2, 20}}, true,
         {{40, 20, true}, {30, 51, false}, {160, 51, false}, {160, 20, true}, {79, 100, true}, {81, 100, true}}},
        {"a dark block inside a light page",
         255, {{40, 40, 160, 80, 15}, {60, 70, 100, 2, 200}, {60, 150, 100, 2, 0}}, true,
         {{100, 50, true}, {100, 71, false}, {100, 151, false}, {100, 20, true}, {41, 41, true}, {198, 118, true}}},
        {"a light card on a dark page",
         20, {{60, 60, 120, 80, 245}, {80, 100, 80, 2, 30}, {20, 20, 160, 2, 230}}, true,
         {{10, 10, true}, {100, 21, false}, {100, 80, true}, {100, 101, false}}},
    };
    for (const auto& c : cases) {
        const Leptonica::PixPtr pix = greyPix(240, 200, c.background, c.rects);
        const Leptonica::PixPtr light = OCRCleanup::lightenDarkRegions(pix.get());
        ASSERT_EQ(light != nullptr, c.changed) << c.name;
        expectProbes(light.get(), c.probes, c.name);
    }
}

// Regions about twice as tall as their text (buttons, badges, toolbars) are mostly text, which
// splits the median into light and dark parts: they are inverted to their exact outline.
TEST(OCRCleanupDarkRegions, ButtonsAndToolbarsAreInvertedToTheirOutline) {
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        bool changed;
        std::vector<Probe> probes;
        int background = 255;
    };
    const std::vector<Rect> button = {{40, 40, 150, 30, 40}, {60, 50, 100, 2, 230}, {60, 58, 60, 2, 230}};
    auto with = [](std::vector<Rect> rects, std::vector<Rect> more) {
        rects.insert(rects.end(), more.begin(), more.end());
        return rects;
    };
    const std::vector<Probe> buttonProbes = {
        {100, 51, false}, {80, 59, false}, {50, 45, true}, {185, 65, true}, {100, 20, true}, {38, 55, true}};
    const std::vector<Case> cases = {
        {"a dark button with light text", button, true, buttonProbes},
        {"a mid-grey button with white text",
         {{40, 40, 150, 30, 150}, {60, 50, 100, 2, 255}, {60, 58, 60, 2, 255}}, true, buttonProbes},
        {"a descender through the button's edge", with(button, {{100, 52, 2, 30, 230}}), true,
         {{100, 65, false}, {101, 69, false}, {100, 75, true}, {50, 45, true}}},
        {"a grey bar with dark text is left alone",
         {{40, 40, 150, 30, 158}, {60, 50, 100, 2, 20}}, false, {}},
        {"a light field in a dark toolbar keeps its dark text",
         {{0, 0, 240, 48, 35}, {100, 12, 120, 24, 250}, {110, 23, 80, 2, 40}, {10, 23, 60, 2, 230}}, true,
         {{30, 24, false}, {5, 5, true}, {150, 15, true}, {150, 24, false}, {95, 40, true}}},
        {"a heavy bold glyph stays dark", {{60, 60, 16, 16, 20}, {66, 66, 4, 4, 255}}, false, {}},
        {"dark text beside a button keeps its ink", with(button, {{192, 50, 2, 12, 20}}), true,
         {{192, 55, false}, {100, 51, false}}},
        {"a dark page with a coloured button and a light field",
         {{40, 40, 150, 30, 100}, {60, 50, 100, 2, 255}, {40, 100, 150, 30, 250}, {60, 112, 100, 2, 40},
          {40, 160, 100, 2, 220}},
         true,
         {{10, 10, true}, {60, 161, false}, {50, 45, true}, {100, 51, false}, {50, 105, true}, {100, 113, false}},
         30},
        // Grey type darker than a button's label is part of the cells' background, so the cells
        // are no patches of their own: they turn light with the page, the lines stay light.
        {"a table drawn in light lines on a dark page",
         {{20, 20, 200, 1, 230}, {20, 120, 200, 1, 230}, {20, 20, 1, 101, 230}, {219, 20, 1, 101, 230},
          {120, 20, 1, 101, 230}, {40, 60, 60, 2, 170}, {140, 60, 60, 2, 170}, {40, 160, 100, 2, 220}},
         true,
         {{5, 5, true}, {70, 40, true}, {170, 100, true}, {20, 70, true}, {120, 70, true}, {60, 161, false}},
         30},
    };
    for (const auto& c : cases) {
        const Leptonica::PixPtr pix = greyPix(240, 200, c.background, c.rects);
        const Leptonica::PixPtr light = OCRCleanup::lightenDarkRegions(pix.get());
        ASSERT_EQ(light != nullptr, c.changed) << c.name;
        expectProbes(light.get(), c.probes, c.name);
    }
}

TEST(OCRCleanupDarkRegions, ColourPicturesKeepTheirDepthAndTinyOnesAreLeftAlone) {
    Leptonica::PixPtr colour(pixCreate(120, 80, 32));
    pixSetAllArbitrary(colour.get(), 0x1e1e1e00);
    const Leptonica::PixPtr light = OCRCleanup::lightenDarkRegions(colour.get());
    ASSERT_TRUE(light);
    EXPECT_EQ(pixGetDepth(light.get()), 32);
    l_uint32 v = 0;
    pixGetPixel(light.get(), 60, 40, &v);
    l_int32 r, g, b;
    extractRGBValues(v, &r, &g, &b);
    EXPECT_GE(std::min({r, g, b}), 250);

    const Leptonica::PixPtr tiny = greyPix(3, 3, 0, {});
    EXPECT_EQ(OCRCleanup::lightenDarkRegions(tiny.get()), nullptr);
    EXPECT_EQ(OCRCleanup::lightenDarkRegions(nullptr), nullptr);
}

// Grain on the left (every pixel its own grey), text-like bars on white on the right, a flat
// dark block below them: only the grain is picture, and only unsure lines over it are dropped.
TEST(OCRCleanupPictures, GrainIsPictureTextAndFlatColourAreNot) {
    Leptonica::PixPtr pix = greyPix(320, 160, 255, {{200, 20, 100, 2, 0}, {200, 30, 100, 3, 40}, {200, 40, 90, 2, 0},
                                                    {200, 100, 100, 50, 30}});
    std::uint32_t seed = 1;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
            seed = seed * 1103515245u + 12345u;
            pixSetPixel(pix.get(), x, y, (seed >> 16) & 0xFF);
        }
    const OCRCleanup::PictureMask mask(pix.get());
    const auto box = [](double x, double y, double w, double h) { return NormalizedBox{x / 320, y / 160, w / 320, h / 160}; };
    EXPECT_DOUBLE_EQ(mask.share(box(16, 16, 128, 128)), 1.0);
    EXPECT_DOUBLE_EQ(mask.share(box(200, 16, 100, 32)), 0.0);
    EXPECT_DOUBLE_EQ(mask.share(box(208, 104, 80, 40)), 0.0);
    EXPECT_GT(mask.share(box(60, 60, 6, 6)), 0.5);  // a box smaller than a cell takes its cell
    // Boxes of any value: NaN counts as no picture, huge ones are cut to the image.
    EXPECT_EQ(mask.share({std::nan(""), 0, 1, 1}), 0.0);
    EXPECT_DOUBLE_EQ(mask.share({-1e300, -1e300, 2e300, 2e300}), mask.share({0, 0, 1, 1}));

    const std::vector<OCRLine> kept = OCRCleanup::dropPictureText(
        onPage({{"ee ieee 10", 20, 40, 100, 16, 0.4}, {"Caption", 20, 80, 100, 16, 0.95},
                {"faint text", 200, 20, 100, 20, 0.3}, {"block", 210, 110, 60, 20, 0.5}},
               320, 160),
        mask, 0.8);
    EXPECT_EQ(texts(kept), (std::vector<std::string>{"Caption", "faint text", "block"}));

    // No picture at all: an empty mask keeps every line.
    EXPECT_TRUE(OCRCleanup::PictureMask(greyPix(64, 64, 255, {{8, 8, 40, 2, 0}}).get()).empty());
    EXPECT_TRUE(OCRCleanup::PictureMask(nullptr).empty());
    EXPECT_EQ(OCRCleanup::dropPictureText(onPage({{"x", 0, 0, 10, 10, 0.1}}, 64, 64), OCRCleanup::PictureMask(nullptr), 0.8).size(), 1u);
}

// A photograph has no grey level that a fifth of its pixels share; a screen or a rendered page,
// dark or light, saved as JPEG or not, has its background's.
TEST(OCRCleanupPhotos, APhotographHasNoBackgroundLevel) {
    const auto grain = [](int width, int height, int spread, std::uint32_t seed) {
        Leptonica::PixPtr pix = greyPix(width, height, 128, {});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                pixSetPixel(pix.get(), x, y, 128 - spread / 2 + static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(spread)));
            }
        return pix;
    };
    EXPECT_TRUE(OCRCleanup::isPhoto(grain(200, 100, 60, 1).get()));
    // Noise of a few levels over a gradient, as a phone takes a white page: a photograph too.
    Leptonica::PixPtr page = grain(200, 100, 6, 2);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            l_uint32 v = 0;
            pixGetPixel(page.get(), x, y, &v);
            pixSetPixel(page.get(), x, y, v + 100 - static_cast<l_uint32>(x / 4));
        }
    EXPECT_TRUE(OCRCleanup::isPhoto(page.get()));

    EXPECT_FALSE(OCRCleanup::isPhoto(greyPix(200, 100, 255, {{20, 20, 100, 2, 0}, {20, 40, 100, 2, 0}}).get()));
    EXPECT_FALSE(OCRCleanup::isPhoto(greyPix(200, 100, 30, {{20, 20, 100, 2, 220}}).get()));
    // A screen with a photo over most of it still has its background around the photo.
    Leptonica::PixPtr framed = greyPix(200, 100, 250, {});
    Leptonica::PixPtr inner = grain(150, 70, 60, 3);
    pixRasterop(framed.get(), 25, 15, 150, 70, PIX_SRC, inner.get(), 0, 0);
    EXPECT_FALSE(OCRCleanup::isPhoto(framed.get()));
    EXPECT_FALSE(OCRCleanup::isPhoto(nullptr));
}

TEST(OCRCleanupPhotos, PhotoLinesAreWordsAndTheBlocksClearLinesBesideTheLayouts) {
    const std::vector<OCRLine> layout = onPage({{"이마트 역삼점", 400, 140, 160, 30, 0.93},
                                                {"합계 23,100", 400, 200, 150, 30, 0.71},
                                                {"~ |", 100, 600, 40, 20, 0.9},
                                                {"eh", 700, 500, 30, 20, 0.47},
                                                {"4", 50, 50, 10, 20, 0.95}},
                                               1000, 800);
    const std::vector<OCRLine> block = onPage({{"Qualitat zahlt sich", 30, 300, 300, 30, 0.86},  // a caption
                                               {"스타벅스", 600, 300, 120, 40, 0.81},
                                               {"입구", 600, 400, 60, 40, 0.9},             // two syllables
                                               {"| ac 이마트 역삼점", 380, 138, 200, 34, 0.9},  // over a layout line
                                               {"Be", 900, 700, 40, 20, 0.95},               // two letters
                                               {"fur Sie aus.", 30, 340, 200, 30, 0.62},     // unsure
                                               {"a ~ ;", 10, 10, 60, 20, 0.97}},
                                              1000, 800);
    EXPECT_EQ(texts(OCRCleanup::photoLines(layout, block, 0.8)),
              (std::vector<std::string>{"이마트 역삼점", "합계 23,100", "Qualitat zahlt sich", "스타벅스", "입구"}));
    EXPECT_TRUE(OCRCleanup::photoLines({}, {}, 0.8).empty());
}

}  // namespace
}  // namespace yelto
