#include "media/ui_render_check_tool.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "tool_kit/jail.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

// A stand-in for the program: logs its arguments, one call a line, and prints what `reply`
// makes of them (the shell's $8 is the --out path).
std::string fakeBinary(const test::TempDir& dir, const std::string& reply) {
    const std::string path = dir.write("fake-yelto", "#!/bin/sh\necho \"$*\" >> \"" + dir.file("calls.log") + "\"\n" + reply + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The call's folder as the children saw it: the folder of the page they were given.
std::string renderFolder(const std::string& call) {
    const std::size_t start = call.find(' ') + 1;
    return fs::path(call.substr(start, call.find(' ', start) - start)).parent_path().string();
}

TEST(UIRenderCheckTool, FourChildrenInOrderAndTheFindings) {
    test::TempDir dir;
    const std::string binary = fakeBinary(
        dir, "case \"$4\" in 1280) i='[\"overflow 넘침: div 오른쪽 끝 2000px > 화면 폭 1280px\"]';; *) i='[]';; esac\n"
             "printf 'PNG %s' \"$4\" > \"$8\"; echo \"$TMPDIR\" >> \"" + dir.file("tmpdirs") + "\"\n"
             "printf '{\\n  \"image\": \"%s\",\\n  \"issues\": %s,\\n  \"more\": 1\\n}\\n' \"$8\" \"$i\"");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("없음");
    const UIRenderCheckTool tool(backend, binary);
    const std::string out = dir.file("made/below");
    const MCPToolResult result = tool.call({{"html", "<p>x</p>"}, {"path", dir.file("never-read.html")}, {"output_dir", out}});
    const std::vector<std::string> calls = lines(test::readFile(dir.file("calls.log")));
    ASSERT_EQ(calls.size(), 4u);
    // The children draw in the call's own folder, their scratch inside it; it goes with the call.
    const std::string drawn = renderFolder(calls[0]);
    EXPECT_TRUE(fs::path(drawn).filename().string().starts_with("yelto-ui-")) << drawn;
    EXPECT_FALSE(fs::exists(drawn));
    EXPECT_EQ(lines(test::readFile(dir.file("tmpdirs"))), std::vector<std::string>(4, drawn));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "render-html " + drawn + "/page.html --width 1280 --height 900 --out " + drawn + "/base.png --overwrite",
                         "render-html " + drawn + "/page.html --width 375 --height 667 --out " + drawn + "/narrow.png --overwrite",
                         "render-html " + drawn + "/page.html --width 1280 --height 900 --out " + drawn + "/dark.png --dark --overwrite",
                         "render-html " + drawn + "/page.html --width 768 --height 900 --out " + drawn +
                             "/long-text.png --long-text --overwrite",
                     }));
    // Only the pictures are kept in the folder asked for.
    EXPECT_EQ(test::readFile(out + "/base.png"), "PNG 1280");
    EXPECT_EQ(test::readFile(out + "/narrow.png"), "PNG 375");
    EXPECT_TRUE(fs::exists(out + "/dark.png") && fs::exists(out + "/long-text.png"));
    EXPECT_FALSE(fs::exists(out + "/page.html"));
    EXPECT_EQ(result.content, "- [base] overflow: overflow 넘침: div 오른쪽 끝 2000px > 화면 폭 1280px\n"
                              "- [dark] overflow: overflow 넘침: div 오른쪽 끝 2000px > 화면 폭 1280px\n그림: " + out);
    ASSERT_TRUE(result.structured);
    EXPECT_EQ(*result.structured->get("renders"), JSONValue(4));
    EXPECT_EQ(*result.structured->get("ok"), JSONValue(false));
    ASSERT_EQ(backend->seeLog().size(), 4u);
    EXPECT_EQ(backend->seeLog()[1].images, (std::vector<fs::path>{drawn + "/narrow.png"}));

    const MCPToolResult json =
        tool.call({{"html", "<p>x</p>"}, {"output_dir", out}, {"format", "json"}, {"overwrite", true}});
    EXPECT_EQ(parseJSON(json.content), json.structured);
    EXPECT_EQ(json.structured, result.structured);
}

TEST(UIRenderCheckTool, KeptPicturesFollowTheOutputRules) {
    test::TempDir dir;
    const std::string binary = fakeBinary(
        dir, "[ -e \"" + dir.file("fail-narrow") + "\" ] && [ \"$4\" = 375 ] && exit 1\n"
             "printf 'PNG' > \"$8\"; printf '{\"image\": \"%s\", \"issues\": []}\\n' \"$8\"");
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("없음");
    const UIRenderCheckTool tool(backend, binary);
    const std::string page = dir.write("site/index.html", "<p>x</p>");

    // A picture already there stays, and nothing is drawn.
    dir.write("out/dark.png", "mine");
    const YeltoError taken = test::errorOf([&] { tool.call({{"path", page}, {"output_dir", dir.file("out")}}); });
    EXPECT_EQ(taken.message(), dir.file("out/dark.png") + ": File exists");
    EXPECT_EQ(test::readFile(dir.file("out/dark.png")), "mine");
    EXPECT_FALSE(fs::exists(dir.file("out/base.png")));
    EXPECT_FALSE(fs::exists(dir.file("calls.log")));
    tool.call({{"path", page}, {"output_dir", dir.file("out")}, {"overwrite", true}});
    EXPECT_EQ(test::readFile(dir.file("out/dark.png")), "PNG");

    // A relative folder is the page's folder's, never the process's, and may not climb out.
    tool.call({{"path", page}, {"output_dir", "shots"}});
    EXPECT_TRUE(fs::exists(dir.file("site/shots/base.png")));
    EXPECT_EQ(test::errorOf([&] { tool.call({{"path", page}, {"output_dir", "../../../../../var/tmp/x"}}); }).kind(),
              YeltoError::Kind::Usage);
    EXPECT_FALSE(fs::exists("/var/tmp/x/base.png"));

    // A call that fails on the way leaves nothing where it would have kept its pictures.
    dir.write("fail-narrow", "");
    EXPECT_EQ(test::errorOf([&] { tool.call({{"path", page}, {"output_dir", dir.file("later")}}); }).message(),
              "화면을 그리지 못했습니다(narrow).");
    EXPECT_FALSE(fs::exists(dir.file("later")));
}

TEST(UIRenderCheckTool, AChildThatFailsStopsTheRenders) {
    struct Case {
        const char* name;
        const char* reply;
    } cases[] = {
        {"garbage", "echo 'Segmentation fault? no: just words'"},
        {"two documents", "echo '{\"image\":\"a\",\"issues\":[]}{\"image\":\"a\",\"issues\":[]}'"},
        {"a non-zero status", "echo '{\"image\":\"a\",\"issues\":[]}'; exit 3"},
        {"nothing", "true"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const UIRenderCheckTool tool(std::make_shared<test::ScriptedGPUBackend>(), fakeBinary(dir, c.reply));
        EXPECT_EQ(test::errorOf([&] { tool.call({{"html", "x"}, {"output_dir", dir.file("out")}}); }).message(),
                  "화면을 그리지 못했습니다(base).")
            << c.name;
        EXPECT_EQ(lines(test::readFile(dir.file("calls.log"))).size(), 1u) << c.name;
    }
}

TEST(UIRenderCheckTool, ArgumentsAndFolders) {
    test::TempDir dir;
    const UIRenderCheckTool tool(std::make_shared<test::ScriptedGPUBackend>(), "/bin/false");
    EXPECT_EQ(test::errorOf([&] { tool.call({}); }).message(), "path 또는 html이 필요합니다.");
    EXPECT_EQ(test::errorOf([&] { tool.call({{"path", dir.file("none.html")}}); }).message(),
              "파일이 없습니다: " + dir.file("none.html"));
    // Without output_dir each call draws in a new private yelto-ui- folder, which goes with the
    // call whether it failed or found something; the answer then names no folder.
    auto seeing = std::make_shared<test::ScriptedGPUBackend>();
    seeing->replyToSee("없음");
    const UIRenderCheckTool looking(
        seeing,
        fakeBinary(dir, "stat -c '%a %n' \"$(dirname \"$2\")\" \"$2\" >> \"" + dir.file("seen") +
                            "\"\n[ -e \"" + dir.file("fail") + "\" ] && exit 1\n"
                            "case \"$4\" in 1280) i='[\"overflow 넘침: div\"]';; *) i='[]';; esac\n"
                            "printf '{\"image\": \"%s\", \"issues\": %s}\\n' \"$8\" \"$i\""));
    dir.write("fail", "");
    EXPECT_EQ(test::errorOf([&] { looking.call({{"html", "x"}}); }).message(), "화면을 그리지 못했습니다(base).");
    fs::remove(dir.file("fail"));
    const MCPToolResult found = looking.call({{"html", "x"}});
    EXPECT_EQ(found.content, "- [base] overflow: overflow 넘침: div\n- [dark] overflow: overflow 넘침: div");
    std::set<std::string> folders;
    for (const std::string& line : lines(test::readFile(dir.file("seen")))) {
        if (line.ends_with("/page.html")) continue;
        ASSERT_TRUE(line.starts_with("700 ")) << line;
        const fs::path folder = line.substr(4);
        const std::string name = folder.filename().string();
        EXPECT_TRUE(name.starts_with("yelto-ui-")) << name;
        EXPECT_EQ(name.size(), 15u);
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 9), std::string::npos) << name;
        folders.insert(folder.string());
    }
    EXPECT_EQ(folders.size(), 2u) << "one folder a call";
    for (const std::string& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder << " was left behind";
}

TEST(UIRenderCheckTool, RendersARealPage) {
    if (!Process::available("chromium")) GTEST_SKIP() << "chromium is not installed";
    if (!Jail::usable()) GTEST_SKIP() << "bubblewrap cannot make a jail here";
    test::TempDir dir;
    auto backend = std::make_shared<test::ScriptedGPUBackend>();
    backend->replyToSee("없음");
    const UIRenderCheckTool tool(backend, YELTO_BINARY);
    const MCPToolResult broken =
        tool.call({{"html", "<div style='width:2000px'>x</div>"}, {"output_dir", dir.file("broken")}});
    EXPECT_TRUE(broken.content.starts_with("- [base] overflow: overflow 넘침: div 오른쪽 끝 2008px > 화면 폭 1280px\n- [narrow] overflow: "))
        << broken.content;
    EXPECT_TRUE(broken.content.ends_with("\n그림: " + dir.file("broken"))) << broken.content;
    for (const char* name : {"base", "narrow", "dark", "long-text"})
        EXPECT_TRUE(fs::file_size(dir.file("broken/") + name + ".png") > 0) << name;

    const MCPToolResult clean = tool.call({{"html", "<p>안녕하세요</p>"}, {"output_dir", dir.file("clean")}});
    EXPECT_EQ(clean.content, "깨진 곳을 찾지 못했습니다(4개 조건).");
}

}  // namespace
}  // namespace yelto
