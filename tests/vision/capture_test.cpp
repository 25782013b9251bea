#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/error.h"
#include "core/output.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "vision/capture_check_tool.h"
#include "vision/capture_planner.h"

namespace yelto {
namespace {

std::vector<CapturePhoto> plain(int n) {
    std::vector<CapturePhoto> out;
    for (int i = 0; i < n; ++i) out.push_back({"p" + std::to_string(i)});
    return out;
}

std::vector<CapturePhoto> withSectors(int n, int sectors) {
    auto out = plain(n);
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)].azimuth = (i % sectors) * 30 + 5;
    return out;
}

TEST(CapturePlanner, Table) {
    struct Case {
        const char* name;
        std::vector<CapturePhoto> photos;
        std::int64_t score;
        bool ready;
        const char* detail;
        std::vector<std::string> problems;
    };
    auto lowOverlap = plain(20);
    for (int i = 0; i < 3; ++i) lowOverlap[static_cast<std::size_t>(i)].similarityToPrevious = 0.5;
    auto tenHigh = plain(30), elevenHigh = plain(30);
    for (int i = 0; i < 30; ++i) {
        tenHigh[static_cast<std::size_t>(i)].similarityToPrevious = i < 10 ? 0.99 : 0.8;
        elevenHigh[static_cast<std::size_t>(i)].similarityToPrevious = i < 11 ? 0.99 : 0.8;
    }
    const Case cases[] = {
        {"empty", {}, 40, false, "reduced", {"쓸 수 있는 사진이 0장입니다. 최소 20장, 권장 40~80장입니다."}},
        {"45 plain", plain(45), 100, true, "medium", {}},
        {"25 plain", plain(25), 100, true, "reduced", {}},
        {"19 plain", plain(19), 97, false, "reduced", {"쓸 수 있는 사진이 19장입니다. 최소 20장, 권장 40~80장입니다."}},
        {"20 plain", plain(20), 100, true, "reduced", {}},
        {"11 sectors", withSectors(60, 11), 100, true, "full", {}},
        {"10 sectors", withSectors(60, 10), 100, true, "medium", {}},
        {"8 sectors", withSectors(60, 8), 95, true, "medium", {"둘레의 67%만 찍었습니다."}},
        {"three low overlaps", lowOverlap, 82, true, "reduced", {"이웃 사진 겹침이 부족한 곳이 3곳입니다."}},
        {"10 of 30 near duplicates", tenHigh, 100, true, "medium", {}},
        {"11 of 30 near duplicates", elevenHigh, 92, true, "medium", {"거의 같은 사진이 11장입니다."}},
    };
    for (const Case& c : cases) {
        const CaptureCheck r = CapturePlanner::check(c.photos);
        EXPECT_EQ(r.score, c.score) << c.name;
        EXPECT_EQ(r.ready, c.ready) << c.name;
        EXPECT_EQ(r.suggestedDetail, c.detail) << c.name;
        EXPECT_EQ(r.problems, c.problems) << c.name;
    }
    EXPECT_EQ(CapturePlanner::check(plain(45)).tips, std::vector<std::string>{"촬영 상태가 좋습니다."});
}

TEST(CapturePlanner, RejectionsAndSectors) {
    std::vector<CapturePhoto> photos = {
        {"blur", 0.2, 0.05},
        {"dark", 0.9, 0.11},
        {"bright", std::nullopt, 0.91},
        {"edge", std::nullopt, 0.12, std::nullopt, std::nullopt, 1000, 1000},
        {"edge2", std::nullopt, 0.9},
        {"small", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1000, 999},
        {"huge", std::nullopt, std::nullopt, std::nullopt, std::nullopt, INT64_MAX, INT64_MAX},
        {"wide", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 999999, std::nullopt},
        {"twice"},
        {"twice", 0.1},
    };
    const CaptureCheck r = CapturePlanner::check(photos);
    EXPECT_EQ(r.rejected, (std::map<std::string, std::string>{{"blur", "흔들림"},
                                                               {"dark", "너무 어두움"},
                                                               {"bright", "너무 밝음"},
                                                               {"small", "해상도 낮음"},
                                                               {"twice", "흔들림"}}));
    EXPECT_EQ(r.usable, (std::vector<std::string>{"edge", "edge2", "huge", "wide"}));
    EXPECT_EQ(r.tips.back(), "못 쓰는 사진 5장은 빼고 재구성합니다.");
    // The sharpness mean counts rejected photos too: (0.2 + 0.9 + 0.1) / 3 < 0.45.
    EXPECT_EQ(r.problems.back(), "전체적으로 선명도가 낮습니다.");

    // −10 and 350 share sector 11, 360 is sector 0; a non-finite azimuth is not counted.
    auto around = plain(3);
    around[0].azimuth = -10;
    around[1].azimuth = 350;
    around[2].azimuth = 360;
    EXPECT_EQ(CapturePlanner::check(around).problems.back(), "둘레의 17%만 찍었습니다.");
    around.push_back({"nan", std::nullopt, std::nullopt, std::nullopt, std::nan("")});
    around.push_back({"inf", std::nullopt, std::nullopt, std::nullopt, INFINITY});
    EXPECT_EQ(CapturePlanner::check(around).problems.back(), "둘레의 17%만 찍었습니다.");
}

TEST(OBJReader, Table) {
    struct Case {
        const char* name;
        std::string text;
        MeshSummary expected;
    };
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const Case cases[] = {
        {"triangle", tri + "f 1 2 3\n", {3, 1, 1, false, false, 1, 1, 0, 0.5}},
        {"relative", tri + "f -3 -2 -1\n", {3, 1, 1, false, false, 1, 1, 0, 0.5}},
        {"slashes", tri + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n", {3, 1, 1, true, true, 1, 1, 0, 0.5}},
        {"no uv", tri + "f 1//1 2//2 3//3\n", {3, 1, 1, false, false, 1, 1, 0, 0.5}},
        {"crlf", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", {3, 1, 1, false, false, 1, 1, 0, 0.5}},
        {"other breaks", "v 0 0 0\vv 1 0 0\fv 0 1 0\u0085f 1 2 3\u2028\u2029", {3, 1, 1, false, false, 1, 1, 0, 0.5}},
        {"quad", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", {4, 1, 2, false, false, 1, 1, 0, 1}},
        {"out of range", tri + "f 1 2 9\n", {3, 1, 1, false, false, 1, 1, 0, 0}},
        {"index zero", tri + "f 0 1 2\n", {3, 1, 1, false, false, 1, 1, 0, 0}},
        {"face before vertices", "f 1 2 3\n" + tri, {3, 1, 1, false, false, 1, 1, 0, 0}},
        {"two indices", tri + "f 1 2\n", {3, 0, 0, false, false, 1, 1, 0, 0}},
        {"unreadable index", tri + "f 1 2 x\n", {3, 1, 0, false, false, 1, 1, 0, 0}},
        {"tabs and two coordinates", "v\t1\t2\t3\nv 1 2\n", {0, 0, 0, false, false, 0, 0, 0, 0}},
        {"non-numbers are 0", "v nan inf 1e999\nv 2 x -inf\n", {2, 0, 0, false, false, 2, 0, 0, 0}},
        {"extra spaces and weights", "v  1  2  3  1\n#c\ng x\n", {1, 0, 0, false, false, 0, 0, 0, 0}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OBJReader::summarize(c.text), c.expected) << c.name;
        // Any cut between pieces gives the same summary.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            OBJReader::Summarizer s;
            s.feed(std::string_view(c.text).substr(0, cut));
            s.feed(std::string_view(c.text).substr(cut));
            ASSERT_EQ(s.finish(), c.expected) << c.name << " cut at " << cut;
            ASSERT_TRUE(s.validUTF8());
        }
    }
}

TEST(OBJReader, HugeCoordinatesStayFinite) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // Extents and an area beyond the largest double are that double.
    const MeshSummary wide = OBJReader::summarize("v -1e308 -1e308 0\nv 1e308 1e308 0\nv 1e308 -1e308 0\nf 1 2 3\n");
    EXPECT_EQ(wide, (MeshSummary{3, 1, 1, false, false, kMax, kMax, 0, kMax}));
    // An area that fits, though its edge vectors overflow on the way (inf − inf in a double).
    const MeshSummary thin = OBJReader::summarize("v -1e308 0 0\nv 1e308 0 0\nv 1e308 1 0\nf 1 2 3\nf 1 2 3\n");
    EXPECT_EQ(thin.sizeX, kMax);
    EXPECT_EQ(thin.sizeY, 1);
    EXPECT_EQ(thin.surfaceArea, kMax);  // two faces of 1e308 each
    EXPECT_DOUBLE_EQ(OBJReader::summarize("v -1e308 0 0\nv 1e308 0 0\nv 1e308 1 0\nf 1 2 3\n").surfaceArea, 1e308);
    EXPECT_NO_THROW(Output::json(wide.toJSON()));
    test::TempDir dir;
    std::ofstream(dir.file("huge.obj")) << "v -1e308 0 0\nv 1e308 0 0\nv 1e308 1 0\nf 1 2 3\n";
    const MCPToolResult answer = CaptureCheckTool().call({{"obj", JSONValue(dir.file("huge.obj"))}, {"format", JSONValue("json")}});
    EXPECT_NE(answer.content.find("\"size_x\": 1.7976931348623157e+308"), std::string::npos) << answer.content;
}

TEST(OBJReader, InvalidUTF8AndFiles) {
    for (const std::string& bad : {std::string("v 0 0 0\n\xff\n"), std::string("# \xe2\x80"), std::string("\xed\xa0\x80")}) {
        OBJReader::Summarizer s;
        s.feed(bad);
        s.finish();
        EXPECT_FALSE(s.validUTF8());
    }
    test::TempDir dir;
    std::ofstream(dir.file("cube.obj")) << "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n# é\u2028";
    std::ofstream(dir.file("bad.obj")) << "v 0 0 0\n\xc3";
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 1u << 20})
        EXPECT_EQ(CaptureCheckTool::summarizeFile(dir.file("cube.obj"), chunk), (MeshSummary{3, 1, 1, false, false, 1, 1, 0, 0.5}));
    for (const std::string& path : {dir.file("bad.obj"), dir.file("missing.obj"), dir.path()}) {
        try {
            CaptureCheckTool::summarizeFile(path);
            FAIL() << path;
        } catch (const YeltoError& e) {
            EXPECT_EQ(std::string(e.what()), "파일을 읽을 수 없습니다: " + path);
        }
    }
}

TEST(OBJReader, AFileWithoutLineBreaksIsRefusedAtTheLineCapNotReadWhole) {
    test::TempDir dir;
    // `truncate -s 2G big`: two gigabytes of zero bytes in one line.
    const std::string big = dir.file("big");
    test::makeSparseFile(big, std::uint64_t{2} << 30);
    const std::string tooLong = "OBJ 줄이 너무 깁니다(최대 1MiB): " + big;
    EXPECT_EQ(test::errorOf([&] { CaptureCheckTool::summarizeFile(big); }).message(), tooLong);
    EXPECT_EQ(test::errorOf([&] { CaptureCheckTool().call({{"obj", big}}); }).kind(), YeltoError::Kind::Usage);
    // A long comment line below the cap is still read.
    std::ofstream(dir.file("long.obj")) << "# " << std::string(900'000, 'c') << "\nv 0 0 0\n";
    EXPECT_EQ(CaptureCheckTool::summarizeFile(dir.file("long.obj")).vertices, 1);
}

}  // namespace
}  // namespace yelto
