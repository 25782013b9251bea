#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "egress/guard_kit.h"
#include "egress/pii_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

struct Scrubber {
    test::TempDir dir;
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    GuardKit kit() const {
        DediZivaroz engines;
        engines.dataDirectory = dir.file("data");
        return GuardKit{backend, engines};
    }
    MCPToolResult call(JSONValue::Object arguments) const { return kit().piiTools().at(1)->call(arguments); }
    std::vector<std::string> tables() const {
        std::vector<std::string> out;
        if (fs::exists(dir.file("data/pii")))
            for (const auto& e : fs::directory_iterator(dir.file("data/pii"))) out.push_back(e.path().string());
        return out;
    }
};

TEST(PIIScrubCopyPath, ScrubbedBeforeTheLastExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/d/report.txt", "/d/report.scrubbed.txt"},
        {"/d/notes", "/d/notes.scrubbed"},
        {"/d/a.tar.gz", "/d/a.tar.scrubbed.gz"},
    };
    for (const auto& [source, copy] : cases) EXPECT_EQ(PIIScrub::copyPath(source).string(), copy);
}

TEST(PIIScrub, PseudonymCopyAndTableThenASecondCallWritesNothing) {
    Scrubber s;
    const std::string source = s.dir.write("report.txt", "담당: kim@example.com 010-1234-5678\n");
    const MCPToolResult r = s.call({{"path", source}, {"mode", "pseudonym"}});
    const std::string copy = s.dir.file("report.scrubbed.txt");
    const std::string text = test::readFile(copy);
    EXPECT_EQ(text.find("kim@example.com"), std::string::npos);
    EXPECT_NE(text.find("[[EMAIL_1]]"), std::string::npos);
    ASSERT_EQ(s.tables().size(), 1u);
    const std::string table = s.tables()[0];
    EXPECT_EQ(r.content, "사본 " + copy + " · 2건 처리\n복원표 " + table);
    EXPECT_NE(test::readFile(table).find("\"[[EMAIL_1]]\":\"kim@example.com\""), std::string::npos);
    EXPECT_EQ(fs::status(table).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(s.dir.file("data/pii")).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_EQ(test::errorOf([&] { s.call({{"path", source}, {"mode", "pseudonym"}}); }).kind(),
              YeltoError::Kind::Failed);
    EXPECT_EQ(s.tables().size(), 1u);
    EXPECT_EQ(test::readFile(copy), text);
}

TEST(PIIScrub, NeverWritesThroughALink) {
    Scrubber s;
    const std::string source = s.dir.write("a.txt", "kim@example.com\n");
    const std::string target = s.dir.write("target", "keep");
    fs::create_symlink(target, s.dir.file("a.scrubbed.txt"));
    test::errorOf([&] { s.call({{"path", source}, {"mode", "mask"}}); });
    EXPECT_EQ(test::readFile(target), "keep");
}

TEST(PIIScrub, OverwriteReplacesAnEarlierCopyButNeverALinkOrTheSource) {
    Scrubber s;
    const std::string source = s.dir.write("b.txt", "kim@example.com\n");
    s.dir.write("b.scrubbed.txt", "earlier copy");
    s.call({{"path", source}, {"mode", "mask"}, {"overwrite", true}});
    EXPECT_EQ(test::readFile(s.dir.file("b.scrubbed.txt")).find("kim@example.com"), std::string::npos);
    fs::remove(s.dir.file("b.scrubbed.txt"));
    fs::create_hard_link(source, s.dir.file("b.scrubbed.txt"));
    EXPECT_EQ(test::errorOf([&] { s.call({{"path", source}, {"mode", "mask"}, {"overwrite", true}}); }).message(),
              "출력 경로가 원본과 같습니다.");
    EXPECT_EQ(test::readFile(source), "kim@example.com\n");
    const std::string target = s.dir.write("target", "keep");
    fs::remove(s.dir.file("b.scrubbed.txt"));
    fs::create_symlink(target, s.dir.file("b.scrubbed.txt"));
    EXPECT_THROW(s.call({{"path", source}, {"mode", "mask"}, {"overwrite", true}}), YeltoError);
    EXPECT_EQ(test::readFile(target), "keep");
}

TEST(PIIScrub, MaskHidesPlaceholderShapedTextAndWritesNoTable) {
    Scrubber s;
    const std::string source = s.dir.write("m.txt", "이미 [[PHONE_9]] 있음, 메일 kim@example.com\n");
    const MCPToolResult r = s.call({{"path", source}, {"mode", "mask"}, {"format", "json"}});
    EXPECT_EQ(test::readFile(s.dir.file("m.scrubbed.txt")), "이미 *** 있음, 메일 ***\n");
    ASSERT_TRUE(r.structured);
    EXPECT_FALSE(r.structured->get("restore_path"));
    EXPECT_TRUE(s.tables().empty());
}

TEST(PIIScrub, CleanTextGivesAnEqualCopyAndAnEmptyTable) {
    Scrubber s;
    const std::string source = s.dir.write("c.txt", "오늘 회의는 취소\n");
    s.call({{"path", source}, {"mode", "pseudonym"}});
    EXPECT_EQ(test::readFile(s.dir.file("c.scrubbed.txt")), "오늘 회의는 취소\n");
    ASSERT_EQ(s.tables().size(), 1u);
    EXPECT_EQ(test::readFile(s.tables()[0]), "{}");
}

TEST(PIIScrub, SourceHoldingTheAssignedPlaceholderWritesNothing) {
    Scrubber s;
    const std::string source = s.dir.write("p.txt", "[[EMAIL_1]] kim@example.com\n");
    const YeltoError e = test::errorOf([&] { s.call({{"path", source}, {"mode", "pseudonym"}}); });
    EXPECT_EQ(e.message(), "원문에 같은 가명이 있습니다.");
    EXPECT_FALSE(fs::exists(s.dir.file("p.scrubbed.txt")));
    EXPECT_TRUE(s.tables().empty());
}

TEST(PIIScrub, ArgumentErrors) {
    Scrubber s;
    const std::string source = s.dir.write("e.txt", "x");
    const std::vector<std::pair<JSONValue::Object, std::string>> cases = {
        {{{"path", source}, {"mode", "Mask"}}, "mode 오류"},
        {{{"path", source}}, "mode가 필요합니다."},
        {{{"mode", "mask"}}, "path가 필요합니다."},
        {{{"path", "/proc/self/environ"}, {"mode", "mask"}}, "파일 읽기 실패"},
        {{{"path", s.dir.file("missing.txt")}, {"mode", "mask"}}, "파일 읽기 실패"},
    };
    for (const auto& [arguments, message] : cases)
        EXPECT_EQ(test::errorOf([&] { s.call(arguments); }).message(), message);
}

// A CP949 text, as Korean Excel and Notepad save one, was refused as unreadable; it is read as
// its text and its copy written in UTF-8. Bytes that decode in no encoding are still refused.
TEST(PIIScrub, ACP949SourceIsReadAsText) {
    Scrubber s;
    // 고객명: 김민수 010-2345-6789
    const std::string source =
        s.dir.write("k.txt", "\xb0\xed\xb0\xb4\xb8\xed: \xb1\xe8\xb9\xce\xbc\xf6 010-2345-6789\n");
    EXPECT_EQ(s.call({{"path", source}, {"mode", "mask"}}).content,
              "사본 " + s.dir.file("k.scrubbed.txt") + " · 2건 처리");
    EXPECT_EQ(test::readFile(s.dir.file("k.scrubbed.txt")), "고객명: *** ***\n");
    const std::string binary = s.dir.write("b.txt", "\x81\x81\xff\x9d");
    EXPECT_EQ(test::errorOf([&] { s.call({{"path", binary}, {"mode", "mask"}}); }).message(), "파일 읽기 실패");
    EXPECT_FALSE(fs::exists(s.dir.file("b.scrubbed.txt")));
}

TEST(PIIScrub, FIFONeverHangs) {
    Scrubber s;
    ASSERT_EQ(mkfifo(s.dir.file("f.txt").c_str(), 0600), 0);
    EXPECT_EQ(test::errorOf([&] { s.call({{"path", s.dir.file("f.txt")}, {"mode", "mask"}}); }).message(),
              "파일 읽기 실패");
}

TEST(PIIScrub, ACopyCutShortLeavesNothingBehind) {
    Scrubber s;
    std::string big;
    while (big.size() < 200'000) big += "메일 kim@example.com 과 기록 한 줄\n";
    const std::string source = s.dir.write("big.txt", big);
    fs::create_directories(s.dir.file("data"));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const YeltoError e = test::errorOf([&] { s.call({{"path", source}, {"mode", "pseudonym"}}); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    EXPECT_FALSE(fs::exists(s.dir.file("big.scrubbed.txt")));
    EXPECT_TRUE(s.tables().empty());
    // Nothing blocks the next call.
    s.call({{"path", source}, {"mode", "pseudonym"}});
    EXPECT_TRUE(fs::exists(s.dir.file("big.scrubbed.txt")));
}

TEST(PIIBlind, FixedRulesAndTheModelsChoice) {
    Scrubber s;
    s.backend->reply({R"({"remove":[2, 2.5, -1, 6, "3", 4]})"});
    const std::string text = "서울대학교 졸업\n남성, 32세\n취미 등산\n김민수\n백엔드 개발 5년\n끝";
    // Line 2 is the model's choice; line 4 is career and stays although the model names it.
    EXPECT_EQ(PIIScrub::blind(s.kit(), text), "백엔드 개발 5년\n끝");
}

TEST(PIIBlind, ModelDownKeepsTheFixedRulesAndCRLFLeavesEmptyLines) {
    Scrubber s;
    s.backend->failWhenUserSays("", YeltoError::failed("down"));
    EXPECT_EQ(PIIScrub::blind(s.kit(), "취미 등산\r\n남성\r\n끝"), "취미 등산\n\n\n끝");
}

TEST(PIIScrub, ResumeBlindsBeforeScrubbing) {
    Scrubber s;
    s.backend->reply({R"({"remove":[]})"});
    const std::string source = s.dir.write("cv.txt", "서울대학교 졸업\n백엔드 개발 5년 kim@example.com\n");
    s.call({{"path", source}, {"mode", "mask"}, {"resume", true}});
    EXPECT_EQ(test::readFile(s.dir.file("cv.scrubbed.txt")), "백엔드 개발 5년 ***\n");
}

}  // namespace
}  // namespace yelto
