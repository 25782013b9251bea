// The yelto program end to end: statuses, standard output and standard error of each command.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/connect.h"
#include "cli/facade.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/json.h"
#include "l10n/l10n.h"
#include "support/legacy_text.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "text/compressor.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::ProcessOutput;
using test::readFile;
using test::TempDir;

std::string en(std::string_view key, std::initializer_list<FormatArgument> arguments = {}) {
    return L10n::format(key, arguments, YeltoLanguage::en);
}

// What a summary answers while GPU ON mode is off (the private data folder has no settings).
const std::string kNoLocalModel =
    "로컬 모델을 쓸 수 없습니다 (GPU ON 모드가 꺼져 있습니다). `yelto gpu on`으로 GPU ON 모드를 켜고 "
    "`yelto gpu start`로 로컬 모델 서버를 띄우세요.";

const std::string kNoDisplay =
    "X11 화면에 연결할 수 없습니다.\nyelto를 실행한 앱(터미널, Claude 등)에 X11 화면이 있어야 합니다. "
    "DISPLAY를 "
    "설정하고 X11 또는 XWayland 세션에서 그 앱을 다시 실행하세요.";

// Runs yelto with a private home, data and configuration folder, in English unless the test
// says otherwise.
class YeltoProgram : public ::testing::Test {
protected:
    ProcessOutput yelto(const std::vector<std::string>& arguments, const std::string& input = "",
                        const std::map<std::string, std::string>& extra = {},
                        std::vector<std::string> unset = {}) const {
        std::map<std::string, std::string> env = {
            {"HOME", home_.path()},
            {"YELTO_DATA_DIR", state_.file("data")},
            {"XDG_CONFIG_HOME", state_.file("config")},
            {"YELTO_LANG", "en"},
        };
        for (const auto& [name, value] : extra) env[name] = value;
        unset.insert(unset.end(), {"CODEX_HOME", "XDG_DATA_HOME"});
        std::vector<std::string> argv = {test::yeltoBinary()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return test::runProcess(argv, input, env, unset);
    }

    // Follows the system language, which the C locale makes English.
    ProcessOutput yeltoInSystemLanguage(const std::vector<std::string>& arguments) const {
        return yelto(arguments, "", {{"LC_ALL", "C"}}, {"YELTO_LANG", "LANGUAGE", "LC_MESSAGES", "LANG"});
    }

    static std::string program() { return fs::canonical(test::yeltoBinary()).string(); }

    TempDir home_;
    TempDir state_;
};

// A build log with noise, repeats, an error with its stack and a keyword line.
std::string buildLog() {
    std::string log;
    for (int i = 1; i <= 1500; ++i) {
        if (i == 700) {
            log += "error: undefined reference to `yelto::run'\n";
            log += "    at link (main.o)\n";
        } else if (i == 1100) {
            log += "note: deploying to staging\n";
        } else if (i % 250 == 0) {
            log += "warning: unused variable 'x' [-Wunused-variable]\n";
        } else {
            log += "[" + std::to_string(i) + "/1500] Building CXX object src/part" + std::to_string(i % 7) +
                   ".o\n";
        }
    }
    return log;
}

TEST_F(YeltoProgram, FailuresWriteOneLineOnStandardErrorAndExitByKind) {
    const std::string folder = state_.path();
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"frobnicate"}, 1, en("cli.usage.unknownCommand", {"frobnicate"})},
        {{"--json", "windows"}, 1, en("cli.usage.unknownCommand", {"--json"})},
        {{"compress", "--bogus"}, 1, en("cli.usage.unknownOption", {"--bogus"})},
        {{"compress", "a.log", "b.log"}, 1, en("cli.usage.compressOneFile")},
        {{"ocr", "a.png", "--save", "x.png"}, 1, en("cli.usage.saveOnlyCapture")},
        {{"language", "PT-BR"}, 1, en("cli.usage.language")},
        {{"connect", "foo"}, 1, en("cli.connect.unknownClient", {"foo"})},
        {{"connect", "Codex"}, 1, en("cli.connect.unknownClient", {"Codex"})},
        {{"compress", "/nonexistent/build.log"}, 3, en("cli.fileNotFound", {"/nonexistent/build.log"})},
        {{"compress", "~/missing.log"}, 3, en("cli.fileNotFound", {"~/missing.log"})},
        {{"compress", folder}, 3, en("cli.fileNotFound", {folder})},
        {{"compress", "--summary"}, 4, kNoLocalModel},
        {{"summarize", "-"}, 4, kNoLocalModel},
        {{"ocr", "/nonexistent/a.png"}, 3, "파일이 없습니다: /nonexistent/a.png"},
        {{"ocr", "--screen", "--json"}, 4, kNoDisplay + "\n(세부: DISPLAY가 설정되지 않았습니다)"},
        {{"version", "--bogus"}, 1, en("cli.usage.badArgument", {"version", "--bogus"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        // No display, whatever the machine running the tests has.
        const ProcessOutput run = yelto(c.arguments, "", {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "yelto: " + c.message + "\n");
    }
}

TEST_F(YeltoProgram, DaemonPrintsItsUnitAndRunsOncePerDataDirectory) {
    const ProcessOutput unit = yelto({"daemon", "--plist"}, "", {{"YELTO_DATA_DIR", "rel/data"}});
    EXPECT_EQ(unit.status, 0) << unit.err;
    EXPECT_EQ(unit.err, "");
    EXPECT_EQ(unit.out.rfind("[Unit]\nDescription=Yelto overnight job daemon\n", 0), 0u) << unit.out;
    EXPECT_NE(unit.out.find("\nExecStart=\"" + std::filesystem::canonical(test::yeltoBinary()).string() +
                            "\" daemon\n"),
              std::string::npos)
        << unit.out;
    // A relative data directory is resolved here: the service runs in another folder.
    EXPECT_NE(unit.out.find("\nEnvironment=\"YELTO_DATA_DIR=" + std::filesystem::current_path().string() +
                            "/rel/data\"\n"),
              std::string::npos)
        << unit.out;
    EXPECT_TRUE(unit.out.ends_with("WantedBy=default.target\n"));

    std::filesystem::create_directories(state_.file("data/scheduler"));
    const FileLock held(state_.file("data/scheduler/daemon.lock"));
    const ProcessOutput second = yelto({"daemon"});
    EXPECT_EQ(second.status, 4);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "yelto: " + en("cli.daemon.alreadyRunning", {state_.file("data")}) + "\n");
}

TEST_F(YeltoProgram, HelpAndVersion) {
    const std::string help = Yelto::help(YeltoLanguage::en) + "\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"help"}, {"--help"}, {"-h", "extra"}, {"help", "ocr"}}) {
        const ProcessOutput run = yelto(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, help);
        EXPECT_EQ(run.err, "");
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"version"}, {"-v"}, {"--version"}}) {
        const ProcessOutput run = yelto(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "yelto 0.1.0\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(yelto({"help"}, "", {{"YELTO_LANG", "ko"}}).out, Yelto::help(YeltoLanguage::ko) + "\n");
}

TEST_F(YeltoProgram, CompressPrintsStatisticsOnStandardErrorAndTheTextOnStandardOutput) {
    const std::string log = buildLog();
    const std::string path = home_.write("build.log", log);
    CompressOptions narrow;
    narrow.maxLines = 40;
    narrow.context = 1;
    narrow.keywords = {"deploying"};

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        CompressOptions options;
    } cases[] = {
        {"file", {"compress", path}, "", {}},
        {"file under ~", {"compress", "~/build.log"}, "", {}},
        {"standard input", {"compress"}, log, {}},
        {"dash", {"compress", "-"}, log, {}},
        {"options", {"compress", path, "--max-lines", "40", "--context", "1", "-k", "deploying"}, "", narrow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompressResult expected = Compressor::compress(log, c.options);
        ASSERT_LT(expected.keptLines, expected.originalLines);
        const ProcessOutput run = yelto(c.arguments, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected.text() + "\n");
        EXPECT_EQ(run.err,
                  "yelto: " +
                      en("cli.compress.stats", {expected.originalLines, expected.estimatedTokensBefore,
                                                expected.keptLines, expected.estimatedTokensAfter}) +
                      "\n");
    }
}

// A log saved in CP949 (Korean Windows) reads as the text decoder reads it, saying so once,
// not as replacement characters.
TEST_F(YeltoProgram, CompressReadsALegacyKoreanLogThroughTheTextDecoder) {
    const std::string text = "정상 시작\n오류: 디스크 가득 참\n정상 종료\n";
    const std::string path = home_.write("app.log", test::encodeText(text, "windows-949"));
    const CompressResult expected = Compressor::compress(text, {});
    const ProcessOutput run = yelto({"compress", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.text() + "\n");
    EXPECT_EQ(run.out.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(run.err.find("yelto: CP949로 읽음\n"), 0u) << run.err;
}

TEST_F(YeltoProgram, CompressStatisticsFollowTheLanguage) {
    const CompressResult expected = Compressor::compress(buildLog(), {});
    const std::initializer_list<FormatArgument> numbers = {expected.originalLines,
                                                           expected.estimatedTokensBefore, expected.keptLines,
                                                           expected.estimatedTokensAfter};
    const std::string japanese = L10n::format("cli.compress.stats", numbers, YeltoLanguage::ja);
    ASSERT_NE(japanese, L10n::format("cli.compress.stats", numbers, YeltoLanguage::en));

    const ProcessOutput run = yelto({"compress"}, buildLog(), {{"YELTO_LANG", "ja"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "yelto: " + japanese + "\n");
    EXPECT_EQ(run.out, expected.text() + "\n");
}

TEST_F(YeltoProgram, CompressJSONLeavesStandardErrorEmpty) {
    const std::string log = buildLog();
    const ProcessOutput run = yelto({"compress", "--json", "-k", "deploying"}, log);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    CompressOptions options;
    options.keywords = {"deploying"};
    EXPECT_EQ(parseJSON(run.out), Compressor::compress(log, options).toJSON());
    EXPECT_TRUE(run.out.ends_with("}\n"));
}

TEST_F(YeltoProgram, CompressReadsBytesThatAreNoUTF8AsTheDecoderDoesAndTakesEmptyInput) {
    const ProcessOutput bad = yelto({"compress"}, "caf\xe9 error\n");
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.out, Compressor::compress("caf\xC3\xA9 error\n", {}).text() + "\n");
    EXPECT_EQ(bad.err.find("yelto: read as Windows-1252\n"), 0u) << bad.err;

    const ProcessOutput empty = yelto({"compress", "--json"}, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(parseJSON(empty.out), Compressor::compress("", {}).toJSON());
}

TEST_F(YeltoProgram, LanguageIsShownStoredAndCleared) {
    std::string list = "system";
    for (const YeltoLanguage language : YeltoLanguage::allCases())
        list += " " + std::string(language.rawValue());
    const std::string preferences = state_.file("config/yelto/settings.json");

    ProcessOutput run = yeltoInSystemLanguage({"language"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, en("cli.language.current", {"English", en("cli.language.system")}) + "\n" +
                           en("cli.language.list", {list}) + "\n");

    run = yeltoInSystemLanguage({"language", "de"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, L10n::format("cli.language.set", {"Deutsch"}, YeltoLanguage::de) + "\n");
    const auto stored = parseJSON(readFile(preferences));
    ASSERT_TRUE(stored && stored->get("YeltoLanguage"));
    EXPECT_EQ(*stored->get("YeltoLanguage")->stringValue(), "de");

    run = yeltoInSystemLanguage({"language"});
    const std::string chosen = L10n::format("cli.language.chosen", {}, YeltoLanguage::de);
    EXPECT_TRUE(run.out.starts_with(
        L10n::format("cli.language.current", {"Deutsch", chosen}, YeltoLanguage::de) + "\n"))
        << run.out;

    run = yeltoInSystemLanguage({"language", "system"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, en("cli.language.setSystem", {"English"}) + "\n");
    const auto cleared = parseJSON(readFile(preferences));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->get("YeltoLanguage"), nullptr);
}

TEST_F(YeltoProgram, ConnectClaudePrintsTheCommandAndWritesNothing) {
    const ProcessOutput run = yelto({"connect", "claude", "--dry-run"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, en("cli.connect.claudeHint", {Connect::claudeCommand(program())}) + "\n" +
                           en("cli.connect.jsonHint", {Connect::mcpJSONSnippet(program())}) + "\n");
    EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(YeltoProgram, ConnectCodexAndGemini) {
    const std::string codex = home_.file(".codex/config.toml");
    ProcessOutput run = yelto({"connect", "codex", "--dry-run"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, en("cli.connect.preview", {codex, program()}) + "\n");
    EXPECT_TRUE(fs::is_empty(home_.path()));

    home_.write(".codex/config.toml", "model = \"o3\"\n");
    run = yelto({"connect", "codex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, en("cli.connect.done", {codex}) + "\n");
    EXPECT_EQ(readFile(codex), Connect::mergeCodexTOML("model = \"o3\"\n", program()));
    EXPECT_EQ(readFile(codex + ".yelto-backup"), "model = \"o3\"\n");

    // No old file, no backup: the message does not claim one.
    const std::string gemini = home_.file(".gemini/settings.json");
    run = yelto({"connect", "gemini"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, en("cli.connect.doneNoBackup", {gemini}) + "\n");
    EXPECT_FALSE(fs::exists(gemini + ".yelto-backup"));
    EXPECT_FALSE(fs::exists(gemini + ".yelto-lock"));
    EXPECT_EQ(readFile(gemini), Connect::mergeJSON(std::nullopt, program()));

    home_.write(".gemini/settings.json", "{\"mcpServers\": 3}");
    run = yelto({"connect", "gemini"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "yelto: 기존 JSON 설정의 mcpServers 항목이 JSON 객체가 아닙니다.\n");
    EXPECT_EQ(readFile(gemini), "{\"mcpServers\": 3}");
}

TEST_F(YeltoProgram, CommandsWithoutOptionsRefuseUnknownOnes) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;  // for a refusal
    } cases[] = {
        {{"languages"}, 0, ""},
        {{"devices"}, 0, ""},
        {{"version"}, 0, ""},
        {{"help"}, 0, ""},
        {{"features"}, 0, ""},
        {{"features", "--json"}, 0, ""},
        {{"languages", "--json"}, 1, en("cli.usage.badArgument", {"languages", "--json"})},
        {{"languages", "ko"}, 0, ""},
        {{"devices", "--all"}, 1, en("cli.usage.badArgument", {"devices", "--all"})},
        {{"version", "--json"}, 1, en("cli.usage.badArgument", {"version", "--json"})},
        {{"-v", "x"}, 0, ""},
        {{"help", "--bogus"}, 1, en("cli.usage.badArgument", {"help", "--bogus"})},
        {{"--help", "-x"}, 1, en("cli.usage.badArgument", {"--help", "-x"})},
        {{"features", "--bogus"}, 1, en("cli.usage.badArgument", {"features", "--bogus"})},
        {{"features", "--json", "--all"}, 1, en("cli.usage.badArgument", {"features", "--all"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        const ProcessOutput run = yelto(c.arguments);
        EXPECT_EQ(run.status, c.status);
        if (c.status == 0) {
            EXPECT_NE(run.out, "");
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "yelto: " + c.message + "\n");
        }
    }
}

// A user's text comes back in a message at most 200 characters long, cut with "…".
TEST_F(YeltoProgram, LongArgumentsAreCutInMessages) {
    const std::string huge(100000, 'a');
    const std::string shown = std::string(200, 'a') + "…";
    const std::string path = "/nonexistent/" + huge;
    const std::string shownPath = "/nonexistent/" + std::string(187, 'a') + "…";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{huge}, 1, en("cli.usage.unknownCommand", {shown})},
        {{"compress", "--" + huge}, 1, en("cli.usage.unknownOption", {"--" + std::string(198, 'a') + "…"})},
        {{"windows", "--json", huge},
         1,
         en("cli.usage.badArgument", {"windows", "--json " + std::string(193, 'a') + "…"})},
        {{"connect", huge}, 1, en("cli.connect.unknownClient", {shown})},
        {{"compress", path}, 3, en("cli.fileNotFound", {shownPath})},
        {{"ocr", path}, 4, "이미지로 읽을 수 없는 파일입니다: " + shownPath},
        {{"ocr", "--min-confidence", huge}, 1, en("cli.usage.minConfidence", {shown})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0].substr(0, 20) + " " +
                     (c.arguments.size() > 1 ? c.arguments[1].substr(0, 20) : ""));
        const ProcessOutput run = yelto(c.arguments, "", {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "yelto: " + c.message + "\n");
    }
}

// No X server to ask: the screen commands fail (4) and say there is no display, not that a
// permission is missing; a server that refuses yelto is the permission failure (2).
TEST_F(YeltoProgram, ScreenCommandsTellAMissingDisplayFromARefusedOne) {
    const std::vector<std::vector<std::string>> commands = {
        {"windows"},         {"displays", "--json"},        {"screen-state"},
        {"ocr", "--screen"}, {"ocr", "--window", "Safari"}, {"ocr", "--front", "--json"},
    };
    const std::string nobody = test::unusedDisplay();
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments[0] + " " + (arguments.size() > 1 ? arguments[1] : ""));
        const ProcessOutput unset = yelto(arguments, "", {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(unset.status, 4);
        EXPECT_EQ(unset.out, "");
        EXPECT_EQ(unset.err, "yelto: " + kNoDisplay + "\n(세부: DISPLAY가 설정되지 않았습니다)\n");

        const ProcessOutput nothing = yelto(arguments, "", {{"DISPLAY", nobody}}, {"WAYLAND_DISPLAY"});
        EXPECT_EQ(nothing.status, 4);
        EXPECT_EQ(nothing.out, "");
        EXPECT_EQ(nothing.err,
                  "yelto: " + kNoDisplay + "\n(세부: X11 화면 " + nobody + "에 연결할 수 없습니다)\n");
    }

    const std::string cookies = test::writeCookieFile(state_.file("cookies"));
    const test::Xvfb server({"-auth", cookies});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const ProcessOutput refused =
        yelto({"windows"}, "", {{"DISPLAY", server.display()}, {"XAUTHORITY", state_.file("none")}},
              {"WAYLAND_DISPLAY"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    // The X library writes the server's reason on standard error before yelto's own line.
    EXPECT_TRUE(refused.err.ends_with(
        "yelto: 화면 기록 권한이 없습니다.\nyelto를 실행한 앱(터미널, Claude 등)에 X11 화면이 "
        "있어야 합니다. DISPLAY를 설정하고 X11 또는 XWayland 세션에서 그 앱을 다시 "
        "실행하세요.\n(세부: " +
        Particle::attach("X11 화면 " + server.display(), "이 연결을 거부했습니다") + ")\n"))
        << refused.err;
    const ProcessOutput admitted =
        yelto({"displays"}, "", {{"DISPLAY", server.display()}, {"XAUTHORITY", cookies}});
    EXPECT_EQ(admitted.status, 0) << admitted.err;
}

TEST_F(YeltoProgram, FeaturesPrintsTheCatalogue) {
    const auto text = yelto({"features"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("[compress]"), std::string::npos);
    EXPECT_EQ(text.err, "");
    const auto json = yelto({"features", "--json"});
    EXPECT_EQ(json.status, 0);
    const auto value = parseJSON(json.out);
    ASSERT_TRUE(value && value->get("base") && value->get("gpu"));
    EXPECT_TRUE(value->get("base")->isArray());
}

}  // namespace
}  // namespace yelto
