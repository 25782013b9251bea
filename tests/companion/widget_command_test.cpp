#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "companion/usage_snapshot.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace yelto {
namespace {

const std::string widget = std::string(YELTO_HELPERS_DIR) + "/yelto-widget";

// The environment of one run: its own data, config and runtime folders.
std::map<std::string, std::string> environment(const test::TempDir& dir) {
    return {{"YELTO_DATA_DIR", dir.file("data")}, {"XDG_CONFIG_HOME", dir.file("config")},
            {"XDG_RUNTIME_DIR", dir.file("run")}, {"LC_ALL", "C"}, {"LANGUAGE", ""}};
}

struct Pixel {
    int red, green, blue, alpha;
};

// One pixel of a PNG, unpremultiplied.
Pixel pixelAt(const std::string& png, int x, int y) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::uint32_t argb = 0;
    std::memcpy(&argb, data + y * stride + x * 4, 4);
    cairo_surface_destroy(surface);
    const int a = static_cast<int>(argb >> 24);
    auto channel = [&](int shift) {
        const int premultiplied = static_cast<int>((argb >> shift) & 0xFF);
        return a == 0 ? 0 : (premultiplied * 255 + a / 2) / a;
    };
    return {channel(16), channel(8), channel(0), a};
}

std::pair<int, int> pngSize(const std::string& png) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    const std::pair<int, int> size{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    cairo_surface_destroy(surface);
    return size;
}

TEST(YeltoWidget, RendersTheWidgetAsAPNG) {
    test::TempDir dir;
    const std::string usage = dir.write("usage.json", UsageSnapshots::encode({0.5, 0.25, 1, 3, true, 1, std::nullopt}));
    const std::string png = dir.file("w.png");
    const auto run = test::runProcess({widget, "render", "--usage", usage, "--scale", "1", "--out", png}, "",
                                      environment(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(pngSize(png), (std::pair<int, int>{170, 170}));
    // The corner lies outside the rounded background: transparent.
    EXPECT_EQ(pixelAt(png, 1, 1).alpha, 0);
    // Inside: the dark background at opacity 0.85.
    const Pixel background = pixelAt(png, 20, 160);
    EXPECT_NEAR(background.alpha, 217, 1);
    EXPECT_NEAR(background.red, 20, 2);
    // The outer ring's arc at three o'clock (half a turn drawn), its track at nine o'clock.
    // Rings: 100 pt square centred at x = 85; outer centre line 4 pt inside its edge.
    const Pixel arc = pixelAt(png, 85 + 46, 112);
    const Pixel track = pixelAt(png, 85 - 46, 112);
    EXPECT_NEAR(arc.red, 52, 12);
    EXPECT_NEAR(arc.green, 232, 12);
    EXPECT_NEAR(arc.blue, 165, 12);
    EXPECT_LT(track.green, 150);  // the track is the colour at 0.35 over the dark background
    EXPECT_GT(track.green, 60);

    const std::string big = dir.file("big.png");
    ASSERT_EQ(test::runProcess({widget, "render", "--usage", usage, "--family", "medium", "--out", big}, "",
                               environment(dir)).status, 0);
    EXPECT_EQ(pngSize(big), (std::pair<int, int>{728, 340}));
}

TEST(YeltoWidget, WithoutAFileTheEmptyStateAndThePreviewShowsTheSampleFigures) {
    test::TempDir dir;
    const auto run = test::runProcess({widget, "render", "--presentation", "banner", "--out", dir.file("b.png")}, "",
                                      environment(dir));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("empty state"), std::string::npos) << run.err;
    EXPECT_EQ(pngSize(dir.file("b.png")).first, 728);

    // The small widget's outer ring at three o'clock: grey without figures, the neural green
    // of the 62 % sample figure in the gallery preview (which reads no file).
    ASSERT_EQ(test::runProcess({widget, "render", "--scale", "1", "--out", dir.file("empty.png")}, "", environment(dir))
                  .status,
              0);
    const Pixel grey = pixelAt(dir.file("empty.png"), 85 + 46, 112);
    EXPECT_LT(std::abs(grey.green - grey.red), 30) << grey.red << " " << grey.green;
    const auto preview = test::runProcess({widget, "render", "--preview", "--scale", "1", "--out", dir.file("p.png")},
                                          "", environment(dir));
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
    const Pixel green = pixelAt(dir.file("p.png"), 85 + 46, 112);
    EXPECT_NEAR(green.green, 232, 12);
    EXPECT_NEAR(green.red, 52, 12);
}

TEST(YeltoWidget, UsageErrorsAndFailures) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, 1},
        {{"paint"}, 1},
        {{"render"}, 1},
        {{"render", "--family", "large", "--out", dir.file("x.png")}, 1},
        {{"render", "--scale", "0", "--out", dir.file("x.png")}, 1},
        {{"render", "--scale", "abc", "--out", dir.file("x.png")}, 1},
        {{"render", "--out"}, 1},
        {{"render", "--out", dir.file("x.png"), "--out", dir.file("y.png")}, 1},
        {{"gallery", "extra"}, 1},
        {{"render", "--preview", "--usage", dir.file("u.json"), "--out", dir.file("x.png")}, 1},
        {{"sample", "--every", "-1"}, 1},
        {{"render", "--out", dir.file("no/such/folder/x.png")}, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {widget};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = test::runProcess(argv, "", environment(dir));
        EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "(none)" : c.args.back()) << ": " << run.err;
        EXPECT_EQ(run.err.rfind("yelto-widget: ", 0), 0u) << run.err;
    }
}

// --out never replaces a file the call did not offer: an existing one needs --overwrite, a link
// or a name of another format is refused, and each refusal leaves the file as it was.
TEST(YeltoWidget, RenderNeverWritesOverAFileItWasNotOffered) {
    test::TempDir dir;
    const std::string victim = dir.write("victim.txt", "IMPORTANT");
    const std::string taken = dir.write("taken.png", "IMPORTANT");
    const std::string victim2 = dir.write("victim2.png", "IMPORTANT");
    std::filesystem::create_symlink(victim2, dir.file("link.png"));
    const auto render = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = {widget, "render", "--presentation", "banner"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return test::runProcess(argv, "", environment(dir));
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--out", taken}, taken + ": File exists"},
        {{"--out", dir.file("link.png")}, dir.file("link.png") + ": File exists"},
        {{"--overwrite", "--out", dir.file("link.png")}, "출력 경로가 링크입니다: " + dir.file("link.png")},
        {{"--overwrite", "--out", victim}, "출력 파일의 확장자가 PNG 형식과 맞지 않습니다: " + victim + " (.png)"},
    };
    for (const Case& c : cases) {
        const auto run = render(c.args);
        EXPECT_NE(run.status, 0) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    for (const std::string& file : {victim, taken, victim2}) EXPECT_EQ(test::readFile(file), "IMPORTANT") << file;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
    ASSERT_EQ(render({"--overwrite", "--out", taken}).status, 0);
    EXPECT_EQ(pngSize(taken).first, 728);
}

TEST(YeltoWidget, GalleryInTheSystemLanguage) {
    test::TempDir dir;
    auto env = environment(dir);
    env["LC_ALL"] = "ja_JP.UTF-8";
    EXPECT_EQ(test::runProcess({widget, "gallery"}, "", env).out, "Yelto 使用率\nNeural Engine · AIアクセラレータ · GPU\n");
    env["LC_ALL"] = "sr_RS.UTF-8";
    EXPECT_EQ(test::runProcess({widget, "gallery"}, "", env).out, "Yelto Usage\nNeural Engine · AI Accelerator · GPU\n");
}

TEST(YeltoWidget, SampleWritesTheSnapshotEachInterval) {
    test::TempDir dir;
    dir.write("sys/class/accel/accel0/device/npu_busy_time_us", "0\n");
    auto env = environment(dir);
    const auto run = test::runProcess(
        {widget, "sample", "--every", "0.05", "--count", "2", "--sysfs", dir.file("sys")}, "", env);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string file = dir.file("run/yelto/usage.json");
    const auto snapshot = UsageSnapshots::load(file);
    ASSERT_TRUE(snapshot) << test::readFile(file);
    EXPECT_TRUE(snapshot->enabled);
    EXPECT_FALSE(snapshot->lang);
    EXPECT_EQ(snapshot->neuralEngine, 0);
    EXPECT_GT(snapshot->date, 8e8);  // seconds since 2001, not since 1970
    EXPECT_LT(snapshot->date, 1.5e9);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(YeltoWidget, SampleCarriesTheSwitchAndTheStoredLanguage) {
    test::TempDir dir;
    dir.write("sys/class/drm/card0/device/gpu_busy_percent", "50\n");
    auto env = environment(dir);
    env.erase("XDG_RUNTIME_DIR");
    YeltoSwitch::set(false, dir.file("data"));
    const auto language = test::runProcess({YELTO_BINARY, "language", "ko"}, "", env);
    ASSERT_EQ(language.status, 0) << language.err;
    const auto run = test::runProcess(
        {widget, "sample", "--every", "0.01", "--count", "1", "--sysfs", dir.file("sys")}, "", env, {"XDG_RUNTIME_DIR"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto snapshot = UsageSnapshots::load(dir.file("data/usage.json"));
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->enabled);
    EXPECT_EQ(snapshot->lang, "ko");
    EXPECT_DOUBLE_EQ(snapshot->gpu, 0.5);
}

TEST(YeltoWidget, SampleWithoutCountersWritesNothing) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("sys"));
    const auto run = test::runProcess({widget, "sample", "--sysfs", dir.file("sys")}, "", environment(dir));
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("npu_busy_time_us"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("run/yelto/usage.json")));
}

}  // namespace
}  // namespace yelto
