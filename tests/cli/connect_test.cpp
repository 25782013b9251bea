#include "cli/connect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../core/scoped_env.h"
#include "core/error.h"
#include "core/json.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

const std::string kBinary = "/opt/yelto/bin/yelto";

std::string codexTable(const std::string& commandLine = "command = \"/opt/yelto/bin/yelto\"") {
    return "[mcp_servers.yelto]\n" + commandLine +
           "\n"
           "args = [\"mcp\"]\n"
           "# Yelto 도구는 화면·파일을 읽기만 한다. codex exec도 묻지 않고 부를 수 있게 허용한다.\n"
           "default_tools_approval_mode = \"approve\"\n"
           "startup_timeout_sec = 30\n"
           "tool_timeout_sec = 180\n";
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const YeltoError& error) {
        return error.message();
    }
    return "";
}

// --- Codex TOML ---

struct TOMLCase {
    const char* name;
    std::string existing;
    std::string expected;
};

TEST(ConnectCodexTOML, MergeCases) {
    const std::string table = codexTable();
    const std::vector<TOMLCase> cases = {
        {"missing file", "", table},
        {"only white space", " \n\t\n", table},
        {"appended after one blank line", "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4\"\n",
         "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4\"\n\n" + table},
        {"no second blank when the file ends with one", "model = \"o3\"\n\n", "model = \"o3\"\n\n" + table},
        {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n" + table},
        {"table and sub-table replaced in place, blank before the next table kept",
         "# my settings\nmodel = \"o3\"\n\n[mcp_servers.yelto]\ncommand = \"/old/yelto\"\nargs = [\"mcp\"]\n"
         "[mcp_servers.yelto.env]\nKEY = \"v\"\n\n[mcp_servers.other]\ncommand = \"other\"\n",
         "# my settings\nmodel = \"o3\"\n\n" + table + "\n[mcp_servers.other]\ncommand = \"other\"\n"},
        {"a second copy is removed, the table written once",
         "[mcp_servers.yelto]\ncommand = \"a\"\n\n[x]\ny = 1\n\n[mcp_servers.yelto]\ncommand = \"b\"\n",
         table + "\n[x]\ny = 1\n\n"},
        {"double-quoted key", "[mcp_servers.\"yelto\"]\ncommand = \"/old\"\n", table},
        {"single-quoted key and spaces", "[ 'mcp_servers' . 'yelto' ]\ncommand = \"/old\"\n", table},
        {"spaces around the dot", "[ mcp_servers . yelto ]  # old\ncommand = \"/old\"\n", table},
        {"escaped key", "[mcp_servers.\"yel\\u0074o\"]\ncommand = \"/old\"\n", table},
        {"quoted sub-table", "[mcp_servers.yelto]\na = 1\n[mcp_servers.yelto.\"env\"]\nb = 2\n", table},
        {"other servers with similar names are kept",
         "[mcp_servers.yelto2]\na = 1\n[mcp_servers.\"yelto.x\"]\nb = 2\n",
         "[mcp_servers.yelto2]\na = 1\n[mcp_servers.\"yelto.x\"]\nb = 2\n\n" + table},
        {"lines outside the table kept byte for byte", "  key = 1   \r\n# note\t\n[a]\r\nb = 2\n",
         "  key = 1   \r\n# note\t\n[a]\r\nb = 2\n\n" + table},
        {"a comment heading the next table is kept",
         "[mcp_servers.yelto]\ncommand = \"/old\"\n\n# the other server\n[mcp_servers.other]\nc = 1\n",
         table + "\n# the other server\n[mcp_servers.other]\nc = 1\n"},
        {"comments between the old table's keys go with it",
         "[mcp_servers.yelto]\n# old note\ncommand = \"/old\"\n# about args\nargs = []\n", table},
    };
    for (const TOMLCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string merged = Connect::mergeCodexTOML(c.existing, kBinary);
        EXPECT_EQ(merged, c.expected);
        // Merging again changes nothing.
        EXPECT_EQ(Connect::mergeCodexTOML(merged, kBinary), merged);
    }
}

TEST(ConnectCodexTOML, ProgramPathIsAFullBasicString) {
    const struct {
        std::string path;
        std::string written;
    } cases[] = {
        {"/a b/yelto", "\"/a b/yelto\""},
        {"/we\\ird\"dir/yelto", "\"/we\\\\ird\\\"dir/yelto\""},
        {"/a\nb\tc\rd\x7f\x01/yelto", "\"/a\\nb\\tc\\rd\\u007F\\u0001/yelto\""},
        {"/한글/yelto", "\"/한글/yelto\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Connect::tomlBasicString(c.path), c.written);
        EXPECT_EQ(Connect::mergeCodexTOML("", c.path), codexTable("command = " + c.written));
    }
}

TEST(ConnectCodexTOML, HeaderKeys) {
    using Key = std::optional<std::vector<std::string>>;
    const struct {
        std::string line;
        Key key;
    } cases[] = {
        {"[mcp_servers.yelto]", Key({"mcp_servers", "yelto"})},
        {"  [[mcp_servers.yelto]]  ", Key({"mcp_servers", "yelto"})},
        {"[ a . \"b.c\" . 'd\\e' ] # x", Key({"a", "b.c", "d\\e"})},
        {"[\"\\\"q\\\"\"]", Key({"\"q\""})},
        {"[mcp_servers.yelto", std::nullopt},
        {"[[mcp_servers.yelto]", std::nullopt},
        {"[a b]", std::nullopt},
        {"[a.]", std::nullopt},
        {"[1, 2],", std::nullopt},
        {"[\"a\\q\"]", std::nullopt},
        {"[a] b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Connect::tomlHeaderKey(c.line), c.key) << c.line;
}

// --- Gemini JSON ---

TEST(ConnectGeminiJSON, StartsFromAnEmptyObject) {
    const JSONValue expected = JSONValue::object(
        {{"mcpServers", JSONValue::object({{"yelto", JSONValue::object({{"args", JSONValue::array({"mcp"})},
                                                                        {"command", kBinary}})}})}});
    for (const std::optional<std::string>& existing :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(" \r\n\t")}) {
        const std::string merged = Connect::mergeJSON(existing, kBinary);
        EXPECT_EQ(parseJSON(merged), expected) << merged;
        EXPECT_TRUE(merged.ends_with("}\n"));
        EXPECT_NE(merged.find("\n  \"mcpServers\": {\n"), std::string::npos) << "pretty, one member per line";
        EXPECT_NE(merged.find("\"/opt/yelto/bin/yelto\""), std::string::npos) << "slashes unescaped";
    }
}

TEST(ConnectGeminiJSON, KeepsEveryOtherMemberAndReplacesYeltoWhole) {
    const std::string existing =
        R"({"theme": "dark", "mcpServers": {"other": {"command": "x", "env": {"A": 1}},
        "yelto": {"command": "/old", "args": ["mcp", "--no-warmup"], "cwd": "/tmp"}}, "z": [1, 2.5, null]})";
    const auto merged = parseJSON(Connect::mergeJSON(existing, kBinary));
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, *parseJSON(R"({"theme": "dark", "z": [1, 2.5, null], "mcpServers": {
        "other": {"command": "x", "env": {"A": 1}},
        "yelto": {"command": "/opt/yelto/bin/yelto", "args": ["mcp"]}}})"));
}

TEST(ConnectGeminiJSON, Failures) {
    const struct {
        std::string existing;
        std::string message;
    } cases[] = {
        {"[1, 2]", "기존 JSON 설정의 최상위 값이 JSON 객체가 아닙니다."},
        {R"({"mcpServers": []})", "기존 JSON 설정의 mcpServers 항목이 JSON 객체가 아닙니다."},
        {"{\"a\": 1,}", "기존 JSON 설정을 해석하지 못했습니다: "},
        {"// comment\n{}", "기존 JSON 설정을 해석하지 못했습니다: "},
        {"\"just text\"", "기존 JSON 설정을 해석하지 못했습니다: "},
    };
    for (const auto& c : cases) {
        const std::string message = failureOf([&] { Connect::mergeJSON(c.existing, kBinary); });
        EXPECT_TRUE(message.starts_with(c.message)) << c.existing << " -> " << message;
    }
}

TEST(ConnectGeminiJSON, SnippetNamesTheProgram) {
    EXPECT_EQ(parseJSON(Connect::mcpJSONSnippet(kBinary)),
              parseJSON(Connect::mergeJSON(std::nullopt, kBinary)));
    EXPECT_FALSE(Connect::mcpJSONSnippet(kBinary).ends_with("\n"));
}

// --- Claude command ---

TEST(ConnectClaude, CommandQuotesPathsAShellWouldSplitOrRun) {
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/usr/local/bin/yelto", "/usr/local/bin/yelto"},
        {"/opt/a@b%c+d=e:f,g_h-i.j/yelto", "/opt/a@b%c+d=e:f,g_h-i.j/yelto"},
        {"/Apps/My Tools/yelto", "'/Apps/My Tools/yelto'"},
        {"/it's/yelto", "'/it'\\''s/yelto'"},
        {"/a\"b/yelto", "'/a\"b/yelto'"},
        {"/x/$(touch pwned)/yelto", "'/x/$(touch pwned)/yelto'"},
        {"/x/`id`;rm -rf ~/yelto", "'/x/`id`;rm -rf ~/yelto'"},
        {"/x\ny/yelto", "'/x\ny/yelto'"},
        {"/x/*?[a]/yelto", "'/x/*?[a]/yelto'"},
        {"/dé/yelto", "'/dé/yelto'"},
        {"", "''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Connect::claudeCommand(c.path), "claude mcp add --scope user yelto -- " + c.shown + " mcp");
        // The shell reads the quoted word back as exactly the path, running nothing.
        const auto echoed =
            test::runProcess({"/bin/sh", "-c", "printf '%s|' " + Connect::shellQuoted(c.path)});
        EXPECT_EQ(echoed.status, 0);
        EXPECT_EQ(echoed.out, c.path + "|") << c.shown;
    }
}

// --- apply on a home folder ---

class ConnectApply : public ::testing::Test {
protected:
    void SetUp() override { env_.unset("CODEX_HOME"); }

    std::string codexFile() const { return home_.file(".codex/config.toml"); }
    std::string geminiFile() const { return home_.file(".gemini/settings.json"); }
    fs::path apply(AIClient client, bool dryRun = false) const {
        return Connect::apply(client, kBinary, home_.path(), dryRun);
    }

    TempDir home_;
    test::ScopedEnv env_;
};

TEST_F(ConnectApply, FreshFilesWithoutBackup) {
    EXPECT_EQ(apply(AIClient::gemini), fs::path(geminiFile()));
    EXPECT_EQ(readFile(geminiFile()), Connect::mergeJSON(std::nullopt, kBinary));
    EXPECT_EQ(apply(AIClient::codex), fs::path(codexFile()));
    EXPECT_EQ(readFile(codexFile()), codexTable());
    EXPECT_FALSE(fs::exists(geminiFile() + ".yelto-backup"));
    EXPECT_FALSE(fs::exists(codexFile() + ".yelto-backup"));
    EXPECT_EQ(modeOf(codexFile()), 0600u);
}

TEST_F(ConnectApply, BackupHoldsTheOldFileAndBothKeepItsMode) {
    const std::string old = "model = \"o3\"\n";
    home_.write(".codex/config.toml", old);
    home_.write(".codex/config.toml.yelto-backup", "older backup");
    ::chmod(codexFile().c_str(), 0640);

    apply(AIClient::codex);
    EXPECT_EQ(readFile(codexFile()), old + "\n" + codexTable());
    EXPECT_EQ(readFile(codexFile() + ".yelto-backup"), old);
    EXPECT_EQ(modeOf(codexFile()), 0640u);
    EXPECT_EQ(modeOf(codexFile() + ".yelto-backup"), 0640u);

    ::chmod(codexFile().c_str(), 0600);
    apply(AIClient::codex);
    EXPECT_EQ(modeOf(codexFile()), 0600u);
    EXPECT_EQ(modeOf(codexFile() + ".yelto-backup"), 0600u);
    EXPECT_EQ(readFile(codexFile() + ".yelto-backup"), old + "\n" + codexTable());
}

TEST_F(ConnectApply, SymlinkedConfigIsWrittenThroughToItsTarget) {
    const TempDir dotfiles;
    const std::string target = dotfiles.write("gemini.json", R"({"theme": "dark"})");
    ::chmod(target.c_str(), 0600);
    fs::create_directories(home_.file(".gemini"));
    fs::create_symlink(target, geminiFile());

    apply(AIClient::gemini);
    EXPECT_TRUE(fs::is_symlink(geminiFile()));
    EXPECT_EQ(*parseJSON(readFile(target))->get("theme")->stringValue(), "dark");
    EXPECT_NE(parseJSON(readFile(target))->get("mcpServers"), nullptr);
    EXPECT_EQ(modeOf(target), 0600u);
    // The backup is a plain copy beside the link.
    EXPECT_FALSE(fs::is_symlink(geminiFile() + ".yelto-backup"));
    EXPECT_EQ(readFile(geminiFile() + ".yelto-backup"), R"({"theme": "dark"})");
}

TEST_F(ConnectApply, ALinkAtTheBackupPathIsReplacedNotFollowed) {
    const TempDir elsewhere;
    const std::string precious = elsewhere.write("precious", "keep me");
    home_.write(".codex/config.toml", "a = 1\n");
    fs::create_symlink(precious, codexFile() + ".yelto-backup");

    apply(AIClient::codex);
    EXPECT_EQ(readFile(precious), "keep me");
    EXPECT_FALSE(fs::is_symlink(codexFile() + ".yelto-backup"));
    EXPECT_EQ(readFile(codexFile() + ".yelto-backup"), "a = 1\n");
}

TEST_F(ConnectApply, DryRunWritesNothingButStillReadsTheFile) {
    EXPECT_EQ(apply(AIClient::codex, true), fs::path(codexFile()));
    EXPECT_FALSE(fs::exists(home_.file(".codex")));

    home_.write(".gemini/settings.json", R"({"a": 1})");
    apply(AIClient::gemini, true);
    EXPECT_EQ(readFile(geminiFile()), R"({"a": 1})");
    EXPECT_FALSE(fs::exists(geminiFile() + ".yelto-backup"));

    home_.write(".gemini/settings.json", "[]");
    EXPECT_EQ(failureOf([&] { apply(AIClient::gemini, true); }),
              "기존 JSON 설정의 최상위 값이 JSON 객체가 아닙니다.");
}

TEST_F(ConnectApply, UnusableFilesAreLeftAlone) {
    home_.write(".gemini/settings.json", "{broken");
    EXPECT_FALSE(failureOf([&] { apply(AIClient::gemini); }).empty());
    EXPECT_EQ(readFile(geminiFile()), "{broken");
    EXPECT_FALSE(fs::exists(geminiFile() + ".yelto-backup"));

    home_.write(".codex/config.toml", "a = \"\xff\"\n");
    EXPECT_FALSE(failureOf([&] { apply(AIClient::codex); }).empty());
    EXPECT_EQ(readFile(codexFile()), "a = \"\xff\"\n");
    EXPECT_FALSE(fs::exists(codexFile() + ".yelto-backup"));
}

TEST_F(ConnectApply, CodexHomeAndClaude) {
    const TempDir codexHome;
    env_.set("CODEX_HOME", codexHome.path());
    EXPECT_EQ(apply(AIClient::codex), fs::path(codexHome.file("config.toml")));
    EXPECT_EQ(readFile(codexHome.file("config.toml")), codexTable());
    EXPECT_FALSE(fs::exists(codexFile()));

    try {
        apply(AIClient::claude);
        FAIL() << "claude has no file to edit";
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        EXPECT_EQ(error.message(), "Claude Code는 `claude mcp add` 명령으로 연결합니다.");
    }
}

TEST(AIClientNames, ExactWordsOnly) {
    EXPECT_EQ(aiClientFromRawValue("codex"), AIClient::codex);
    EXPECT_EQ(aiClientFromRawValue("gemini"), AIClient::gemini);
    EXPECT_EQ(aiClientFromRawValue("claude"), AIClient::claude);
    EXPECT_EQ(aiClientFromRawValue("Codex"), std::nullopt);
    EXPECT_EQ(aiClientFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace yelto
