#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "companion/usage_snapshot.h"
#include "support/desktop_session.h"
#include "support/test_support.h"

namespace yelto {
namespace {

const std::string widget = std::string(YELTO_HELPERS_DIR) + "/yelto-widget";

TEST(WidgetWindow, ShowsTheRingsLabelOverAtSpiAndOpensThePopoverURL) {
    test::DesktopSession desktop;
    if (!desktop.ready()) GTEST_SKIP() << desktop.problem();
    test::TempDir dir;
    // A URI handler for yelto: that records what it is given.
    const std::string handler = dir.write("bin/record-uri", "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + dir.file("opened") + "\n");
    ::chmod(handler.c_str(), 0755);
    dir.write("xdg/applications/yelto-popover.desktop",
              "[Desktop Entry]\nType=Application\nName=Popover\nExec=" + handler +
                  " %u\nMimeType=x-scheme-handler/yelto;\nNoDisplay=true\n");
    dir.write("xdg/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/yelto=yelto-popover.desktop\n");
    const std::map<std::string, std::string> env = {
        {"YELTO_DATA_DIR", dir.file("data")}, {"XDG_RUNTIME_DIR", dir.file("run")},
        {"XDG_DATA_HOME", dir.file("xdg")},   {"XDG_CONFIG_HOME", dir.file("xdg")},
        {"XDG_DATA_DIRS", dir.file("xdg")},   {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}};
    // Real figures: without them the window shows the empty state (see usage_views_test).
    dir.write("run/yelto/usage.json", UsageSnapshots::encode({0.62, 0.18, 0.41, 12.4, true, 1, std::nullopt}));
    test::ChildProcess shown({widget, "show", "--family", "medium"}, env);

    const auto read = test::runProcess(
        {"/usr/bin/python3", std::string(YELTO_SOURCE_DIR) + "/tests/companion/atspi_widget.py", "Yelto Usage", "--click"},
        "", env);
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    EXPECT_EQ(read.out, "frame:Yelto Usage\narea:Neural Engine 62%, AI Accelerator 18%, GPU 41%\n");
    bool opened = false;
    for (int i = 0; i < 400 && !opened; ++i) {
        opened = std::filesystem::exists(dir.file("opened"));
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(opened) << "the click reached no URI handler";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(test::readFile(dir.file("opened")), "yelto://popover\n");
}

}  // namespace
}  // namespace yelto
