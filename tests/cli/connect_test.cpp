#include "cli/connect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <toml.hpp>
#include <vector>

#include "../core/scoped_env.h"
#include "core/error.h"
#include "core/json.h"
#include "l10n/l10n.h"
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
        {"a later sub-table is removed without writing the table twice",
         "[mcp_servers.yelto]\ncommand = \"a\"\n\n[x]\ny = 1\n\n[mcp_servers.yelto.env]\nA = \"b\"\n",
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

// --- Codex TOML checked by the parser ---

std::optional<toml::value> parsedTOML(const std::string& text) {
    try {
        std::istringstream in(text);
        return toml::parse<toml::discard_comments>(in, "config.toml");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The document without [mcp_servers] "yelto", and without [mcp_servers] once that is empty.
toml::value othersOf(toml::value document) {
    auto& root = document.as_table();
    if (auto servers = root.find("mcp_servers"); servers != root.end() && servers->second.is_table()) {
        servers->second.as_table().erase("yelto");
        if (servers->second.as_table().empty()) root.erase(servers);
    }
    return document;
}

// The merged text parses, holds one yelto entry with the program's values, and every other
// key of the original is there with its value.
void expectOnlyTheEntryChanged(const std::string& original, const std::string& merged, const std::string& binary,
                               const std::optional<std::string>& approval = std::nullopt) {
    const auto before = parsedTOML(original);
    const auto after = parsedTOML(merged);
    ASSERT_TRUE(before) << original;
    ASSERT_TRUE(after) << merged;
    const toml::value& entry = toml::find(*after, "mcp_servers", "yelto");
    EXPECT_EQ(toml::find<std::string>(entry, "command"), binary);
    EXPECT_EQ(toml::find<std::vector<std::string>>(entry, "args"), std::vector<std::string>{"mcp"});
    // Approving every tool call is the user's choice alone: the key stays only as the user wrote it.
    if (approval) {
        EXPECT_EQ(toml::find<std::string>(entry, "default_tools_approval_mode"), *approval);
    } else {
        EXPECT_FALSE(entry.as_table().contains("default_tools_approval_mode")) << merged;
    }
    EXPECT_EQ(toml::find<int>(entry, "startup_timeout_sec"), 30);
    EXPECT_EQ(toml::find<int>(entry, "tool_timeout_sec"), 180);
    EXPECT_EQ(entry.as_table().size(), approval ? 5u : 4u) << "nothing of the old entry is left";
    EXPECT_EQ(othersOf(*after), othersOf(*before)) << merged;
}

// The comment earlier versions wrote above their own approval key.
const std::string kOwnComment =
    "# Yelto 도구는 화면·파일을 읽기만 한다. codex exec도 묻지 않고 부를 수 있게 허용한다.";
const std::string kInlineEntry =
    "{ command = \"/opt/yelto/bin/yelto\", args = [\"mcp\"], startup_timeout_sec = 30, tool_timeout_sec = 180 }";

std::string dottedEntry(const std::string& indent, const std::string& key) {
    return indent + key + ".command = \"/opt/yelto/bin/yelto\"\n" + indent + key + ".args = [\"mcp\"]\n" +
           indent + key + ".startup_timeout_sec = 30\n" + indent + key + ".tool_timeout_sec = 180\n";
}

TEST(ConnectCodexTOML, EveryFormOfTheEntryIsReplacedAndTheRestKept) {
    const std::string table = codexTable();
    const std::vector<TOMLCase> cases = {
        {"inline table beside other servers",
         "[mcp_servers]\nother = { command = \"x\" }\n"
         "yelto = { command = \"/old/yelto\", args = [\"mcp\"] }  # mine\n"
         "zeta = { command = \"z\" }\n",
         "[mcp_servers]\nother = { command = \"x\" }\nyelto = " + kInlineEntry +
             "\nzeta = { command = \"z\" }\n"},
        {"inline table with extra keys, quoted and indented",
         "model = \"o3\"\n[mcp_servers]\n"
         "  \"yelto\" = { command = \"/old\", args = [\"mcp\"], env = { A = \"1\" } }\n",
         "model = \"o3\"\n[mcp_servers]\n  \"yelto\" = " + kInlineEntry + "\n"},
        {"inline table at the top level", "mcp_servers.yelto = { command = \"/old\" }\nmodel = \"o3\"\n",
         "mcp_servers.yelto = " + kInlineEntry + "\nmodel = \"o3\"\n"},
        {"a value that is no table becomes one", "[mcp_servers]\nyelto = \"old\"\n",
         "[mcp_servers]\nyelto = " + kInlineEntry + "\n"},
        {"dotted keys at the top level",
         "model = \"o3\"\nmcp_servers.yelto.command = \"/old/yelto\"\nmcp_servers.yelto.args = [\"mcp\"]\n"
         "mcp_servers.other.command = \"x\"\n\n[profiles.fast]\nmodel = \"o4\"\n",
         "model = \"o3\"\n" + dottedEntry("", "mcp_servers.yelto") +
             "mcp_servers.other.command = \"x\"\n\n[profiles.fast]\nmodel = \"o4\"\n"},
        {"dotted keys inside [mcp_servers], a sub-table too",
         "[mcp_servers]\n  yelto.command = \"/old\"\n  other.command = \"x\"\n  yelto . env.A = \"1\"\n",
         "[mcp_servers]\n" + dottedEntry("  ", "yelto") + "  other.command = \"x\"\n"},
        {"dotted keys and a later sub-table header",
         "[mcp_servers]\nyelto.command = \"/old\"\n\n[mcp_servers.yelto.env]\nA = \"1\"\n\n[x]\ny = 1\n",
         "[mcp_servers]\n" + dottedEntry("", "yelto") + "\n[x]\ny = 1\n"},
        {"yelto inside [mcp_servers] beside other servers' tables",
         "[mcp_servers.a]\ncommand = \"a\"\n\n"
         "[mcp_servers.yelto]\ncommand = \"/old\"\nenv = { K = \"v\" }\n\n"
         "[mcp_servers.yelto.tools.x]\nenabled = false\n\n[mcp_servers.b]\ncommand = \"b\"\n",
         "[mcp_servers.a]\ncommand = \"a\"\n\n" + table + "\n[mcp_servers.b]\ncommand = \"b\"\n"},
        {"array of tables",
         "[[mcp_servers.yelto]]\ncommand = \"a\"\n[[mcp_servers.yelto]]\ncommand = \"b\"\n", table},
        {"header-like lines inside multi-line strings are text",
         "notes = \"\"\"\n[mcp_servers.yelto]\ncommand = \"fake\"\n\"\"\"\n"
         "more = '''\n[mcp_servers.yelto]\n'''\n"
         "[mcp_servers.yelto]\ncommand = \"/old\"\n",
         "notes = \"\"\"\n[mcp_servers.yelto]\ncommand = \"fake\"\n\"\"\"\n"
         "more = '''\n[mcp_servers.yelto]\n'''\n" +
             table},
        {"a multi-line string alone is no entry",
         "notes = \"\"\"\\\n  [mcp_servers.yelto] \\\"\"\"\"\ny = '''\nyelto.command = 1'''\n",
         "notes = \"\"\"\\\n  [mcp_servers.yelto] \\\"\"\"\"\ny = '''\nyelto.command = 1'''\n\n" + table},
        {"a multi-line array in the old table goes with it",
         "[mcp_servers.yelto]\nargs = [\n  \"mcp\",\n  # [x]\n  \"[a]\",\n]\n\n[x]\ny = 1\n",
         table + "\n[x]\ny = 1\n"},
        {"CR LF line ends",
         "model = \"o3\"\r\n\r\n[mcp_servers.yelto]\r\ncommand = \"/old\"\r\n\r\n[x]\r\ny = 1\r\n",
         [] {
             std::string crlf;
             for (char c : "model = \"o3\"\n\n" + codexTable() + "\n[x]\ny = 1\n") {
                 if (c == '\n') crlf += '\r';
                 crlf += c;
             }
             return crlf;
         }()},
        {"CR LF file without the entry", "model = \"o3\"\r\n",
         "model = \"o3\"\r\n\r\n" +
             [] {
                 std::string crlf;
                 for (char c : codexTable()) {
                     if (c == '\n') crlf += '\r';
                     crlf += c;
                 }
                 return crlf;
             }()},
        {"byte-order mark", "\xEF\xBB\xBFmodel = 1\n", "\xEF\xBB\xBFmodel = 1\n\n" + table},
        {"comments and blank lines around the entry",
         "# top\n\n[mcp_servers]\n# before\n\nyelto = { command = \"/old\" }\n\n"
         "# after\nother = { command = \"o\" }\n",
         "# top\n\n[mcp_servers]\n# before\n\nyelto = " + kInlineEntry +
             "\n\n# after\nother = { command = \"o\" }\n"},
    };
    for (const TOMLCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string merged = Connect::mergeCodexTOML(c.existing, kBinary);
        EXPECT_EQ(merged, c.expected);
        expectOnlyTheEntryChanged(c.existing, merged, kBinary);
        EXPECT_EQ(Connect::mergeCodexTOML(merged, kBinary), merged) << "merging again changes nothing";
    }
}

// An approval key an earlier version wrote goes with its comment; one the user wrote stays.
TEST(ConnectCodexTOML, ApprovalIsLeftToTheUser) {
    const std::string earlier = "[mcp_servers.yelto]\ncommand = \"/old\"\nargs = [\"mcp\"]\n" + kOwnComment +
                                "\ndefault_tools_approval_mode = \"approve\"\nstartup_timeout_sec = 30\n";
    EXPECT_EQ(Connect::mergeCodexTOML(earlier, kBinary), codexTable());
    const std::string earlierInline = "[mcp_servers]\n" + kOwnComment +
                                      "\nyelto = { command = \"/old\", default_tools_approval_mode = \"approve\" }\n";
    EXPECT_EQ(Connect::mergeCodexTOML(earlierInline, kBinary), "[mcp_servers]\nyelto = " + kInlineEntry + "\n");

    const std::string own = "[mcp_servers.yelto]\ncommand = \"/old\"\ndefault_tools_approval_mode = \"prompt\"\n";
    const std::string merged = Connect::mergeCodexTOML(own, kBinary);
    EXPECT_EQ(merged, "[mcp_servers.yelto]\ncommand = \"/opt/yelto/bin/yelto\"\nargs = [\"mcp\"]\n"
                      "default_tools_approval_mode = \"prompt\"\nstartup_timeout_sec = 30\ntool_timeout_sec = 180\n");
    expectOnlyTheEntryChanged(own, merged, kBinary, "prompt");
    EXPECT_EQ(Connect::mergeCodexTOML(merged, kBinary), merged);
    const std::string ownInline = "[mcp_servers]\nyelto = { command = \"/old\", default_tools_approval_mode = \"approve\" }\n";
    expectOnlyTheEntryChanged(ownInline, Connect::mergeCodexTOML(ownInline, kBinary), kBinary, "approve");
    for (const std::string& text : {codexTable(), Connect::mergeCodexTOML("model = 1\n", kBinary)})
        EXPECT_EQ(text.find("default_tools_approval_mode"), std::string::npos) << text;
}

TEST(ConnectCodexTOML, ProgramPathsThatNeedEscapingSurviveTheCheck) {
    for (const std::string path : {"/a b/yelto", "/we\\ird\"dir/yelto", "/a\tb/yelto", "/한글/yelto"}) {
        const std::string existing = "[mcp_servers]\nyelto = { command = \"/old\" }\nx.command = \"x\"\n";
        expectOnlyTheEntryChanged(existing, Connect::mergeCodexTOML(existing, path), path);
    }
}

TEST(ConnectCodexTOML, RefusesWhatItCannotEditSafely) {
    using Reason = Connect::EditRefused::Reason;
    const struct {
        const char* name;
        std::string existing;
        Reason reason;
    } cases[] = {
        {"not TOML", "model = \n", Reason::invalidTOML},
        {"yelto's table twice",
         "[mcp_servers.yelto]\ncommand = \"a\"\n[mcp_servers.yelto]\ncommand = \"b\"\n", Reason::invalidTOML},
        {"an inline table and a table",
         "[mcp_servers]\nyelto = { command = \"a\" }\n[mcp_servers.yelto.env]\n", Reason::invalidTOML},
        {"an unclosed multi-line string", "a = \"\"\"\n[mcp_servers.yelto]\n", Reason::invalidTOML},
        {"nesting deeper than any configuration",
         "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n", Reason::invalidTOML},
        {"a dotted key of many parts",
         [] {
             std::string key = "a";
             for (int i = 0; i < 100000; ++i) key += ".a";
             return key + " = 1\n";
         }(),
         Reason::invalidTOML},
        {"an inline table's dotted key of many parts",
         [] {
             std::string key = "x = { a";
             for (int i = 0; i < 100000; ++i) key += ".a";
             return key + " = 1 }\n";
         }(),
         Reason::invalidTOML},
        // Found by fuzzing: the parser read past its buffer on invalid bytes in a quoted key.
        {"invalid UTF-8 in a quoted key",
         "[ \"mc_servers\" . '" + std::string(40, '\xff') + "yelto' ]\r\ncommand = \"\"\"\n[not.a\xcaheader]\n\"\"\"\xa4",
         Reason::invalidTOML},
        {"invalid UTF-8 in a comment", "# caf\xe9\n[mcp_servers.yelto]\ncommand = \"a\"\n", Reason::invalidTOML},
        {"mcp_servers is an inline table", "mcp_servers = { other = { command = \"x\" } }\n",
         Reason::codexEntry},
        {"yelto inside mcp_servers' inline table", "mcp_servers = { yelto = { command = \"/old\" } }\n",
         Reason::codexEntry},
        {"mcp_servers is no table", "mcp_servers = 5\n", Reason::codexEntry},
        {"mcp_servers is an array of tables", "[[mcp_servers]]\nyelto = 1\n", Reason::codexEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Connect::mergeCodexTOML(c.existing, kBinary);
            ADD_FAILURE() << "merged";
        } catch (const Connect::EditRefused& refusal) {
            EXPECT_EQ(refusal.reason(), c.reason);
            EXPECT_EQ(refusal.kind(), YeltoError::Kind::Failed);
            EXPECT_NE(refusal.message().find("config.toml"), std::string::npos) << refusal.message();
        }
    }
}

TEST(ConnectCodexTOML, TheParsersWordsAreCutInTheMessage) {
    const std::string key(10000, 'k');
    const std::string twice = "[" + key + "]\n[" + key + "]\n";
    const std::string message = failureOf([&] { Connect::mergeCodexTOML(twice, kBinary); });
    EXPECT_NE(message.find("line 2: "), std::string::npos) << message;
    EXPECT_LT(message.size(), 1000u);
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

TEST(ConnectGeminiJSON, TheMergedFileDiffersOnlyInTheEntry) {
    for (
        const std::string existing : {
            R"({"mcpServers": {"yelto": {"command": "/old"}, "a": {"command": "a"}}, "b": {"c": [true, null]}})",
            "{\"name\": \"e\u0301\", \"mcpServers\": {}}",  // a decomposed é stays decomposed
            R"({"n": 12.5e-3, "s": "\u0000\n"})",
        }) {
        SCOPED_TRACE(existing);
        const std::string merged = Connect::mergeJSON(existing, kBinary);
        auto before = parseJSON(existing);
        auto after = parseJSON(merged);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(*after->get("mcpServers")->get("yelto"),
                  JSONValue::object({{"args", JSONValue::array({"mcp"})}, {"command", kBinary}}));
        (*after)["mcpServers"].objectValue()->erase("yelto");
        if (JSONValue* servers =
                before->objectValue()->count("mcpServers") ? &(*before)["mcpServers"] : nullptr)
            servers->objectValue()->erase("yelto");
        else
            (*before)["mcpServers"] = JSONValue::object();
        EXPECT_EQ(*after, *before);
    }
    EXPECT_NE(Connect::mergeJSON(std::string("{\"name\": \"e\u0301\"}"), kBinary).find("e\u0301"),
              std::string::npos);
}

TEST(ConnectGeminiJSON, RefusesAMergeThatWouldChangeMoreThanTheEntry) {
    // The reader takes bytes that are not UTF-8 as U+FFFD: written back, the user's text or the
    // program path would change.
    const struct {
        std::string existing;
        std::string binary;
    } cases[] = {
        {"{\"theme\": \"\xff\"}", kBinary},
        {"{}", "/opt/x\xff/yelto"},
    };
    for (const auto& c : cases) {
        try {
            Connect::mergeJSON(c.existing, c.binary);
            ADD_FAILURE() << c.existing;
        } catch (const Connect::EditRefused& refusal) {
            EXPECT_EQ(refusal.reason(), Connect::EditRefused::Reason::geminiEntry);
            EXPECT_NE(refusal.message().find("settings.json"), std::string::npos);
        }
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
    void SetUp() override {
        env_.unset("CODEX_HOME");
        env_.set("YELTO_DATA_DIR", data_.path());
    }

    std::string codexFile() const { return home_.file(".codex/config.toml"); }
    std::string geminiFile() const { return home_.file(".gemini/settings.json"); }
    fs::path apply(AIClient client, bool dryRun = false) const {
        return Connect::apply(client, kBinary, home_.path(), dryRun).file;
    }

    TempDir home_;
    TempDir data_;
    test::ScopedEnv env_;
};

// Only a run that found an old file says it kept one, and none leaves a lock file behind.
TEST_F(ConnectApply, SaysWhetherItKeptABackup) {
    EXPECT_FALSE(Connect::apply(AIClient::codex, kBinary, home_.path(), false).backedUp);
    EXPECT_FALSE(Connect::apply(AIClient::gemini, kBinary, home_.path(), false).backedUp);
    EXPECT_TRUE(Connect::apply(AIClient::codex, kBinary, home_.path(), false).backedUp);
    EXPECT_TRUE(Connect::apply(AIClient::gemini, kBinary, home_.path(), false).backedUp);
    EXPECT_FALSE(Connect::apply(AIClient::codex, kBinary, home_.path(), true).backedUp);
    for (const std::string folder : {".codex", ".gemini"})
        for (const auto& entry : fs::directory_iterator(home_.file(folder)))
            EXPECT_FALSE(entry.path().string().ends_with(".yelto-lock")) << entry.path();
}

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

TEST_F(ConnectApply, ARefusedEditLeavesTheFileAndItsBackupAlone) {
    const struct {
        AIClient client;
        std::string existing;
        std::string key;
    } cases[] = {
        {AIClient::codex, "model = \n", "cli.connect.invalidTOML"},
        {AIClient::codex, "[a]\nx = 1\n[a]\n", "cli.connect.invalidTOML"},
        {AIClient::codex, "mcp_servers = { other = { command = \"x\" } }\r\n", "cli.connect.codexByHand"},
        {AIClient::gemini, "{\"theme\": \"\xff\"}", "cli.connect.geminiByHand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        const std::string file = c.client == AIClient::codex ? codexFile() : geminiFile();
        home_.write(fs::relative(file, home_.path()), c.existing);
        home_.write(fs::relative(file, home_.path()).string() + ".yelto-backup", "older");
        for (const bool dryRun : {true, false}) {
            try {
                apply(c.client, dryRun);
                ADD_FAILURE() << "written";
            } catch (const YeltoError& error) {
                EXPECT_EQ(error.kind(), YeltoError::Kind::Failed);
                EXPECT_EQ(error.exitCode(), 4);
                EXPECT_NE(error.message().find(file), std::string::npos) << error.message();
                if (c.key != "cli.connect.invalidTOML") {
                    EXPECT_EQ(error.message(), L10n::t(c.key, {file, "\"/opt/yelto/bin/yelto\""}));
                }
            }
            EXPECT_EQ(readFile(file), c.existing);
            EXPECT_EQ(readFile(file + ".yelto-backup"), "older");
        }
    }
}

TEST_F(ConnectApply, RunsAtTheSameTimeTakeTurns) {
    const std::string original = "[mcp_servers.other]\ncommand = \"x\"\n";
    const std::string merged = Connect::mergeCodexTOML(original, kBinary);
    home_.write(".codex/config.toml", original);
    std::atomic<int> failures{0};
    std::vector<std::thread> runs;
    for (int t = 0; t < 8; ++t)
        runs.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                try {
                    apply(AIClient::codex);
                } catch (const std::exception& error) {
                    ++failures;
                    ADD_FAILURE() << error.what();
                }
            }
        });
    for (std::thread& run : runs) run.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(readFile(codexFile()), merged);
    EXPECT_EQ(readFile(codexFile() + ".yelto-backup"), merged);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.file(".codex")))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The lock is kept in the data directory, not beside the client's file.
    EXPECT_EQ(names, (std::vector<std::string>{"config.toml", "config.toml.yelto-backup"}));
}

TEST(ConnectProgram, CodexInlineEntryBesideAnotherServer) {
    const TempDir home;
    const TempDir codexHome;
    const std::string config = codexHome.file("config.toml");
    const std::string original =
        "model = \"o3\"\n\n[mcp_servers]\n# mine\n"
        "other = { command = \"/usr/bin/other\", args = [\"serve\"] }\n"
        "yelto = { command = \"/old/yelto\", args = [\"mcp\"] }\n";
    codexHome.write("config.toml", original);
    const std::map<std::string, std::string> env = {{"HOME", home.path()},
                                                    {"CODEX_HOME", codexHome.path()},
                                                    {"YELTO_LANG", "en"},
                                                    {"YELTO_DATA_DIR", home.file("data")},
                                                    {"XDG_CONFIG_HOME", home.file("config")}};
    const std::string program = fs::canonical(test::yeltoBinary());

    test::ProcessOutput run = test::runProcess({test::yeltoBinary(), "connect", "codex"}, "", env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, L10n::format("cli.connect.done", {config}, YeltoLanguage::en) + "\n");
    const auto before = parsedTOML(original);
    const auto after = parsedTOML(readFile(config));
    ASSERT_TRUE(after) << readFile(config);
    EXPECT_EQ(toml::find<std::string>(*after, "mcp_servers", "yelto", "command"), program);
    EXPECT_EQ(toml::find<std::vector<std::string>>(*after, "mcp_servers", "yelto", "args"),
              std::vector<std::string>{"mcp"});
    EXPECT_EQ(toml::find(*after, "mcp_servers").as_table().size(), 2u);
    EXPECT_EQ(toml::find(*after, "mcp_servers", "other"), toml::find(*before, "mcp_servers", "other"));
    EXPECT_EQ(toml::find<std::string>(*after, "model"), "o3");
    EXPECT_EQ(readFile(config + ".yelto-backup"), original);

    // A file it cannot edit safely: status 4, the file named, nothing written.
    const std::string sealed = "mcp_servers = { other = { command = \"x\" } }\n";
    codexHome.write("config.toml", sealed);
    run = test::runProcess({test::yeltoBinary(), "connect", "codex"}, "", env);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "yelto: " +
                           L10n::format("cli.connect.codexByHand",
                                        {config, Connect::tomlBasicString(program)}, YeltoLanguage::en) +
                           "\n");
    EXPECT_EQ(readFile(config), sealed);
    EXPECT_EQ(readFile(config + ".yelto-backup"), original);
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
