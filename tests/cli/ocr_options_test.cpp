#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_fixture.h"

using namespace yelto;
using Arguments = std::vector<std::string>;

namespace {

std::string label(const Arguments& arguments) {
    std::string text = "yelto ocr";
    for (const auto& argument : arguments) text += " [" + argument + "]";
    return text;
}

class OCROptionsTest : public test::CommandParserTest {
protected:
    static OCRCommand ocr(const Arguments& arguments) {
        Arguments all = {"ocr"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return parseAs<Command::OCR>(all).command;
    }
    static std::string ocrError(const Arguments& arguments) {
        Arguments all = {"ocr"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return usageMessage(all);
    }
};

OCRCommand command(OCRInput input) {
    OCRCommand result;
    result.input = std::move(input);
    return result;
}

OCRCommand screen(CaptureTarget target) { return command(OCRInput::screen(std::move(target))); }

const std::string kNoInput = "Choose what to read: an image file, --clipboard, or --screen.";
const std::string kManyInputs = "Choose only one: an image file, --clipboard, or --screen.";
const std::string kWindowConflict = "--window can't be combined with --region or --display.";
const std::string kSaveOnlyCapture = "--save works only when reading the screen or clipboard.";
const std::string kRegion = "--region is x,y,width,height in points. Example: --region 0,0,800,600";
const std::string kLang = "--lang example: ko-KR,en-US";

}  // namespace

TEST_F(OCROptionsTest, Inputs) {
    struct Row {
        Arguments arguments;
        OCRCommand expected;
    } rows[] = {
        {{"a.png", "-i", "b.png", "--image", "c.png"},
         command(OCRInput::images({"a.png", "b.png", "c.png"}))},
        {{"-i", "-odd.png"}, command(OCRInput::images({"-odd.png"}))},
        {{"--clipboard"}, command(OCRInput::clipboard())},
        {{"--screen"}, screen(CaptureTarget::display())},
        {{"-s"}, screen(CaptureTarget::display())},
        {{"--display", "2"}, screen(CaptureTarget::display(2))},
        {{"--screen", "--display", "1", "--display", "3"}, screen(CaptureTarget::display(3))},
        {{"--region", "0,0,800,600"}, screen(CaptureTarget::region({0, 0, 800, 600}))},
        {{"--region", "0,0,800,600", "--display", "2"}, screen(CaptureTarget::region({0, 0, 800, 600}, 2))},
        {{"--region", " 10 , 20.5,,800 ,\t600 "}, screen(CaptureTarget::region({10, 20.5, 800, 600}))},
        {{"--region", ",1e1,0x10,1.5,2,"}, screen(CaptureTarget::region({10, 16, 1.5, 2}))},
        {{"--region",
          "\u3000"
          "5,5,5,5\u00A0"},
         screen(CaptureTarget::region({5, 5, 5, 5}))},
        {{"--screen", "--window", "4242"}, screen(CaptureTarget::window(WindowQuery::id(4242)))},
        {{"-w", "Safari"}, screen(CaptureTarget::window(WindowQuery::match("Safari")))},
        {{"--front"}, screen(CaptureTarget::window(WindowQuery::front()))},
        {{"--window", "12", "--front"}, screen(CaptureTarget::window(WindowQuery::front()))},
        {{"--front", "--window", "12"}, screen(CaptureTarget::window(WindowQuery::id(12)))},
        {{"--window", "-"}, screen(CaptureTarget::window(WindowQuery::match("-")))},
    };
    for (const auto& row : rows) EXPECT_TRUE(ocr(row.arguments) == row.expected) << label(row.arguments);
}

TEST_F(OCROptionsTest, Options) {
    const OCRCommand defaults = ocr({"a.png"});
    EXPECT_EQ(defaults.options.languages, (std::vector<std::string>{"ko-KR", "en-US"}));
    EXPECT_FALSE(defaults.options.fast);
    EXPECT_EQ(defaults.options.minConfidence, 0);
    EXPECT_TRUE(defaults.options.languageCorrection);
    EXPECT_EQ(defaults.options.device, ComputeChoice::ane);
    EXPECT_FALSE(defaults.json);
    EXPECT_FALSE(defaults.copy);
    EXPECT_EQ(defaults.savePath, std::nullopt);

    const OCRCommand all =
        ocr({"--screen", "--json", "-c", "--save", "out.png", "--fast", "--device", "all", "--no-correction",
             "--lang", "ja-JP", "--min-confidence", "0.35", "--device", "auto", "--save", "last.png"});
    OCRCommand expected = screen(CaptureTarget::display());
    expected.json = true;
    expected.copy = true;
    expected.savePath = "last.png";
    expected.options.fast = true;
    expected.options.device = ComputeChoice::automatic;
    expected.options.languageCorrection = false;
    expected.options.languages = {"ja-JP"};
    expected.options.minConfidence = 0.35;
    EXPECT_TRUE(all == expected);

    struct LangRow {
        std::string value;
        std::vector<std::string> languages;
    } langRows[] = {
        {"ko-KR,,en-US", {"ko-KR", "en-US"}},
        {" ja ,\tzh-Hans\u2003", {"ja", "zh-Hans"}},
        {"en-US,", {"en-US"}},
        {"x-klingon", {"x-klingon"}},  // not checked against the recogniser
        {" \n", {"\n"}},               // line breaks are not trimmed
    };
    for (const auto& row : langRows)
        EXPECT_EQ(ocr({"--clipboard", "--lang", row.value}).options.languages, row.languages) << row.value;

    for (const char* value : {"0", "1", "1.0", "0.5", "+0.25", "1e-1"})
        EXPECT_EQ(ocr({"--clipboard", "--min-confidence", value}).options.minConfidence,
                  std::strtod(value, nullptr))
            << value;
    for (const char* device : {"ane", "gpu", "cpu"})
        EXPECT_EQ(rawValue(ocr({"--clipboard", "--device", device}).options.device), device);

    EXPECT_EQ(ocr({"--clipboard", "--save", "out.png"}).savePath, "out.png");
    EXPECT_EQ(ocr({"--screen", "--save", "-shot.png"}).savePath, "-shot.png");
}

TEST_F(OCROptionsTest, Errors) {
    struct Row {
        Arguments arguments;
        std::string message;
    } rows[] = {
        {{}, kNoInput},
        {{"--json"}, kNoInput},
        {{"a.png", "--clipboard"}, kManyInputs},
        {{"--clipboard", "--screen"}, kManyInputs},
        {{"a.png", "--front"}, kManyInputs},
        {{"--clipboard", "--display", "2"}, kManyInputs},
        {{"--display", "0"}, "--display must be a number of 1 or more: 0"},
        {{"--display", "two"}, "--display must be a number of 1 or more: two"},
        {{"--display", "-1"}, "--display must be a number of 1 or more: -1"},
        {{"--display", "1.5"}, "--display must be a number of 1 or more: 1.5"},
        {{"--region", "0,0,800"}, kRegion},
        {{"--region", "0,0,0,600"}, kRegion},
        {{"--region", "0,0,800,-1"}, kRegion},
        {{"--region", "-1,0,10,10"}, kRegion},
        {{"--region", "0,0,800,600,1"}, kRegion},
        {{"--region", "0,0,nan,600"}, kRegion},
        {{"--region", "0,0,8 00,600"}, kRegion},
        {{"--region", "0,0, ,600"}, kRegion},
        {{"--region", "0;0;800;600"}, kRegion},
        {{"--window", "Safari", "--display", "2"}, kWindowConflict},
        {{"--region", "0,0,10,10", "--front"}, kWindowConflict},
        {{"a.png", "--save", "out.png"}, kSaveOnlyCapture},
        {{"--image", "--fast"}, "--image needs a value."},
        {{"--screen", "-w"}, "-w needs a value."},
        {{"--window", "--front"}, "--window needs a value."},
        {{"--screen", "--save"}, "--save needs a value."},
        {{"--screen", "--lang", "--fast"}, "--lang needs a value."},
        {{"--screen", "--lang", ","}, kLang},
        {{"--screen", "--lang", " "}, kLang},
        {{"--screen", "--lang", "ko-KR, ,en-US"}, kLang},
        {{"--screen", "--lang", ""}, kLang},
        {{"--screen", "--min-confidence", "1.5"}, "--min-confidence must be between 0 and 1: 1.5"},
        {{"--screen", "--min-confidence", "-0.1"}, "--min-confidence must be between 0 and 1: -0.1"},
        {{"--screen", "--min-confidence", "high"}, "--min-confidence must be between 0 and 1: high"},
        {{"--screen", "--min-confidence", "nan"}, "--min-confidence must be between 0 and 1: nan"},
        {{"--screen", "--device", "npu"}, "--device must be one of ane, gpu, cpu, auto, all: npu"},
        {{"--screen", "--device", "ANE"}, "--device must be one of ane, gpu, cpu, auto, all: ANE"},
        {{"-"}, "Unknown option: -"},
        {{"--clip"}, "Unknown option: --clip"},
        {{"--screen", "--region=0,0,1,1"}, "Unknown option: --region=0,0,1,1"},
        // The first failing rule decides: the walk before the input check.
        {{"a.png", "--clipboard", "--display", "0"}, "--display must be a number of 1 or more: 0"},
    };
    for (const auto& row : rows) EXPECT_EQ(ocrError(row.arguments), row.message) << label(row.arguments);
}

TEST_F(OCROptionsTest, ParseRegion) {
    EXPECT_TRUE(CommandParser::parseRegion("0,0,800,600") == (Rect{0, 0, 800, 600}));
    EXPECT_TRUE(CommandParser::parseRegion("0.5,1.25,2.75,3") == (Rect{0.5, 1.25, 2.75, 3}));
    try {
        CommandParser::parseRegion("0,0,800");
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), kRegion);
    }
}
