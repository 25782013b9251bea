#include "media/media_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/ocr_fixtures.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

class MediaPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/pdftoppm") || !fs::exists("/usr/bin/pdfinfo"))
            GTEST_SKIP() << "poppler-utils is not installed (scripts/setup installs it)";
    }

    // A PDF of picture pages (no text of their own) drawn by Pillow, one word on each.
    std::string picturePDF(const std::string& name, const std::vector<std::string>& words) {
        std::vector<std::string> images;
        for (std::size_t i = 0; i < words.size(); ++i) {
            images.push_back(dir_.file(name + std::to_string(i) + ".png"));
            test::renderText(images.back(), 600, 300, {{words[i], 40, 100, 48}});
        }
        std::string script = "import sys\nfrom PIL import Image\npages=[Image.open(p).convert('RGB') for p in sys.argv[2:]]\n"
                             "pages[0].save(sys.argv[1], save_all=True, append_images=pages[1:], resolution=144)\n";
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, dir_.file(name)};
        argv.insert(argv.end(), images.begin(), images.end());
        const auto r = test::runProcess(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir_.file(name);
    }

    static std::string folderOf(const DocExtract::Page& page) {
        return fs::path(*page.imagePath).parent_path().string();
    }

    test::TempDir dir_;
};

TEST_F(MediaPages, PositionsNumberTheRendersAndPicturesTakeTheirPlace) {
    const std::string two = picturePDF("two.pdf", {"Alpha", "Bravo"});
    const std::string picture = dir_.file("scan.png");
    test::renderText(picture, 600, 300, {{"Charlie", 40, 100, 48}});
    const std::string one = picturePDF("ONE.PDF", {"Delta"});
    const auto got = Media::pages({two, picture, one}, 10, 144);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].source, two + "#1");
    EXPECT_EQ(got[1].source, two + "#2");
    EXPECT_EQ(got[2].source, picture);
    EXPECT_EQ(got[3].source, one + "#1");
    EXPECT_EQ(fs::path(*got[0].imagePath).filename(), "p0.png");
    EXPECT_EQ(fs::path(*got[1].imagePath).filename(), "p1.png");
    EXPECT_EQ(*got[2].imagePath, picture);
    EXPECT_EQ(fs::path(*got[3].imagePath).filename(), "p3.png");
    // Picture pages have no text of their own: their renders are read.
    EXPECT_EQ(got[0].text, "Alpha");
    EXPECT_EQ(got[1].text, "Bravo");
    EXPECT_EQ(got[2].text, "Charlie");
    EXPECT_EQ(got[3].text, "Delta");
    const fs::path folder = folderOf(got[0]);
    EXPECT_EQ(folderOf(got[3]), folder.string());
    const std::string name = folder.filename().string();
    ASSERT_EQ(name.size(), 20u);
    EXPECT_EQ(name.substr(0, 12), "yelto-pages-");
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 12), std::string::npos) << name;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // Only the handed-out renders stay.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 3u);
    fs::remove_all(folder);

    // The limit counts pages in order; a second call gets a folder of its own.
    const auto two_only = Media::pages({two, picture, one}, 2, 144);
    ASSERT_EQ(two_only.size(), 2u);
    EXPECT_NE(folderOf(two_only[0]), folder.string());
    fs::remove_all(folderOf(two_only[0]));
}

TEST_F(MediaPages, OwnTextUnlessItIsShort) {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    const std::string html = dir_.write("doc.html",
                                        "<html><body><p style='font-size:32px'>The quarterly report covers revenue.</p>"
                                        "<div style='page-break-before:always'><p style='font-size:48px'>Hello</p></div>"
                                        "</body></html>");
    const std::string pdf = dir_.file("doc.pdf");
    const auto r = test::runProcess({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + html},
                                    "", {{"HOME", dir_.path()}});
    ASSERT_TRUE(fs::exists(pdf)) << r.err;
    const auto got = Media::pages({pdf}, 10, 144);
    ASSERT_EQ(got.size(), 2u);
    // Twenty characters or more: the page's own text, untrimmed.
    EXPECT_EQ(got[0].text, "The quarterly report covers revenue.\n\n");
    // Five letters: read from the render instead.
    EXPECT_EQ(got[1].text, "Hello");
    fs::remove_all(folderOf(got[0]));
}

TEST_F(MediaPages, EveryPDFIsOpenedEvenPastTheLimit) {
    const std::string broken = dir_.write("broken.pdf", "%PDF-1.4\nthis is not a document\n");
    const std::string missingPicture = dir_.file("missing.png");
    // With no room, pictures are not read at all.
    EXPECT_TRUE(Media::pages({missingPicture}, 0, 144).empty());
    for (const std::string& bad : {broken, dir_.file("absent.pdf"), dir_.path() + "/../" + fs::path(dir_.path()).filename().string() + "/broken.pdf"}) {
        try {
            Media::pages({bad}, 0, 144);
            ADD_FAILURE() << bad;
        } catch (const YeltoError& e) {
            EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
            EXPECT_EQ(std::string(e.what()), "PDF를 열 수 없습니다: " + bad);
        }
    }
    // A name that looks like an option is still a file.
    const std::string dashed = picturePDF("-v.pdf", {"Echo"});
    const std::string cwd = fs::current_path().string();
    fs::current_path(dir_.path());
    std::vector<DocExtract::Page> got;
    EXPECT_NO_THROW(got = Media::pages({"-v.pdf"}, 1, 72));
    fs::current_path(cwd);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].source, "-v.pdf#1");
    fs::remove_all(folderOf(got[0]));
    // Anything else goes to the image loader.
    const std::string doc = dir_.write("letter.docx", "PK\x03\x04 not a picture");
    EXPECT_THROW(Media::pages({doc}, 5, 144), YeltoError);
}

TEST_F(MediaPages, RendersOverAHundredMegapixelsAreSkipped) {
    // A 600-pixel picture at 7.2 dpi makes a page of 6000 points: 12000 x 12000 pixels at 144 dpi.
    const std::string huge = dir_.file("huge.pdf");
    const auto r = test::runProcess({"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "Image.new('RGB',(600,600),'white').save(sys.argv[1], resolution=7.2)\n"
                                     "Image.new('RGB',(60,60),'white').save(sys.argv[2], resolution=72)\n",
                                     huge, dir_.file("small.pdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = Media::pages({huge, dir_.file("small.pdf")}, 5, 144);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].source, dir_.file("small.pdf") + "#1");
    EXPECT_EQ(fs::path(*got[0].imagePath).filename(), "p0.png");
    fs::remove_all(folderOf(got[0]));
    // At 72 dpi the same page is 36 megapixels and is rendered.
    const auto plain = Media::pages({huge}, 5, 72);
    ASSERT_EQ(plain.size(), 1u);
    fs::remove_all(folderOf(plain[0]));
}

TEST(PDFInfoParse, PagesAndBoxesAfterTheLastPagesLine) {
    const std::string out =
        "Title:           x\n"
        "Pages:           99\n"
        "Page    1 MediaBox:      0.00     0.00   9999999.00   9999999.00\n"
        "Creator:         y\n"
        "Pages:           3\n"
        "Encrypted:       no\n"
        "Page    1 size:  612 x 792 pts (letter)\n"
        "Page    1 MediaBox:      0.00     0.00   612.00   792.00\n"
        "Page    2 MediaBox:     10.00    20.00   410.00   320.00\n"
        "Page    3 MediaBox:      0.00     0.00   nan   1e999\n"
        "Page   -4 MediaBox:      0.00     0.00   1.00   1.00\n"
        "Page    5 MediaBox:      0.00     0.00   1.00\n";
    const Media::PDFInfo info = Media::parsePDFInfo(out);
    EXPECT_EQ(info.pages, 3);
    ASSERT_EQ(info.boxes.size(), 2u) << "nan parses; 1e999 does not";
    EXPECT_EQ(info.boxes[0].page, 1);
    EXPECT_EQ(info.boxes[0].width, 612);
    EXPECT_EQ(info.boxes[0].height, 792);
    EXPECT_EQ(info.boxes[1].width, 400);
    EXPECT_EQ(info.boxes[1].height, 300);
    EXPECT_EQ(Media::parsePDFInfo("Page    1 MediaBox: 0 0 1 1\n").boxes.size(), 0u);
    EXPECT_EQ(Media::parsePDFInfo("").pages, 0);
}

}  // namespace
}  // namespace yelto
