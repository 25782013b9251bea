#include "readers/big_eye.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "ocr/picture.h"
#include "platform/image_source.h"
#include "platform/linux_tiler.h"
#include "readers/big_eye_tool.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

struct R {
    std::int64_t x, y, w, h;
};

std::vector<PixelRect> rects(std::initializer_list<R> list) {
    std::vector<PixelRect> out;
    for (const R& r : list) out.push_back({r.x, r.y, r.w, r.h});
    return out;
}

TEST(BigEyeTiles, Grid) {
    EXPECT_EQ(BigEye::tiles(2048, 2048, 2048, 128), rects({{0, 0, 2048, 2048}}));
    EXPECT_EQ(BigEye::tiles(2049, 500, 2048, 128), rects({{0, 0, 2048, 500}, {1, 0, 2048, 500}}));
    EXPECT_EQ(BigEye::tiles(1290, 2796, 2048, 128), rects({{0, 0, 1290, 2048}, {0, 748, 1290, 2048}}));
    EXPECT_EQ(BigEye::tiles(5000, 3000, 2048, 128),
              rects({{0, 0, 2048, 2048}, {1476, 0, 2048, 2048}, {2952, 0, 2048, 2048},
                     {0, 952, 2048, 2048}, {1476, 952, 2048, 2048}, {2952, 952, 2048, 2048}}));
    std::vector<std::int64_t> starts;
    for (const auto& r : BigEye::tiles(10000, 100, 2048, 128)) starts.push_back(r.x);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 1590, 3180, 4770, 6360, 7950}));
    EXPECT_EQ(starts.back() + 2048, 9998);
    // A limit not above the overlap takes no overlap; a limit below 1 gives the whole image.
    EXPECT_EQ(BigEye::tiles(30, 10, 10, 10), rects({{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}}));
    EXPECT_EQ(BigEye::tiles(30, 10, 0, 10), rects({{0, 0, 30, 10}}));
}

TEST(BigEyeHash, StableHashAndFileFingerprint) {
    EXPECT_EQ(BigEye::stableHash(""), "cbf29ce484222325");
    EXPECT_EQ(BigEye::stableHash("a"), "af63dc4c8601ec8c");
    test::TempDir dir;
    const std::string big(200000, 'q');
    EXPECT_EQ(BigEye::fileFingerprint(dir.write("f.bin", big)), BigEye::stableHash(big));
    EXPECT_EQ(BigEye::fileFingerprint(dir.file("none.png")), dir.file("none.png"));
    EXPECT_EQ(BigEye::fileFingerprint(dir.path()), dir.path());  // a folder is refused
}

// A tiler that says what it is told and writes one small file per rectangle.
class FakeTiler final : public ImageTiler {
public:
    FakeTiler(std::string folder, ImageSize size) : folder_(std::move(folder)), size_(size) {}
    ImageSize size(const fs::path&) const override {
        if (failSize) throw YeltoError::failed("size");
        return size_;
    }
    std::vector<fs::path> crop(const fs::path&, const std::vector<PixelRect>& rects) const override {
        std::lock_guard guard(lock_);
        crops.push_back(rects);
        fs::create_directories(folder_);
        std::vector<fs::path> out;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (failCrop) throw YeltoError::failed("그림을 자를 수 없습니다.");
            out.push_back(fs::path(folder_) / ("t" + std::to_string(i) + ".png"));
            std::ofstream(out.back()) << "tile";
        }
        return out;
    }
    std::string fingerprint(const fs::path&) const override {
        if (failFingerprint) throw YeltoError::failed("fingerprint");
        return "fp";
    }
    bool failSize = false, failCrop = false, failFingerprint = false;
    mutable std::vector<std::vector<PixelRect>> crops;

private:
    std::string folder_;
    ImageSize size_;
    mutable std::mutex lock_;
};

TEST(BigEyeRead, TilesReadOneByOneThenMerged) {
    test::TempDir dir;
    const std::string image = dir.write("wide.png", "png bytes");
    const std::string tileFolder = dir.file("yelto-tiles-abc123");
    FakeTiler tiler(tileFolder, {5000, 3000});
    test::ScriptedGPUBackend backend;
    int n = 0;
    backend.onSee([&](const std::vector<fs::path>& images, std::string_view) {
        EXPECT_EQ(images.size(), 1u);
        EXPECT_TRUE(fs::exists(images[0]));
        return " 조각 글 " + std::to_string(++n) + "\n";
    });
    backend.reply({"\n 합친 글 \n"});
    const auto r = BigEye::read(image, "text", std::nullopt, &tiler, std::nullopt, backend);
    EXPECT_EQ(r.text, "합친 글");
    EXPECT_EQ(r.tiles, 6);
    EXPECT_FALSE(r.cached);
    EXPECT_EQ(r.fingerprint, "fp");
    ASSERT_EQ(tiler.crops.size(), 1u);
    EXPECT_EQ(tiler.crops[0], BigEye::tiles(5000, 3000, 2048, 128));
    const std::string prompt = BigEye::modes().at("text");
    const auto seen = backend.seeLog();
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.prompt, prompt + "\n이 그림은 큰 화면의 한 조각이다.");
        EXPECT_EQ(s.maxTokens, 1536);
    }
    const auto merge = backend.generateLog();
    ASSERT_EQ(merge.size(), 1u);
    EXPECT_EQ(merge[0].options, GenerateOptions("big", 3000, 0, 1, false));
    EXPECT_EQ(merge[0].content("system"),
              "너는 큰 화면을 조각으로 읽은 결과를 하나로 합치는 편집자다. 겹친 부분의 중복을 지우고 위→아래, 왼→오른 순서로 합친다.");
    std::string parts;
    for (int i = 1; i <= 6; ++i) parts += (i > 1 ? "\n\n" : "") + std::string("[조각 ") + std::to_string(i) + "/6]\n 조각 글 " + std::to_string(i) + "\n";
    EXPECT_EQ(merge[0].content("user"), "작업: " + prompt + "\n\n" + parts);
    // No tile and no tile folder is left.
    EXPECT_FALSE(fs::exists(tileFolder));
    EXPECT_TRUE(fs::exists(image));
}

TEST(BigEyeRead, WholeImagesPromptsAndFallbacks) {
    test::TempDir dir;
    const std::string image = dir.write("shot.png", "png bytes");
    test::ScriptedGPUBackend backend;
    backend.replyToSee("  읽은 글\n");
    struct Case {
        ImageSize size;
        bool failSize;
    } cases[] = {{{2048, 2048}, false}, {{4000, 4000}, true}};
    for (const auto& c : cases) {
        FakeTiler tiler(dir.file("yelto-tiles-x"), c.size);
        tiler.failSize = c.failSize;
        const auto r = BigEye::read(image, "describe", std::nullopt, &tiler, std::nullopt, backend);
        EXPECT_EQ(r.text, "읽은 글");
        EXPECT_EQ(r.tiles, 1);
        EXPECT_TRUE(tiler.crops.empty());
    }
    // Without a tiler: never tiled, the file's bytes are the fingerprint.
    const auto plain = BigEye::read(image, "errors", "버튼?", nullptr, std::nullopt, backend);
    EXPECT_EQ(plain.fingerprint, BigEye::stableHash("png bytes"));
    const auto seen = backend.seeLog();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].maxTokens, 2048);
    EXPECT_EQ(seen[0].images, (std::vector<fs::path>{image}));
    EXPECT_EQ(seen[0].prompt, BigEye::modes().at("describe"));
    EXPECT_EQ(seen[2].prompt, BigEye::modes().at("errors") + "\n질문: 버튼?");
    // A failing fingerprint falls back to the file's.
    FakeTiler noPrint(dir.file("yelto-tiles-y"), {10, 10});
    noPrint.failFingerprint = true;
    EXPECT_EQ(BigEye::read(image, "text", std::nullopt, &noPrint, std::nullopt, backend).fingerprint, BigEye::stableHash("png bytes"));
    EXPECT_TRUE(backend.generateLog().empty());
}

TEST(BigEyeRead, CropFailureLeavesNoTiles) {
    test::TempDir dir;
    const std::string image = dir.write("wide.png", "png");
    FakeTiler tiler(dir.file("yelto-tiles-z"), {5000, 100});
    tiler.failCrop = true;
    test::ScriptedGPUBackend backend;
    backend.replyToSee("x");
    const YeltoError e = test::errorOf([&] { BigEye::read(image, "text", std::nullopt, &tiler, dir.file("cache"), backend); });
    EXPECT_EQ(e.message(), "그림을 자를 수 없습니다.");
    EXPECT_TRUE(backend.seeLog().empty());
    EXPECT_FALSE(fs::exists(dir.file("cache")));
    // A failing tile read removes the tiles made so far.
    FakeTiler second(dir.file("yelto-tiles-w"), {5000, 100});
    test::ScriptedGPUBackend failing;
    EXPECT_EQ(test::errorOf([&] { BigEye::read(image, "text", std::nullopt, &second, dir.file("cache"), failing); }).message(),
              "scripted backend: see is not scripted");
    EXPECT_FALSE(fs::exists(dir.file("yelto-tiles-w")));
    EXPECT_FALSE(fs::exists(dir.file("cache")));
}

TEST(BigEyeRead, CacheByFingerprintModeAndQuestion) {
    test::TempDir dir;
    const std::string image = dir.write("shot.png", "png bytes");
    const fs::path cache = dir.file("data/bigeye");
    test::ScriptedGPUBackend backend;
    int n = 0;
    backend.onSee([&](const std::vector<fs::path>&, std::string_view) { return "읽기 " + std::to_string(++n); });
    const auto first = BigEye::read(image, "answer", std::nullopt, nullptr, cache, backend);
    const auto again = BigEye::read(image, "answer", "", nullptr, cache, backend);
    EXPECT_EQ(first.text, "읽기 1");
    EXPECT_EQ(again.text, "읽기 1");
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(again.tiles, 0);
    EXPECT_EQ(backend.seeLog().size(), 1u);
    const std::string key = BigEye::stableHash(first.fingerprint + "|answer|");
    const fs::path file = cache / ("bigeye-" + key + ".txt");
    EXPECT_EQ(test::readFile(file.string()), "읽기 1");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An unlisted mode reads as describe but has its own key.
    const auto odd = BigEye::read(image, "poem", std::nullopt, nullptr, cache, backend);
    EXPECT_FALSE(odd.cached);
    EXPECT_EQ(backend.seeLog().back().prompt, BigEye::modes().at("describe"));
    // An empty cache file is a reading; a folder in its place is not.
    std::ofstream(file, std::ios::trunc).flush();
    EXPECT_EQ(BigEye::read(image, "answer", std::nullopt, nullptr, cache, backend).text, "");
    const std::string otherKey = BigEye::stableHash(first.fingerprint + "|text|");
    fs::create_directories(cache / ("bigeye-" + otherKey + ".txt"));
    const auto overFolder = BigEye::read(image, "text", std::nullopt, nullptr, cache, backend);
    EXPECT_FALSE(overFolder.cached);
    // Without a cache folder nothing is written.
    test::TempDir empty;
    const auto uncached = BigEye::read(image, "text", std::nullopt, nullptr, std::nullopt, backend);
    EXPECT_FALSE(uncached.cached);
}

void writeScreenshot(const std::string& path, int width, int height, std::uint8_t amountShade) {
    Picture p = Picture::blank(width, height);
    // The same layout: a dark bar on top; the "amount" differs in a few pixels.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < width; ++x) p.pixels[static_cast<std::size_t>(y * width + x)] = 40;
    for (int x = 20; x < 26; ++x) p.pixels[static_cast<std::size_t>(20 * width + x)] = amountShade;
    ImageSource::savePNG(p, path);
}

TEST(BigEyeTool, LinuxTilerReadsTwoAmountsApartAndLeavesNoTiles) {
    test::TempDir dir;
    const std::string a = dir.file("a.png"), b = dir.file("b.png");
    writeScreenshot(a, 64, 40, 0);
    writeScreenshot(b, 64, 40, 90);
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->onSee([](const std::vector<fs::path>& images, std::string_view) { return "읽은 " + images[0].filename().string(); });
    const BigEyeTool tool(backend, std::make_shared<LinuxTiler>(), fs::path(dir.file("data")));
    const auto first = tool.call({{"path", a}, {"mode", "text"}});
    const auto second = tool.call({{"path", b}, {"mode", "text"}});
    EXPECT_EQ(first.content, "읽은 a.png");
    EXPECT_EQ(second.content, "읽은 b.png");
    EXPECT_NE(*first.structured->get("fingerprint"), *second.structured->get("fingerprint"));
    EXPECT_EQ(backend->seeLog().size(), 2u);
    // The same picture in another file shares the reading.
    fs::copy_file(a, dir.file("a-copy.png"));
    EXPECT_EQ(*tool.call({{"path", dir.file("a-copy.png")}, {"mode", "text"}}).structured->get("cached"), JSONValue(true));
}

TEST(BigEyeTool, ArgumentsAndDefaults) {
    test::TempDir dir;
    const std::string image = dir.write("s.png", "png");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("글");
    const BigEyeTool tool(backend, nullptr, std::nullopt);
    EXPECT_EQ(test::callError(tool, {}).message(), "path가 필요합니다.");
    const YeltoError missing = test::callError(tool, {{"path", "~/no-such-yelto-file.png"}});
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(missing.message(), "파일이 없습니다: ~/no-such-yelto-file.png");
    EXPECT_EQ(test::callError(tool, {{"path", image}, {"question", 3}}).message(), "question은 문자열이어야 합니다.");
    tool.call({{"path", image}, {"question", "값은?"}});
    EXPECT_EQ(backend->seeLog().back().prompt, BigEye::modes().at("answer") + "\n질문: 값은?");
    const auto json = tool.call({{"path", image}, {"format", "json"}});
    EXPECT_EQ(backend->seeLog().back().prompt, BigEye::modes().at("describe"));
    EXPECT_EQ(json.content, "{\n  \"cached\": false,\n  \"fingerprint\": \"" + BigEye::stableHash("png") + "\",\n  \"text\": \"글\",\n  \"tiles\": 1\n}");
    EXPECT_EQ(*json.structured->get("tiles"), JSONValue(1));
}

}  // namespace
}  // namespace yelto
