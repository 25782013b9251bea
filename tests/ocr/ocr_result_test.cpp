#include "ocr/ocr_result.h"

#include <gtest/gtest.h>

#include "core/output.h"
#include "ocr/recognition_languages.h"

namespace yelto {
namespace {

OCRResult sample() {
    OCRResult r;
    r.source = "a/b.png";
    r.width = 640;
    r.height = 480;
    r.languages = {"ko-KR", "en-US"};
    r.device = "auto";
    r.elapsedMs = 12;
    r.lines = {{"첫 줄", 0.5, {0.25, 0, 0.5, 0.125}}, {"second", 1, {0, 0.5, 1, 0.25}}};
    return r;
}

TEST(OCRResult, WritesSnakeCaseKeysAndReadsThemBack) {
    const OCRResult r = sample();
    EXPECT_EQ(Output::json(r.toJSON()),
              "{\n"
              "  \"device\": \"auto\",\n"
              "  \"elapsed_ms\": 12,\n"
              "  \"height\": 480,\n"
              "  \"languages\": [\n    \"ko-KR\",\n    \"en-US\"\n  ],\n"
              "  \"lines\": [\n"
              "    {\n      \"box\": {\n        \"height\": 0.125,\n        \"width\": 0.5,\n        \"x\": 0.25,\n"
              "        \"y\": 0\n      },\n      \"confidence\": 0.5,\n      \"text\": \"첫 줄\"\n    },\n"
              "    {\n      \"box\": {\n        \"height\": 0.25,\n        \"width\": 1,\n        \"x\": 0,\n"
              "        \"y\": 0.5\n      },\n      \"confidence\": 1,\n      \"text\": \"second\"\n    }\n"
              "  ],\n"
              "  \"source\": \"a/b.png\",\n"
              "  \"width\": 640\n"
              "}");
    EXPECT_EQ(OCRResult::fromJSON(r.toJSON()), r);
    EXPECT_EQ(r.text(), "첫 줄\nsecond");
    EXPECT_EQ(OCRResult{}.text(), "");
}

TEST(OCRResult, DecodingNeedsEveryKey) {
    JSONValue value = sample().toJSON();
    value.objectValue()->erase("elapsed_ms");
    EXPECT_FALSE(OCRResult::fromJSON(value));
    JSONValue noBox = sample().toJSON();
    (*(*noBox.objectValue())["lines"].arrayValue())[0].objectValue()->erase("box");
    EXPECT_FALSE(OCRResult::fromJSON(noBox));
}

TEST(RecognitionLanguages, MapsLocaleIdentifiersToDataNamesAndBack) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"ko-KR", "kor"}, {"ko", "kor"},     {"ko-Kore-KR", "kor"}, {"en-US", "eng"},   {"en-GB", "eng"},
        {"en", "eng"},    {"zh-TW", "chi_tra"}, {"zh-CN", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"ja-JP", "jpn"},
        {"xx-YY", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(RecognitionLanguages::dataName(id), name) << id;

    EXPECT_EQ(RecognitionLanguages::maximalIdentifier("kor"), "ko-Kore-KR");
    EXPECT_EQ(RecognitionLanguages::maximalIdentifier("eng"), "en-Latn-US");
    EXPECT_EQ(RecognitionLanguages::maximalIdentifier("chi_sim"), "zh-Hans-CN");
    EXPECT_EQ(RecognitionLanguages::maximalIdentifier("osd"), std::nullopt);
    EXPECT_EQ(RecognitionLanguages::maximalIdentifier("Hangul"), std::nullopt);
}

}  // namespace
}  // namespace yelto
