#include "media/html_renderer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "tool_kit/jail.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using namespace std::chrono_literals;

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    auto word = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    if (bytes.size() < 24) return {0, 0};
    return {word(16), word(20)};
}

class HTMLRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Process::available("chromium")) GTEST_SKIP() << "chromium is not installed";
        if (!Jail::usable()) GTEST_SKIP() << "bubblewrap cannot make a jail here";
    }
    HTMLRenderer::Output draw(const std::string& body, std::int64_t width = 800, std::int64_t height = 600,
                              bool dark = false, bool longText = false, const HTMLRenderer::Limits& limits = {}) {
        // The page names its font, size and line height, so sizes do not follow the machine's
        // default font (DejaVu Sans comes with the setup).
        const std::string html =
            "<!doctype html><html><head><meta charset=utf-8></head>"
            "<body style=\"margin:0;font:16px/20px 'DejaVu Sans'\">" +
            body + "</body></html>";
        return HTMLRenderer::render(html, width, height, dark, longText, dir_.file("p.png"), limits);
    }
    test::TempDir dir_;
};

TEST_F(HTMLRender, ChecksAtTheirBoundaries) {
    const std::string body =
        // overflow: right edge at W + 1 is fine, past it is not
        "<div id=o1 style='position:absolute;left:0;top:0;width:801px;height:4px'></div>"
        "<div id=o2 style='position:absolute;left:0;top:4px;width:801.1px;height:4px'></div>"
        "<div id=a class='  x   y ' style='position:absolute;left:0;top:8px;width:900px;height:4px'></div>"
        // truncation: down by 2 is fine, by 3 is not; across by 1 is fine, by 2 is not
        "<div id=t1 style='position:absolute;top:20px;overflow:hidden;height:20px;width:100px;line-height:22px'>x</div>"
        "<div id=t2 style='position:absolute;top:50px;overflow:hidden;height:20px;width:100px;line-height:23px'>x</div>"
        "<div id=t3 style='position:absolute;top:80px;overflow:hidden;width:50px;height:20px'>"
        "<span style='display:inline-block;width:51px;height:10px'>y</span></div>"
        "<div id=t4 style='position:absolute;top:110px;overflow:hidden;width:50px;height:20px'>"
        "<span style='display:inline-block;width:52px;height:10px'>y</span></div>"
        // contrast: black on black; grey 204 on white is 1.61, grey 205 is 1.59
        "<p id=c1 style='position:absolute;top:140px;margin:0;color:#000;background:#000'>dark</p>"
        "<p id=c2 style='position:absolute;top:170px;margin:0;color:rgb(204,204,204)'>light</p>"
        "<p id=c3 style='position:absolute;top:200px;margin:0;color:rgb(205,205,205)'>lighter</p>"
        "<div style='position:absolute;top:230px;background:rgba(0,0,0,0)'><p id=c4 style='margin:0;color:#fff'>w</p></div>"
        // overlap: 2 px across is none; 3 x 3 counts below 90 square px of the smaller box only
        "<button id=b1 style='position:absolute;left:300px;top:300px;width:20px;height:20px;padding:0;border:0'></button>"
        "<button id=b2 style='position:absolute;left:318px;top:300px;width:20px;height:20px;padding:0;border:0'></button>"
        "<button id=b3 style='position:absolute;left:400px;top:300px;width:8px;height:10px;padding:0;border:0'></button>"
        "<button id=b4 style='position:absolute;left:405px;top:307px;width:8px;height:10px;padding:0;border:0'></button>"
        "<button id=b5 style='position:absolute;left:500px;top:300px;width:9px;height:10px;padding:0;border:0'></button>"
        "<button id=b6 style='position:absolute;left:506px;top:307px;width:9px;height:10px;padding:0;border:0'></button>"
        // in flow both: never an overlap
        "<div style='position:absolute;top:400px'><button id=f1 style='margin-right:-10px'>aa</button><button id=f2>bb</button></div>"
        // hidden and empty elements are skipped
        "<div style='visibility:hidden;position:absolute;width:5000px;height:5px'>h</div>"
        "<div style='display:none;width:5000px'>n</div>"
        "<div id=same style='position:absolute;top:500px;width:1000px;height:2px'></div>"
        "<div id=same style='position:absolute;top:510px;width:1000px;height:2px'></div>";
    const HTMLRenderer::Output out = draw(body);
    EXPECT_EQ(out.image, dir_.file("p.png"));
    EXPECT_EQ(out.issues, (std::vector<std::string>{
                              "overflow 넘침: div#o2 오른쪽 끝 801px > 화면 폭 800px",
                              "overflow 넘침: div#a.x.y 오른쪽 끝 900px > 화면 폭 800px",
                              "truncation 잘림: div#t2 글 100x23px > 칸 100x20px",
                              "truncation 잘림: div#t4 글 52x20px > 칸 50x20px",
                              "contrast 명암: p#c1 글자와 배경 명암비 1.00",
                              "contrast 명암: p#c3 글자와 배경 명암비 1.59",
                              "contrast 명암: p#c4 글자와 배경 명암비 1.00",
                              "overflow 넘침: div#same 오른쪽 끝 1000px > 화면 폭 800px",
                              "overlap 겹침: button#b3와 button#b4가 3x3px 겹침",
                          }));
    const std::string png = test::readFile(dir_.file("p.png"));
    EXPECT_EQ(pngSize(png), (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
}

TEST_F(HTMLRender, AnEmptyPageAndAtMostThirtyIssues) {
    EXPECT_TRUE(draw("", 320, 200).issues.empty());
    EXPECT_EQ(pngSize(test::readFile(dir_.file("p.png"))), (std::pair<std::uint32_t, std::uint32_t>{320, 200}));
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "<div id=d" + std::to_string(i) + " style='width:" + std::to_string(900 + i) + "px;height:1px'></div>";
    const auto issues = draw(forty).issues;
    ASSERT_EQ(issues.size(), 30u);
    EXPECT_EQ(issues.front(), "overflow 넘침: div#d0 오른쪽 끝 900px > 화면 폭 800px");
    EXPECT_EQ(issues.back(), "overflow 넘침: div#d29 오른쪽 끝 929px > 화면 폭 800px");
}

TEST_F(HTMLRender, DarkSchemeCountsOnlyWhenThePageDeclaresIt) {
    const std::string declared = "<style>:root{color-scheme:light dark}</style><p id=t style='color:#000'>x</p>";
    EXPECT_EQ(draw(declared, 400, 300, true).issues, (std::vector<std::string>{"contrast 명암: p#t 글자와 배경 명암비 1.00"}));
    EXPECT_TRUE(draw(declared, 400, 300, false).issues.empty());
    EXPECT_TRUE(draw("<p id=t style='color:#000'>x</p>", 400, 300, true).issues.empty());
}

TEST_F(HTMLRender, LongTextLengthensEveryTextFirst) {
    // The page reports each text change as an element that overflows, named after the new text.
    const std::string body =
        "<p id=a>abcde</p><p id=b>abcdefghij</p><p id=c> x </p>"
        "<script>new MutationObserver((changes) => { for (const c of changes) { const d = document.createElement('div');"
        "d.id = 'seen-' + c.target.nodeValue.replace(/ /g, '_'); d.style.cssText = 'width:2000px;height:1px';"
        "document.body.appendChild(d); } }).observe(document.body, {characterData: true, subtree: true});"
        "</script>";
    const auto issues = draw(body, 400, 300, false, true).issues;
    // The script's own text is lengthened too; " x " (one character when trimmed) is not.
    std::vector<std::string> seen;
    for (const auto& issue : issues)
        if (issue.find("div#seen-") != std::string::npos) seen.push_back(issue.substr(0, issue.find(" 오른쪽")));
    EXPECT_NE(std::find(seen.begin(), seen.end(), "overflow 넘침: div#seen-abcde_abc"), seen.end()) << testing::PrintToString(issues);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "overflow 넘침: div#seen-abcdefghij_abcdef"), seen.end());
    for (const auto& s : seen) EXPECT_EQ(s.find("seen-_x_"), std::string::npos) << s;
}

TEST_F(HTMLRender, AScriptThatNeverReturnsEndsAtTheLimit) {
    HTMLRenderer::Limits limits;
    limits.loadWait = 1s;
    limits.render = 12s;
    EXPECT_EQ(test::errorOf([&] { draw("<script>while (true) {}</script>", 400, 300, false, false, limits); }).message(),
              "화면을 찍지 못했습니다.");
}

TEST_F(HTMLRender, TheLoopbackIsNeverReached) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    const std::string origin = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string body = "<img src='http://" + origin + "/a.png'><link rel=stylesheet href='http://" + origin +
                             "/s.css'><iframe src='http://" + origin + "/f'></iframe><script>fetch('http://" + origin +
                             "/x').catch(() => {}); new WebSocket('ws://" + origin + "/w');</script><p>x</p>";
    draw(body, 400, 300);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
}

TEST_F(HTMLRender, AnotherUserKeepsChromiumsOwnSandbox) {
    if (::geteuid() != 0 || !Process::available("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv to become nobody";
    // The folder and a copy of the program must be reachable for nobody.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    const std::string program = dir_.file("yelto");
    std::filesystem::copy_file(YELTO_BINARY, program);
    dir_.write("page.html", "<p style='width:3000px'>x</p>");
    const test::ProcessOutput run = test::runProcess(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program, "render-html", dir_.file("page.html"),
         "--out", dir_.file("n.png")},
        "", {{"HOME", dir_.path()}, {"YELTO_DATA_DIR", dir_.file("data")}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("overflow 넘침: p 오른쪽 끝 3008px > 화면 폭 1280px"), std::string::npos) << run.out;
}

TEST(HTMLRenderBrowser, MissingBrowserIsNamed) {
    HTMLRenderer::Limits limits;
    limits.browser = "yelto-no-such-browser";
    test::TempDir dir;
    EXPECT_EQ(test::errorOf([&] { HTMLRenderer::render("x", 10, 10, false, false, dir.file("p.png"), limits); }).message(),
              "HTML을 그릴 브라우저가 없습니다. sudo apt-get install chromium");
    limits.browser = "sh";
    limits.jail = "yelto-no-such-bwrap";
    EXPECT_EQ(test::errorOf([&] { HTMLRenderer::render("x", 10, 10, false, false, dir.file("p.png"), limits); }).message(),
              std::string(Jail::kUnavailable));
}

TEST_F(HTMLRender, TheCommandPrintsOnlyTheResult) {
    dir_.write("page.html", "<body style='margin:0'><div style='width:2000px'>x</div></body>");
    const test::ProcessOutput run = test::runProcess(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" render-html page.html --out p.png --width 800", "sh", dir_.path(),
         YELTO_BINARY});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\n  \"image\": \"" + dir_.file("p.png") +
                           "\",\n  \"issues\": [\n    \"overflow 넘침: div 오른쪽 끝 2000px > 화면 폭 800px\"\n  ]\n}\n");
    EXPECT_EQ(pngSize(test::readFile(dir_.file("p.png"))), (std::pair<std::uint32_t, std::uint32_t>{800, 900}));

    dir_.write("bad.html", "\xff\xfe");
    for (const std::string& page : {dir_.file("missing.html"), dir_.file("bad.html")}) {
        const test::ProcessOutput failed =
            test::runProcess({YELTO_BINARY, "render-html", page, "--out", dir_.file("q.png")});
        EXPECT_NE(failed.status, 0);
        EXPECT_EQ(failed.out, "");
        EXPECT_TRUE(failed.err.starts_with("yelto: ")) << failed.err;
    }
}

// The image place is checked before the browser starts, so these need no browser.
TEST(RenderHTMLCommand, NeverWritesOverThePageATakenNameOrThroughALink) {
    test::TempDir dir;
    const std::string page = dir.write("page.html", "<p>x</p>");
    const std::string taken = dir.write("taken.png", "IMPORTANT");
    const std::string victim = dir.write("victim.txt", "IMPORTANT");
    std::filesystem::create_symlink(victim, dir.file("link.png"));
    struct Case {
        std::vector<std::string> out;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--out", page, "--overwrite"}, "출력 경로가 원본과 같습니다."},
        {{"--out", taken}, taken + ": File exists"},
        {{"--out", dir.file("link.png"), "--overwrite"}, "출력 경로가 링크입니다: " + dir.file("link.png")},
        {{"--out", victim, "--overwrite"}, "출력 파일의 확장자가 PNG 형식과 맞지 않습니다: " + victim + " (.png)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {YELTO_BINARY, "render-html", page};
        argv.insert(argv.end(), c.out.begin(), c.out.end());
        const test::ProcessOutput run = test::runProcess(argv);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(test::readFile(page), "<p>x</p>");
    EXPECT_EQ(test::readFile(taken), "IMPORTANT");
    EXPECT_EQ(test::readFile(victim), "IMPORTANT");
}

}  // namespace
}  // namespace yelto
