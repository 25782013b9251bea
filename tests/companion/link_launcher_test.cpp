#include "companion/link_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace yelto {
namespace {

const std::string link = std::string(YELTO_HELPERS_DIR) + "/yelto-link";

// A venv python that prints its arguments one per line between markers, and one variable.
std::string fakePython(const test::TempDir& home) {
    const std::string path = home.write(".local/share/yelto/gpu/venv/bin/python",
                                        "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
                                        "printf 'env=%s\\n' \"$YELTO_PROBE\"\nexit 7\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(YeltoLink, RunsTheInstallerWithTheArgumentsUnchanged) {
    test::TempDir home;
    const std::string python = fakePython(home);
    const std::string script = home.path() + "/.local/share/yelto/ai-link/install.py";
    const std::map<std::string, std::string> env = {
        {"HOME", home.path()}, {"YELTO_DATA_DIR", home.file("elsewhere")}, {"YELTO_PROBE", "kept"}};
    const auto run = test::runProcess({link, "--x", "a b", "", "c"}, "", env, {"XDG_DATA_HOME"});
    EXPECT_EQ(run.status, 7);  // the script's own status
    EXPECT_EQ(run.out, "[" + python + "]\n[" + script + "]\n[--x]\n[a b]\n[]\n[c]\nenv=kept\n");
    EXPECT_EQ(run.err, "");

    const auto bare = test::runProcess({link}, "", env, {"XDG_DATA_HOME"});
    EXPECT_EQ(bare.out, "[" + python + "]\n[" + script + "]\nenv=kept\n");
}

TEST(YeltoLink, FallsBackToTheSystemPython) {
    test::TempDir home;
    const auto plan = AILink::plan(home.path(), {"x"});
    EXPECT_EQ(plan.interpreter, "/usr/bin/python3");
    EXPECT_EQ(plan.argv, (std::vector<std::string>{"/usr/bin/python3", home.path() + "/ai-link/install.py", "x"}));
    // A python that is there but not executable does not count.
    const std::string python = home.write("gpu/venv/bin/python", "");
    ::chmod(python.c_str(), 0644);
    EXPECT_EQ(AILink::plan(home.path(), {}).interpreter, "/usr/bin/python3");
    ::chmod(python.c_str(), 0755);
    EXPECT_EQ(AILink::plan(home.path(), {}).interpreter, python);
}

TEST(YeltoLink, DataFolderFollowsXdgButNotTheDataDirVariable) {
    test::TempDir home;
    home.write("xdg/yelto/ai-link/install.py", "import sys\nprint('ran', sys.argv[1:])\n");
    const auto run = test::runProcess({link, "a b"}, "",
                                      {{"HOME", home.path()}, {"XDG_DATA_HOME", home.file("xdg")},
                                       {"YELTO_DATA_DIR", home.file("other")}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ran ['a b']\n");
}

TEST(YeltoLink, AnInterpreterThatCannotStartFailsWithPerror) {
    test::TempDir home;
    // Executable, but its interpreter line names nothing: execv fails with ENOENT.
    const std::string python = home.write(".local/share/yelto/gpu/venv/bin/python", "#!/no/such/interpreter\n");
    ::chmod(python.c_str(), 0755);
    const auto run = test::runProcess({link, "x"}, "", {{"HOME", home.path()}}, {"XDG_DATA_HOME"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "yelto-link: No such file or directory\n");
}

}  // namespace
}  // namespace yelto
