#include "ocr_screen/ocr_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "core/process.h"
#include "core/scoped_env.h"
#include "l10n/l10n.h"
#include "platform/image_source.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "support/xvfb.h"
#include "ocr_screen/ocr_runner.h"

namespace yelto {
namespace {

using test::TempDir;

using test::callError;

JSONValue::Object pathsArgument(const std::vector<std::string>& paths, JSONValue::Object more = {}) {
    JSONValue::Array list;
    for (const auto& p : paths) list.push_back(p);
    more["paths"] = JSONValue(std::move(list));
    return more;
}

OCRResult result(std::string source, std::vector<std::string> texts) {
    OCRResult r;
    r.source = std::move(source);
    r.width = 10;
    r.height = 10;
    r.languages = {"ko-KR", "en-US"};
    r.device = "auto";
    for (auto& t : texts) r.lines.push_back({std::move(t), 0.75, {0, 0, 0.5, 0.5}});
    return r;
}

// Twenty images, each with its own number in words, in path order.
class OCRBatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        for (int i = 0; i < 20; ++i) {
            const std::string path = dir_->file("page" + std::to_string(i) + ".png");
            test::renderText(
                path, 640, 140,
                {{"Page number " + std::to_string(i), 20, 15, 32}, {"열번째 줄입니다", 20, 80, 32}});
            paths_.push_back(path);
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        paths_.clear();
    }
    static TempDir* dir_;
    static std::vector<std::string> paths_;
};
TempDir* OCRBatchTest::dir_ = nullptr;
std::vector<std::string> OCRBatchTest::paths_;

TEST_F(OCRBatchTest, OCRImageAnswersTwentyImagesInPathOrder) {
    const OCRImageTool tool;
    const MCPToolResult text = tool.call(pathsArgument(paths_));
    EXPECT_FALSE(text.isError);
    EXPECT_FALSE(text.structured);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        if (i > 0) expected += "\n\n";
        expected += "## " + paths_[i] + "\nPage number " + std::to_string(i) + "\n열번째 줄입니다";
    }
    EXPECT_EQ(text.content, expected);

    const MCPToolResult json = tool.call(pathsArgument(paths_, {{"format", "json"}, {"device", "cpu"}}));
    ASSERT_TRUE(json.structured);
    const JSONValue* results = json.structured->get("results");
    ASSERT_TRUE(results && results->arrayValue());
    ASSERT_EQ(results->arrayValue()->size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const auto r = OCRResult::fromJSON((*results->arrayValue())[i]);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->source, paths_[i]);
        EXPECT_EQ(r->device, "cpu");
        ASSERT_EQ(r->lines.size(), 2u);
        EXPECT_LT(r->lines[0].box.y, r->lines[1].box.y);
    }
    EXPECT_EQ(parseJSON(json.content), JSONValue(*results));
}

TEST_F(OCRBatchTest, BatchWithDeviceAllSpreadsOverOfferedUnitsOnly) {
    OCROptions options;
    options.device = ComputeChoice::all;
    const auto results = Yelto::recognizeBatch({paths_[0], paths_[1], paths_[2]}, options);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) EXPECT_EQ(r.device, "auto") << "no ane or gpu here";
    EXPECT_EQ(results[2].lines.front().text, "Page number 2");
    // A single image keeps `all`, which pins nothing.
    EXPECT_EQ(Yelto::recognizeBatch({paths_[0]}, options).front().device, "auto");
}

TEST_F(OCRBatchTest, AnyUnreadablePathFailsTheWholeBatch) {
    const std::string damaged = dir_->write("cut.png", test::readFile(paths_[0]).substr(0, 200));
    const std::string notes = dir_->write("notes.txt", "text");
    const std::string tiny = dir_->file("tiny.png"), large = dir_->file("large.png");
    test::renderText(tiny, 200, 60, {{"Tiny", 10, 10, 32}});
    test::renderText(large, 1800, 1000, {{"Large", 20, 20, 32}});
    const std::string tinyDamaged = dir_->write("tiny-cut.png", test::readFile(tiny).substr(0, 100));
    const std::string largeDamaged = dir_->write("large-cut.png", test::readFile(large).substr(0, 100));
    std::vector<std::string> firstSmallLastLarge = {tinyDamaged};
    firstSmallLastLarge.insert(firstSmallLastLarge.end(), paths_.begin(), paths_.begin() + 6);
    firstSmallLastLarge.push_back(largeDamaged);
    struct Case {
        std::vector<std::string> paths;
        YeltoError error;
    };
    const std::vector<Case> cases = {
        {{paths_[0], "/no/such/x.png", paths_[1]}, YeltoError::notFound("파일이 없습니다: /no/such/x.png")},
        {{paths_[0], notes}, YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + notes)},
        // The header reads but the pixels do not: found only while decoding, still no results.
        {{paths_[0], paths_[1], damaged, paths_[2]},
         YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + damaged)},
        // With several failures the first in path order is the one reported.
        {{notes, paths_[0], "/no/such/y.png"},
         YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + notes)},
        // Large pages are read first; a failure found there still leaves the small damaged
        // page before it in path order to be the one reported.
        {firstSmallLastLarge, YeltoError::failed("이미지로 읽을 수 없는 파일입니다: " + tinyDamaged)},
        // The file system would stop the name at the NUL and read the image before it.
        {{paths_[0], paths_[1] + std::string("\0.png", 5)},
         YeltoError::usage("paths는 NUL 문자(U+0000)가 없는 경로여야 합니다.")},
    };
    const OCRImageTool tool;
    for (const auto& c : cases) EXPECT_EQ(callError(tool, pathsArgument(c.paths)), c.error) << c.paths.size();
}

TEST(OCRTools, ArgumentErrors) {
    const OCRImageTool image;
    EXPECT_EQ(callError(image, {}), YeltoError::usage("paths가 필요합니다."));
    EXPECT_EQ(callError(image, pathsArgument({})), YeltoError::usage("paths가 필요합니다."));
    EXPECT_EQ(callError(image, pathsArgument({"a.png"}, {{"device", "npu"}})),
              YeltoError::usage("device는 ane, gpu, cpu, auto, all 중 하나입니다."));
    EXPECT_EQ(callError(image, pathsArgument({"a.png"}, {{"fast", "yes"}})).kind(), YeltoError::Kind::Usage);
}

TEST(OCRTools, OptionsReaderDefaultsAndValues) {
    const OCROptions defaults = ocrOptions(Args{});
    EXPECT_EQ(defaults, OCROptions{});
    EXPECT_EQ(ocrOptions(Args({{"languages", JSONValue::array()}})).languages,
              (std::vector<std::string>{"ko-KR", "en-US"}));
    const OCROptions set = ocrOptions(Args({{"device", "cpu"},
                                            {"languages", JSONValue::array({"en-US"})},
                                            {"fast", true},
                                            {"min_confidence", 0.5}}));
    EXPECT_EQ(set.device, ComputeChoice::cpu);
    EXPECT_EQ(set.languages, std::vector<std::string>{"en-US"});
    EXPECT_TRUE(set.fast);
    EXPECT_EQ(set.minConfidence, 0.5);
    EXPECT_TRUE(set.languageCorrection);
}

TEST(OCRTools, RendererForOneOrManyResults) {
    EXPECT_EQ(ocrResult({result("a", {"첫 줄", "two"})}, false).content, "첫 줄\ntwo");
    EXPECT_EQ(ocrResult({result("a", {})}, false).content, "(글자 없음)");
    EXPECT_EQ(ocrResult({result("a", {"x"}), result("b", {})}, false).content,
              "## a\nx\n\n## b\n(글자 없음)");

    const MCPToolResult one = ocrResult({result("a", {"x"})}, true);
    EXPECT_EQ(one.content, Output::json(result("a", {"x"}).toJSON()));
    EXPECT_EQ(one.structured, result("a", {"x"}).toJSON());
    const MCPToolResult two = ocrResult({result("a", {"x"}), result("b", {"y"})}, true);
    EXPECT_EQ(two.content, Output::json(toJSON({result("a", {"x"}), result("b", {"y"})})));
    EXPECT_EQ(two.structured,
              JSONValue::object({{"results", toJSON({result("a", {"x"}), result("b", {"y"})})}}));
    EXPECT_FALSE(two.isError);
}

// The clipboard paths of the runner, the ocr command and device_info, on a private Xvfb.
class OCRDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        env_.set("DISPLAY", xvfb_.display());
        env_.unset("WAYLAND_DISPLAY");
        L10n::setForced(YeltoLanguage::en);
    }
    void TearDown() override { L10n::setForced(std::nullopt); }
    void copyImage(const std::string& path) {
        ProcessOptions options;
        options.captureOutput = false;
        ASSERT_EQ(
            Process::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", path}, options).status,
            0);
    }
    test::Xvfb xvfb_;
    test::ScopedEnv env_;
    TempDir dir_;
};

TEST_F(OCRDisplayTest, ClipboardIsRecognisedAndSavedBeforeRecognition) {
    const std::string image = dir_.file("clip.png");
    test::renderText(image, 600, 90, {{"Copied from the clipboard", 20, 20, 32}});
    copyImage(image);

    const MCPToolResult r = OCRClipboardTool().call({{"format", "json"}});
    const auto decoded = OCRResult::fromJSON(*r.structured);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source, "clipboard");
    EXPECT_EQ(decoded->text(), "Copied from the clipboard");

    OCRCommand command;
    command.input = OCRInput::clipboard();
    command.savePath = dir_.file("saved.png");
    EXPECT_EQ(Yelto::runOCR(command).front().text(), "Copied from the clipboard");
    EXPECT_EQ(ImageSource::load(*command.savePath).width, 600);

    for (const std::string& bad : {dir_.file("no/such/dir.png"), dir_.path()}) {
        command.savePath = bad;
        try {
            Yelto::runOCR(command);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e, YeltoError::failed("저장할 수 없는 경로입니다: " + bad));
        }
    }
}

TEST_F(OCRDisplayTest, OCRCommandPrintsTextOrJSONAndCopies) {
    const std::string a = dir_.file("a.png"), b = dir_.file("b.png"), blank = dir_.file("blank.png");
    test::renderText(a, 500, 80, {{"First image", 20, 20, 32}});
    test::renderText(b, 500, 80, {{"Second image", 20, 20, 32}});
    test::renderText(blank, 200, 80, {});

    OCRCommand command;
    command.input = OCRInput::images({a, b});
    command.copy = true;
    const CommandOutput text = OCRCommands::run(command);
    EXPECT_EQ(text.out, "First image\n\nSecond image");
    EXPECT_TRUE(text.remarks.empty());
    EXPECT_EQ(test::settledClipboard("First image\n\nSecond image"), "First image\n\nSecond image");

    command.json = true;
    const CommandOutput list = OCRCommands::run(command);
    ASSERT_TRUE(list.out);
    const auto parsedList = parseJSON(*list.out);
    ASSERT_TRUE(parsedList && parsedList->arrayValue());
    EXPECT_EQ(parsedList->arrayValue()->size(), 2u);

    command.input = OCRInput::images({a});
    const auto parsedOne = parseJSON(*OCRCommands::run(command).out);
    ASSERT_TRUE(parsedOne && parsedOne->objectValue());
    EXPECT_EQ(*parsedOne->get("source"), JSONValue(a));

    command.input = OCRInput::images({blank});
    command.json = false;
    const CommandOutput empty = OCRCommands::run(command);
    EXPECT_EQ(empty.out, std::nullopt);
    EXPECT_EQ(empty.remarks, std::vector<std::string>{"No text found."});
    EXPECT_EQ(test::settledClipboard(""), "") << "the empty text is copied";
}

TEST_F(OCRDisplayTest, DeviceInfoNamesLinuxFacilities) {
    const DeviceInfoTool available([] { return std::optional<std::string>(); });
    const std::string text = available.call({}).content;
    EXPECT_EQ(text.rfind("yelto 0.1.0\ncpu\tCPU", 0), 0u) << text;
    EXPECT_NE(text.find("\nOCR이 받는 칩: cpu\n화면 접근 (X11 " + xvfb_.display() +
                        "): 있음\n접근성 버스 (AT-SPI): "),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n로컬 모델 요약 (GPU ON 모드): 사용 가능")) << text;

    const DeviceInfoTool off([] { return std::optional<std::string>("GPU ON 모드가 꺼져 있습니다"); });
    EXPECT_TRUE(
        off.call({}).content.ends_with("로컬 모델 요약 (GPU ON 모드): 불가 (GPU ON 모드가 꺼져 있습니다)"));

    env_.set("YELTO_GPU", "on");
    EXPECT_TRUE(DeviceInfoTool().call({}).content.ends_with("사용 가능"));
    env_.set("YELTO_GPU", "off");
    EXPECT_NE(DeviceInfoTool().call({}).content.find("불가 ("), std::string::npos);

    env_.unset("DISPLAY");
    EXPECT_NE(available.call({}).content.find("\n화면 접근: 없음 (디스플레이 없음)\n"), std::string::npos);
}

TEST(OCRCommandsTest, LanguagesDevicesAndScreenCapture) {
    const std::string languages = OCRCommands::languages();
    EXPECT_NE(languages.find("ko-Kore-KR"), std::string::npos);
    EXPECT_NE(languages.find("en-Latn-US"), std::string::npos);
    EXPECT_FALSE(languages.ends_with("\n"));

    const std::string devices = OCRCommands::devices();
    EXPECT_EQ(devices.rfind("cpu\tCPU", 0), 0u);
    EXPECT_TRUE(devices.ends_with("\nOCR이 받는 칩: cpu"));

    OCRCommand command;
    command.input = OCRInput::screen(CaptureTarget::display());
    const auto captured = Yelto::runOCR(command, [](const CaptureTarget& target) {
        EXPECT_EQ(target, CaptureTarget::display());
        return CapturedImage{Picture::blank(50, 20), "디스플레이 1"};
    });
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured.front().source, "디스플레이 1");
    // Without a capturer the X11 engine captures, and without a display it has nothing to read.
    test::ScopedEnv env;
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    try {
        Yelto::runOCR(command);
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
        EXPECT_EQ(e.message().rfind("X11 화면에 연결할 수 없습니다.\n", 0), 0u);
    }
    warmUpOCR();
}

}  // namespace
}  // namespace yelto
