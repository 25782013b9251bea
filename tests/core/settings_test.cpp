#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "core/error.h"
#include "support/test_support.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> movedAside(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("settings.json.bad-", 0) == 0) out.push_back(entry.path());
    return out;
}

}  // namespace

TEST(YeltoSwitch, IsEnabledReadsTheFileEveryTime) {
    struct Case {
        std::optional<std::string> content;  // nullopt: no file
        bool enabled;
    } cases[] = {
        {std::nullopt, true},
        {"", true},
        {R"({"enabled": false})", false},
        {R"({"enabled": 0})", false},
        {R"({"enabled": 1})", true},
        {R"({"enabled": true})", true},
        {R"({"enabled": 2})", true},
        {R"({"enabled": "false"})", true},
        {R"({"enabled": null})", true},
        {R"({"gpu": true})", true},
        {R"([{"enabled": false}])", true},
        {R"({"enabled": false)", true},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        fs::remove(dir.file("settings.json"));
        if (c.content) dir.write("settings.json", *c.content);
        EXPECT_EQ(YeltoSwitch::isEnabled(dir.path()), c.enabled) << c.content.value_or("(no file)");
    }
    EXPECT_TRUE(YeltoSwitch::isEnabled(dir.file("no/such/dir")));
}

TEST(YeltoSettings, ReadGivesTheObjectOrNothing) {
    test::TempDir dir;
    EXPECT_TRUE(YeltoSettings::read(dir.path()).empty());
    dir.write("settings.json", R"({"gpu": true, "gpu_model": "big"})");
    auto settings = YeltoSettings::read(dir.path());
    EXPECT_EQ(JSONValue(settings), JSONValue::object({{"gpu", true}, {"gpu_model", "big"}}));
    dir.write("settings.json", "[1]");
    EXPECT_TRUE(YeltoSettings::read(dir.path()).empty());
}

TEST(YeltoSettings, SetKeepsOtherKeysSortedAndPrivate) {
    test::TempDir dir;
    dir.write("settings.json", R"({"gpu_model": "big", "gpu": true})");
    YeltoSwitch::set(false, dir.path());
    EXPECT_FALSE(YeltoSwitch::isEnabled(dir.path()));
    std::string text = test::readFile(dir.file("settings.json"));
    EXPECT_EQ(text, "{\n  \"enabled\": false,\n  \"gpu\": true,\n  \"gpu_model\": \"big\"\n}\n");
    YeltoSwitch::set(true, dir.path());
    EXPECT_TRUE(YeltoSwitch::isEnabled(dir.path()));
    EXPECT_TRUE(movedAside(dir.path()).empty());
}

TEST(YeltoSettings, SetCreatesAMissingDataDirectory) {
    test::TempDir dir;
    fs::path data = fs::path(dir.path()) / "deep" / "yelto";
    YeltoSwitch::set(false, data);
    EXPECT_EQ(test::readFile(data / "settings.json"), "{\n  \"enabled\": false\n}\n");
    struct stat st {};
    ASSERT_EQ(::stat((data / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(YeltoSettings, SetOnAnUncreatableDirectoryFailsAndWritesNothing) {
    test::TempDir dir;
    std::string blocker = dir.write("data", "a plain file");
    try {
        YeltoSwitch::set(false, blocker);
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    }
    EXPECT_EQ(test::readFile(blocker), "a plain file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(YeltoSettings, MalformedFileIsReplacedButKeptAside) {
    for (std::string old : {std::string(R"({"enabled": tru)"), std::string(R"(["enabled"])")}) {
        test::TempDir dir;
        dir.write("settings.json", old);
        YeltoSwitch::set(false, dir.path());
        EXPECT_EQ(JSONValue(YeltoSettings::read(dir.path())), JSONValue::object({{"enabled", false}})) << old;
        auto aside = movedAside(dir.path());
        ASSERT_EQ(aside.size(), 1u) << old;
        EXPECT_EQ(test::readFile(aside[0]), old);
    }
}

TEST(YeltoSettings, UnreadableFileFailsTheUpdate) {
    test::TempDir dir;
    fs::create_directory(dir.file("settings.json"));  // a folder where the file should be
    EXPECT_THROW(YeltoSwitch::set(false, dir.path()), YeltoError);
    EXPECT_TRUE(fs::is_directory(dir.file("settings.json")));
    EXPECT_TRUE(movedAside(dir.path()).empty());
}

TEST(YeltoSettings, FailedMutationOrSerialisationWritesNothing) {
    test::TempDir dir;
    dir.write("settings.json", "not json");
    EXPECT_THROW(
        YeltoSettings::update(dir.path(), [](JSONValue::Object&) { throw YeltoError::failed("stop"); }),
        YeltoError);
    EXPECT_THROW(YeltoSettings::update(dir.path(), [](JSONValue::Object& s) { s["x"] = std::nan(""); }),
                 YeltoError);
    EXPECT_EQ(test::readFile(dir.file("settings.json")), "not json");
    EXPECT_TRUE(movedAside(dir.path()).empty());
}

TEST(YeltoSettings, ConcurrentUpdatesFromTwoProcessesKeepEveryKey) {
    test::TempDir dir;
    constexpr int kUpdates = 200;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                for (int i = 0; i < kUpdates; ++i) {
                    std::string key = std::string(1, static_cast<char>('a' + child)) + std::to_string(i);
                    YeltoSettings::update(dir.path(), [&](JSONValue::Object& s) { s[key] = i; });
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children[child] = pid;
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto settings = YeltoSettings::read(dir.path());
    EXPECT_EQ(settings.size(), 2u * kUpdates);
    for (int i = 0; i < kUpdates; ++i) {
        EXPECT_TRUE(settings.count("a" + std::to_string(i))) << i;
        EXPECT_TRUE(settings.count("b" + std::to_string(i))) << i;
    }
}
