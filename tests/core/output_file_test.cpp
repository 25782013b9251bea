#include "core/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/files.h"
#include "scoped_env.h"
#include "support/test_support.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

unsigned permissionsOf(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

// The refusal place gives, or nothing when it accepts.
std::optional<std::string> refusal(const OutputRequest& request) {
    try {
        OutputFile::place(request);
    } catch (const YeltoError& e) {
        // A taken name and a missing folder fail as a write does; the rest are the call's fault.
        const bool failure = e.message().ends_with(": File exists") || e.message().starts_with("저장할 폴더가 없습니다");
        EXPECT_EQ(e.kind(), failure ? YeltoError::Kind::Failed : YeltoError::Kind::Usage) << e.message();
        return e.message();
    }
    return std::nullopt;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = dir.write("in.wav", "RIFF original");
        victim = dir.write("victim.txt", "IMPORTANT");
        ASSERT_EQ(::symlink("in.wav", dir.file("link-to-input.wav").c_str()), 0);
        ASSERT_EQ(::symlink("victim.txt", dir.file("link.wav").c_str()), 0);
        ASSERT_EQ(::symlink("missing.txt", dir.file("dangling.wav").c_str()), 0);
        ASSERT_EQ(::link(input.c_str(), dir.file("hard.wav").c_str()), 0);
        dir.write("old.wav", "earlier");
        fs::create_directory(dir.file("folder.wav"));
        fs::create_directory(dir.file("sub"));
    }
    OutputRequest request(std::optional<std::string> given, bool overwrite = false) const {
        OutputRequest r;
        r.given = std::move(given);
        r.inputs = {input};
        r.base = besideInput(input);
        r.defaultName = "in_clean.wav";
        r.format = "WAV";
        r.extensions = {".wav"};
        r.overwrite = overwrite;
        return r;
    }
    void expectUntouched() const {
        EXPECT_EQ(test::readFile(input), "RIFF original");
        EXPECT_EQ(test::readFile(victim), "IMPORTANT");
        EXPECT_EQ(test::readFile(dir.file("old.wav")), "earlier");
        EXPECT_FALSE(fs::exists(dir.file("missing.txt")));
    }

    test::TempDir dir;
    std::string input;
    std::string victim;
};

TEST_F(OutputFileTest, RefusesTheInputEveryWayItCanBeNamedEvenWithOverwrite) {
    for (const std::string& given :
         {input, std::string("./in.wav"), std::string("in.wav"), std::string("sub/../in.wav"), dir.file("link-to-input.wav"),
          dir.file("hard.wav"), std::string("hard.wav"), dir.path() + "/./in.wav"}) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(given + (overwrite ? " overwrite" : ""));
            EXPECT_EQ(refusal(request(given, overwrite)), "출력 경로가 원본과 같습니다.");
        }
    }
    // An input named through a link is the same file as its target.
    OutputRequest r = request(input, true);
    r.inputs = {dir.file("link-to-input.wav")};
    EXPECT_EQ(refusal(r), "출력 경로가 원본과 같습니다.");
    expectUntouched();
}

TEST_F(OutputFileTest, RefusalsTable) {
    struct Case {
        std::string given;
        bool overwrite;
        std::string message;
    };
    const Case cases[] = {
        {"old.wav", false, dir.file("old.wav") + ": File exists"},
        {"link.wav", false, dir.file("link.wav") + ": File exists"},
        {"link.wav", true, "출력 경로가 링크입니다: " + dir.file("link.wav")},
        {"dangling.wav", true, "출력 경로가 링크입니다: " + dir.file("dangling.wav")},
        {"folder.wav", true, "저장 경로가 폴더입니다: " + dir.file("folder.wav")},
        {".", false, "저장 경로가 폴더입니다: " + dir.path()},
        {"victim.txt", true, "출력 파일의 확장자가 WAV 형식과 맞지 않습니다: " + dir.file("victim.txt") + " (.wav)"},
        {"new.txt", false, "출력 파일의 확장자가 WAV 형식과 맞지 않습니다: " + dir.file("new.txt") + " (.wav)"},
        {"../../../../etc/passwd.wav", false,
         "출력 경로가 기준 폴더 밖을 가리킵니다: ../../../../etc/passwd.wav (기준 " + dir.path() + ")"},
        {"sub/../../x.wav", false, "출력 경로가 기준 폴더 밖을 가리킵니다: sub/../../x.wav (기준 " + dir.path() + ")"},
        {"nowhere/x.wav", false, "저장할 폴더가 없습니다: " + dir.file("nowhere")},
        {"", false, "출력 경로를 확인하세요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(refusal(request(c.given, c.overwrite)), c.message);
    }
    expectUntouched();
}

TEST_F(OutputFileTest, PlacesRelativeBesideTheInputAndAbsoluteAsWritten) {
    struct Case {
        std::optional<std::string> given;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, dir.file("in_clean.wav")},
        {"out.WAV", dir.file("out.WAV")},
        {"./sub/out.wav", dir.file("sub/out.wav")},
        {"sub/../out.wav", dir.file("out.wav")},
        {dir.file("sub/abs.wav"), dir.file("sub/abs.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(OutputFile::place(request(c.given)).path(), fs::path(c.expected));
    }
}

TEST_F(OutputFileTest, WritesNewFilesWithTheUmaskModeAndPrivateOnes0600) {
    const mode_t old = ::umask(022);
    OutputFile::place(request("made.wav")).write("RIFF new");
    OutputRequest secret = request("secret.wav");
    secret.privateFile = true;
    OutputFile::place(secret).write("RIFF secret");
    ::umask(old);
    EXPECT_EQ(test::readFile(dir.file("made.wav")), "RIFF new");
    EXPECT_EQ(permissionsOf(dir.file("made.wav")), 0644u);
    EXPECT_EQ(permissionsOf(dir.file("secret.wav")), 0600u);
}

TEST_F(OutputFileTest, OverwriteReplacesTheFileItselfAndKeepsItsMode) {
    ::chmod(dir.file("old.wav").c_str(), 0640);
    OutputFile::place(request("old.wav", true)).write("RIFF replaced");
    EXPECT_EQ(test::readFile(dir.file("old.wav")), "RIFF replaced");
    EXPECT_EQ(permissionsOf(dir.file("old.wav")), 0640u);
    EXPECT_FALSE(fs::exists(dir.file("old.wav.bak")));
}

TEST_F(OutputFileTest, AFileMadeAfterTheCheckIsNeverReplaced) {
    const OutputFile placed = OutputFile::place(request("late.wav"));
    dir.write("late.wav", "user's late file");
    try {
        placed.write("RIFF mine");
        FAIL() << "replaced a file made after the check";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.message(), dir.file("late.wav") + ": File exists");
    }
    EXPECT_EQ(test::readFile(dir.file("late.wav")), "user's late file");

    // A link put there meanwhile is not followed either.
    const OutputFile other = OutputFile::place(request("late-link.wav"));
    ASSERT_EQ(::symlink("victim.txt", dir.file("late-link.wav").c_str()), 0);
    EXPECT_THROW(other.write("RIFF mine"), YeltoError);
    expectUntouched();
    EXPECT_TRUE(fs::is_symlink(dir.file("late-link.wav")));
}

TEST_F(OutputFileTest, AnEmptyResultWritesNothing) {
    const OutputFile placed = OutputFile::place(request("empty.wav"));
    EXPECT_THROW(placed.write(std::string_view()), YeltoError);
    EXPECT_THROW(placed.write([](int) {}), YeltoError);
    const OutputFile existing = OutputFile::place(request("old.wav", true));
    EXPECT_THROW(existing.write(std::string_view()), YeltoError);
    EXPECT_FALSE(fs::exists(dir.file("empty.wav")));
    expectUntouched();
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "temp file left: " << entry.path();
}

TEST_F(OutputFileTest, BackupKeepsTheEarlierOutputBeforeReplacingIt) {
    OutputRequest r = request("old.wav");
    r.backup = true;
    OutputFile::place(r).write("RIFF second");
    EXPECT_EQ(test::readFile(dir.file("old.wav")), "RIFF second");
    EXPECT_EQ(test::readFile(dir.file("old.wav.bak")), "earlier");
    // A link is refused all the same.
    r.given = "link.wav";
    EXPECT_EQ(refusal(r), "출력 경로가 링크입니다: " + dir.file("link.wav"));
}

TEST_F(OutputFileTest, AdoptMovesAFinishedFileWithoutReplacing) {
    const std::string finished = dir.write(".finished", "RIFF finished");
    const OutputFile placed = OutputFile::place(request("adopted.wav"));
    dir.write("adopted.wav", "user's");
    EXPECT_THROW(placed.adopt(finished), YeltoError);
    EXPECT_EQ(test::readFile(dir.file("adopted.wav")), "user's");
    OutputFile::place(request("fresh.wav")).adopt(finished);
    EXPECT_EQ(test::readFile(dir.file("fresh.wav")), "RIFF finished");
}

TEST_F(OutputFileTest, ToolsWithoutInputWriteIntoANamedDataFolder) {
    test::ScopedEnv env;
    env.set("YELTO_DATA_DIR", dir.file("data"));
    OutputRequest r;
    r.base = outputFolder("sounds");
    r.defaultName = "beep.wav";
    r.extensions = {".wav"};
    const OutputFile placed = OutputFile::place(r);
    EXPECT_EQ(placed.path(), fs::path(dir.file("data/sounds/beep.wav")));
    placed.write("RIFF");
    EXPECT_EQ(permissionsOf(dir.file("data/sounds")), 0700u);
    r.given = "../../victim.txt.wav";
    EXPECT_TRUE(refusal(r));
}

TEST_F(OutputFileTest, OutputDirectoryStaysInsideItsBase) {
    EXPECT_EQ(outputDirectory(std::nullopt, dir.path(), "/fallback"), fs::path("/fallback"));
    EXPECT_EQ(outputDirectory("sub", dir.path(), "/fallback"), fs::path(dir.file("sub")));
    EXPECT_EQ(outputDirectory("/abs/x", dir.path(), "/fallback"), fs::path("/abs/x"));
    EXPECT_THROW(outputDirectory("../up", dir.path(), "/fallback"), YeltoError);
}

TEST_F(OutputFileTest, NothingIsEverWrittenIntoTheKernelOrDeviceTrees) {
    // A link in the user's own folder to /dev is followed: the place is still /dev.
    ASSERT_EQ(::symlink("/dev", dir.file("devices").c_str()), 0);
    for (const std::string& given : {std::string("/dev/stdout.wav"), std::string("/dev/shm/x.wav"),
                                     std::string("/proc/self/fd/1.wav"), std::string("/sys/x.wav"),
                                     std::string("/tmp/../dev/null.wav"), dir.file("devices") + "/x.wav"}) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(given);
            const std::optional<std::string> message = refusal(request(given, overwrite));
            ASSERT_TRUE(message);
            EXPECT_TRUE(message->starts_with("출력 경로가 시스템 폴더(/dev, /proc, /sys) 안에 있습니다: ")) << *message;
        }
    }
    for (const std::string& folder : {std::string("/proc/self"), std::string("/sys/kernel"), dir.file("devices")})
        EXPECT_THROW(outputDirectory(folder, dir.path(), "/fallback"), YeltoError) << folder;
    // Names that only begin like those trees are ordinary places.
    EXPECT_EQ(outputDirectory("/devel/out", dir.path(), "/fallback"), fs::path("/devel/out"));
    EXPECT_FALSE(refusal(request("device.wav")));
    expectUntouched();
}

TEST(AtomicWriterNoReplace, RefusesAnythingAtThePathAndFollowsNoLink) {
    test::TempDir dir;
    const std::string victim = dir.write("victim.txt", "IMPORTANT");
    ASSERT_EQ(::symlink("victim.txt", dir.file("link").c_str()), 0);
    AtomicWriteOptions options;
    options.replace = false;
    EXPECT_THROW(writeFileAtomically(victim, "x", options), YeltoError);
    EXPECT_THROW(writeFileAtomically(dir.file("link"), "x", options), YeltoError);
    EXPECT_EQ(test::readFile(victim), "IMPORTANT");
    writeFileAtomically(dir.file("new"), "fresh", options);
    EXPECT_EQ(test::readFile(dir.file("new")), "fresh");
    EXPECT_EQ(renameNoReplace(dir.file("new"), victim), EEXIST);
    EXPECT_EQ(test::readFile(victim), "IMPORTANT");
}

}  // namespace
