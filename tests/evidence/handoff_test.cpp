#include "evidence/handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "evidence/handoff_tools.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/text_features.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Clock = std::chrono::system_clock;

Clock::time_point at(std::int64_t unixSeconds) {
    return Clock::time_point(std::chrono::seconds(unixSeconds));
}

Handoff::Note note(std::int64_t unixSeconds, std::optional<std::string> ai = std::nullopt) {
    Handoff::Note n;
    n.at = at(unixSeconds);
    n.ai = std::move(ai);
    return n;
}

int mode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

TEST(HandoffKey, EquivalentPathsShareAKey) {
    EXPECT_EQ(TextFeatures::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(TextFeatures::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Handoff::key("/"), "af63a24c860189fe");  // FNV-1a 64 of "/"
    const std::string home = homeDirectory().string();
    const std::string plain = Handoff::key(home + "/proj-x");
    for (const std::string same : {"~/proj-x", "~/proj-x/", "~/./proj-x", "~/a/../proj-x//"})
        EXPECT_EQ(Handoff::key(same), plain) << same;
    EXPECT_EQ(Handoff::key("rel/dir"), Handoff::key((fs::current_path() / "rel/dir/").string()));
    EXPECT_NE(Handoff::key("~/proj-y"), plain);
    EXPECT_EQ(Handoff::key("/x/y").find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(HandoffDedupe, NearDuplicatesKeepTheFirst) {
    const struct {
        Strings lines, kept;
    } cases[] = {
        {{"  Use pnpm  ", "use pnpm", "", "  Use pnpm  "}, {"Use pnpm"}},
        {{"a", "b", "a"}, {"a", "b"}},
        {{"alpha beta gamma delta", "alpha beta gamma delta epsilon"}, {"alpha beta gamma delta"}},  // 4 of 5
        {{"alpha beta gamma", "alpha beta gamma delta"},
         {"alpha beta gamma", "alpha beta gamma delta"}},  // 3 of 4
        {{"\n\t", " "}, {}},
        {{"!!", "??", "!!"}, {"!!", "??"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Handoff::dedupe(c.lines), c.kept);
}

TEST(HandoffChunks, CutAtLineFeeds) {
    const struct {
        std::string text;
        std::int64_t size;
        Strings pieces;
    } cases[] = {
        {"ab\ncd\nef", 5, {"ab\ncd\n", "ef\n"}},
        {"abcdefgh\nxy", 3, {"abcdefgh\n", "xy\n"}},
        {"a\r\nb\r\nc", 4, {"a\r\nb\r\n", "c\n"}},  // CR LF counts as one character; the CR stays
        {"가나\n\n다라", 6, {"가나\n\n다라\n"}},
        {"  \n\n", 100, {}},
        {"", 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Handoff::chunks(c.text, c.size), c.pieces) << c.text;
}

TEST(HandoffExtract, LastThirtyPiecesOneRequestEach) {
    std::string transcript;
    for (int i = 0; i < 31; ++i)
        transcript += "piece" + std::to_string(i) + ":" + (i == 5 ? "src/app.ts npm test " : "") +
                      std::string(5970, 'x') + "\n";
    test::ScriptedGPUBackend backend;
    backend.replyWhenUserSays(
        "piece1:",
        {R"({"decisions":["pnpm을 쓴다"],"changedFiles":["src/app.ts","src/other.ts"],"openTasks":[7,"배포"],"gotchas":"x","commands":["npm test","make all"],"extra":["?"]})"});
    backend.replyWhenUserSays("piece2:", {R"({"decisions":["pnpm을 쓴다."],"changedFiles":["piece2:"]})"});
    backend.failWhenUserSays("piece3:", YeltoError::failed("down"));
    backend.reply({"말뿐인 답"});
    const Handoff::Note n = Handoff::extract(transcript, "codex", backend);
    const auto log = backend.generateLog();
    ASSERT_EQ(log.size(), 30u);
    EXPECT_EQ(log[0].content("user").rfind("piece1:", 0), 0u);  // piece 0 is never sent
    EXPECT_EQ(log[29].content("user").rfind("piece30:", 0), 0u);
    for (const auto& r : log) {
        EXPECT_EQ(r.options.model, "big");
        EXPECT_EQ(r.options.maxTokens, 700);
        EXPECT_EQ(r.options.temperature, 0);
        EXPECT_EQ(r.options.n, 1);
        EXPECT_FALSE(r.options.speculative);
        EXPECT_TRUE(r.content("system").ends_with(
            R"({"decisions":[],"changedFiles":[],"openTasks":[],"gotchas":[],"commands":[]})"));
    }
    EXPECT_EQ(n.ai, "codex");
    EXPECT_EQ(n.decisions, Strings{"pnpm을 쓴다"});
    EXPECT_EQ(n.changedFiles, (Strings{"src/app.ts", "piece2:"}));
    EXPECT_EQ(n.openTasks, Strings{"배포"});
    EXPECT_TRUE(n.gotchas.empty());
    EXPECT_EQ(n.commands, Strings{"npm test"});
}

class HandoffStore : public ::testing::Test {
protected:
    test::TempDir data;
    const std::string project = "~/proj-x";
    fs::path file() const { return Handoff::noteFile(project, data.path()); }
};

TEST_F(HandoffStore, FirstSaveMakesAPrivateFileThe21stDropsTheOldest) {
    Handoff::Note first = note(1740821400, "codex");
    first.decisions = {"a/b 경로"};
    Handoff::save(first, project, data.path());
    EXPECT_EQ(mode(data.file("handoff")), 0700);
    EXPECT_EQ(mode(file()), 0600);
    const std::string text = test::readFile(file());
    EXPECT_NE(text.find("\"at\": \"2025-03-01T09:30:00Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"changedFiles\": []"), std::string::npos) << text;
    EXPECT_NE(text.find("a\\/b"), std::string::npos) << text;
    EXPECT_EQ(Handoff::load("~/proj-x/", data.path()), std::vector<Handoff::Note>{first});

    for (int i = 2; i <= 21; ++i) Handoff::save(note(1740821400 + i), project, data.path());
    const auto notes = Handoff::load(project, data.path());
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes.front().at, at(1740821402));
    EXPECT_EQ(notes.back().at, at(1740821421));
    EXPECT_FALSE(notes.back().ai);
    EXPECT_EQ(test::readFile(file()).find("\"ai\""), std::string::npos);
}

// A file that cannot be decoded is kept aside; one that cannot be read stops the save.
TEST_F(HandoffStore, UndecodableFileIsMovedAsideUnreadableFailsTheSave) {
    createPrivateDirectories(file().parent_path());
    for (
        const std::string broken :
        {"not json",
         R"([{"at":"yesterday","decisions":[],"changedFiles":[],"openTasks":[],"gotchas":[],"commands":[]}])",
         R"([{"at":"2025-03-01T09:30:00Z","decisions":[1],"changedFiles":[],"openTasks":[],"gotchas":[],"commands":[]}])",
         // Past what the clock holds (nanoseconds end in 2262).
         R"([{"at":"4050-03-01T09:30:00Z","decisions":[],"changedFiles":[],"openTasks":[],"gotchas":[],"commands":[]}])"}) {
        writeFileAtomically(file(), broken);
        EXPECT_TRUE(Handoff::load(project, data.path()).empty());
        Handoff::save(note(1740821400), project, data.path());
        EXPECT_EQ(Handoff::load(project, data.path()).size(), 1u);
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().find(".bad-") != std::string::npos &&
                test::readFile(entry.path().string()) == broken) {
                kept = true;
                fs::remove(entry.path());
            }
        EXPECT_TRUE(kept) << broken;
    }

    fs::remove(file());
    fs::create_directory(file());  // present but not readable as a file
    const YeltoError error = test::errorOf([&] { Handoff::save(note(1), project, data.path()); });
    EXPECT_NE(error.message().find(file().string()), std::string::npos) << error.message();
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_TRUE(fs::is_empty(file()));
}

// Saves of two processes at once: each re-reads inside the lock, so no note is lost.
TEST_F(HandoffStore, TwoProcessesSavingAtOnceLoseNothing) {
    constexpr int kEach = 9;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                for (int i = 0; i < kEach; ++i)
                    Handoff::save(note(1740821400 + i, "p" + std::to_string(p) + "-" + std::to_string(i)),
                                  project, data.path());
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> names;
    for (const auto& n : Handoff::load(project, data.path())) names.insert(n.ai.value_or(""));
    EXPECT_EQ(names.size(), 2u * kEach);
}

TEST_F(HandoffStore, SheetSectionsAndBudget) {
    EXPECT_EQ(Handoff::sheet(project, data.path(), -1), "인수인계 기록 없음");
    Handoff::Note one = note(1740821400, "claude");
    one.openTasks = {"옛 할 일"};
    one.gotchas = {"rm -rf 금지"};
    one.decisions = {"Use pnpm"};
    one.changedFiles = {"src/app.ts"};
    Handoff::Note two = note(1740825000);
    two.decisions = {"use  PNPM", "API는 v2"};
    two.changedFiles = {"src/board.ts", "./src/app.ts"};
    two.commands = {"npm test"};
    Handoff::save(one, project, data.path());
    Handoff::save(two, project, data.path());
    const std::string sheet = Handoff::sheet(project, data.path(), 3000);
    EXPECT_EQ(sheet,
              "# 인수인계 (2회 기록, 최신 2025-03-01T10:30:00Z)\n"
              "\n## 주의\n- rm -rf 금지\n"
              "\n## 결정\n- Use pnpm\n- API는 v2\n"
              "\n## 바뀐 파일\n- src/app.ts\n- src/board.ts\n"
              "\n## 명령\n- npm test\n");
    EXPECT_EQ(Handoff::sheet(project, data.path(), 0), "\n…(예산 초과로 자름)");
    EXPECT_EQ(Handoff::sheet(project, data.path(), 5), "# 인수인\n…(예산 초과로 자름)");
}

std::shared_ptr<const GPUBackend> borrowed(const GPUBackend& backend) {
    return std::shared_ptr<const GPUBackend>(&backend, [](const GPUBackend*) {});
}

TEST_F(HandoffStore, SaveAndGetTools) {
    test::ScriptedGPUBackend backend;
    backend.reply(
        {R"({"decisions":["pnpm을 쓴다"],"changedFiles":["src/app.ts","src/missing.ts"],"openTasks":["배포 스크립트 정리"],"gotchas":[],"commands":["npm test","npm run lint"]})"});
    const HandoffSaveTool save(borrowed(backend), data.path());
    const HandoffGetTool get(data.path());
    const std::string secret = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string transcript =
        "src/app.ts를 고쳤다.\nexport GITHUB_TOKEN=" + secret + "\nnpm test 통과\n";
    const MCPToolResult saved =
        save.call({{"project", project}, {"transcript", transcript}, {"ai", "codex"}});
    EXPECT_EQ(saved.content, "저장: 결정 1 · 파일 1 · 남은 일 1 · 주의 0 · 명령 1");
    ASSERT_TRUE(saved.structured);
    EXPECT_TRUE(saved.structured->get("at")->isNumber());
    EXPECT_EQ(*saved.structured->get("changed_files"), JSONValue::array({"src/app.ts"}));
    EXPECT_EQ(*saved.structured->get("ai"), JSONValue("codex"));
    ASSERT_EQ(backend.generateLog().size(), 1u);
    EXPECT_EQ(backend.generateLog()[0].content("user").find(secret), std::string::npos);
    EXPECT_EQ(test::readFile(file().string()).find(secret), std::string::npos);

    const MCPToolResult sheet = get.call({{"project", "~/proj-x/"}});
    EXPECT_FALSE(sheet.structured);
    EXPECT_TRUE(sheet.content.starts_with("# 인수인계 (1회 기록, 최신 ")) << sheet.content;
    EXPECT_NE(
        sheet.content.find(
            "Z, codex)\n\n## 남은 일\n- 배포 스크립트 정리\n\n## 결정\n- pnpm을 쓴다\n\n## 바뀐 파일\n- "
            "src/app.ts\n\n## 명령\n- npm test\n"),
        std::string::npos)
        << sheet.content;

    const MCPToolResult json = save.call({{"project", project}, {"transcript", " \n "}, {"format", "json"}});
    EXPECT_EQ(backend.generateLog().size(), 1u);  // a blank record sends nothing
    EXPECT_NE(json.content.find("\"open_tasks\": []"), std::string::npos) << json.content;
    EXPECT_EQ(json.structured->get("ai"), nullptr);
}

TEST_F(HandoffStore, TranscriptFileAndArgumentErrors) {
    test::ScriptedGPUBackend backend;
    backend.failWhenUserSays("", YeltoError::failed("down"));
    const HandoffSaveTool save(borrowed(backend), data.path());
    const std::string record = data.write("work/record.txt", "first line\r\nsecond\r\n");
    EXPECT_EQ(save.call({{"project", project}, {"transcript", ""}, {"path", record}}).content,
              "저장: 결정 0 · 파일 0 · 남은 일 0 · 주의 0 · 명령 0");
    ASSERT_EQ(backend.generateLog().size(), 1u);
    EXPECT_EQ(backend.generateLog()[0].content("user"), "first line\r\nsecond\r\n\n");

    const std::string latin1 = data.write("work/latin1.txt", "caf\xe9\n");
    const std::string empty = data.write("work/empty.txt", "");
    const struct {
        JSONValue::Object arguments;
        std::string message;
    } cases[] = {
        {{{"transcript", "x"}}, "project가 필요합니다."},
        {{{"project", project}}, "transcript나 path가 필요합니다."},
        {{{"project", project}, {"path", empty}}, "transcript나 path가 필요합니다."},
        {{{"project", project}, {"path", latin1}}, "UTF-8 글이 아닌 파일입니다: " + latin1},
        {{{"project", project}, {"path", data.file("work/none.txt")}},
         "파일이 없습니다: " + data.file("work/none.txt")},
        {{{"project", project}, {"path", "/dev/zero"}}, "파일을 읽을 수 없습니다: /dev/zero"},
        {{{"project", project}, {"transcript", 5}}, "transcript는 문자열이어야 합니다."},
    };
    for (const auto& c : cases) EXPECT_EQ(test::callError(save, c.arguments).message(), c.message);
    EXPECT_EQ(Handoff::load(project, data.path()).size(), 1u);

    const HandoffGetTool get(data.path());
    EXPECT_EQ(test::callError(get, {}).message(), "project가 필요합니다.");
    EXPECT_EQ(test::callError(get, {{"project", "p"}, {"budget", 1.5}}).message(),
              "budget은 정수여야 합니다.");
    EXPECT_EQ(get.call({{"project", "~/elsewhere"}, {"budget", 0}}).content, "인수인계 기록 없음");
}

}  // namespace
}  // namespace yelto
