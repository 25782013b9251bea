#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "parser_fixture.h"

using namespace yelto;
using Arguments = std::vector<std::string>;

namespace {

std::string label(const Arguments& arguments) {
    std::string text = "yelto";
    for (const auto& argument : arguments) text += " [" + argument + "]";
    return text;
}

struct ParseRow {
    Arguments arguments;
    Command expected;
};

struct ErrorRow {
    Arguments arguments;
    std::string message;
};

class Grammar : public test::CommandParserTest {
protected:
    void expectParses(const std::vector<ParseRow>& rows) {
        for (const auto& row : rows) {
            try {
                EXPECT_TRUE(parse(row.arguments) == row.expected) << label(row.arguments);
            } catch (const YeltoError& error) {
                ADD_FAILURE() << label(row.arguments) << ": " << error.message();
            }
        }
    }
    void expectErrors(const std::vector<ErrorRow>& rows) {
        for (const auto& row : rows)
            EXPECT_EQ(usageMessage(row.arguments), row.message) << label(row.arguments);
    }
};

std::string unknownCommand(const std::string& word) {
    return "Unknown command: " + word + ". See `yelto help`.";
}
std::string badArgument(const std::string& word, const std::string& argument) {
    return word + " doesn't accept this argument: " + argument;
}
std::string unknownOption(const std::string& option) { return "Unknown option: " + option; }
std::string needsValue(const std::string& option) { return option + " needs a value."; }
std::string nonNegative(const std::string& option, const std::string& value) {
    return option + " must be a whole number of 0 or more: " + value;
}

const std::string kMockMCP = "Usage: yelto mock-mcp <spec.json>";
const std::string kLanguage = "Usage: yelto language [system|en|ko|ja|zh-Hans|de|fr|es]";
const std::string kHook = "Usage: yelto hook <prompt|pre|post|stop> [--client claude|codex|gemini]";
const std::string kConnect = "Usage: yelto connect <claude|codex|gemini> [--dry-run]";
const std::string kGPU = "Usage: yelto gpu <on|off|status|start> [--port 8765] [--preload big,embed]";
const std::string kGPUModel = "사용법: yelto gpu model [gemma|zuvazi]";
const std::string kRenderHTML =
    "Usage: yelto render-html <file.html> --width 1280 [--height 900] --out <image.png> [--dark] "
    "[--long-text] [--overwrite]";
const std::string kTimemachine = "Usage: yelto timemachine record [--every 30]";

Command::GPU gpu(std::string action, std::int64_t port = 8765, std::string preload = "",
                 std::optional<GPUPresetName> model = std::nullopt) {
    Command::GPU command;
    command.action = std::move(action);
    command.port = port;
    command.preload = std::move(preload);
    command.model = model;
    return command;
}

Command::RenderHTML render(std::string path, std::string out, std::int64_t width = 1280,
                           std::int64_t height = 900, bool dark = false, bool longText = false,
                           bool overwrite = false) {
    return {std::move(path), width, height, std::move(out), dark, longText, overwrite};
}

Command::Compress compress(CompressCommand command) { return {std::move(command)}; }

}  // namespace

TEST_F(Grammar, CommandWords) {
    expectParses({
        {{}, Command::Help{}},
        {{"help"}, Command::Help{}},
        {{"help", "ocr"}, Command::Help{}},
        {{"-h"}, Command::Help{}},
        {{"--help"}, Command::Help{}},
        {{"-v"}, Command::Version{}},
        {{"--version"}, Command::Version{}},
        {{"version"}, Command::Version{}},
        {{"version", "extra"}, Command::Version{}},
        {{"languages"}, Command::Languages{}},
        {{"languages", "x"}, Command::Languages{}},
        {{"devices"}, Command::Devices{}},
    });
    expectErrors({
        {{"--json", "windows"}, unknownCommand("--json")},
        {{"OCR"}, unknownCommand("OCR")},
        {{"Help"}, unknownCommand("Help")},
        {{""}, unknownCommand("")},
        {{"timemachine-record"}, unknownCommand("timemachine-record")},
        // The word is filled in as text, never read as a format.
        {{"%@%1$@"}, unknownCommand("%@%1$@")},
    });
}

TEST_F(Grammar, ValuesAreTakenAsTyped) {
    // Not normalised: a path must name the file exactly as its bytes stand.
    EXPECT_EQ(parseAs<Command::Summarize>({"summarize", "cafe\u0301.txt"}).path, "cafe\u0301.txt");
    EXPECT_EQ(parseAs<Command::Compress>({"compress", "-k", "\u212A"}).command.options.keywords,
              std::vector<std::string>{"\u212A"});
}

TEST_F(Grammar, WindowsAndDisplays) {
    expectParses({
        {{"windows"}, Command::Windows{false}},
        {{"windows", "--json"}, Command::Windows{true}},
        {{"displays"}, Command::Displays{false}},
        {{"displays", "--json"}, Command::Displays{true}},
    });
    expectErrors({
        {{"windows", "--json", "--json"}, badArgument("windows", "--json --json")},
        {{"windows", "-j"}, badArgument("windows", "-j")},
        {{"displays", "x", "--json"}, badArgument("displays", "x --json")},
    });
}

TEST_F(Grammar, CommandsWithoutOptionsRefuseEveryOption) {
    // Plain words after them are ignored; the first option is refused, named with the
    // command word as typed.
    expectErrors({
        {{"--help", "x", "--y"}, badArgument("--help", "--y")},
        {{"-h", "--json"}, badArgument("-h", "--json")},
        {{"-v", "--bogus"}, badArgument("-v", "--bogus")},
        {{"--version", "-v"}, badArgument("--version", "-v")},
        {{"languages", "--json"}, badArgument("languages", "--json")},
        {{"devices", "word", "--json"}, badArgument("devices", "--json")},
        {{"devices", "-"}, badArgument("devices", "-")},
    });
}

TEST_F(Grammar, Features) {
    expectParses({
        {{"features"}, Command::Features{false}},
        {{"features", "--json"}, Command::Features{true}},
        {{"features", "--json", "extra"}, Command::Features{true}},
        {{"features", "extra", "--json"}, Command::Features{true}},
        {{"features", "extra"}, Command::Features{false}},
        {{"features", "--json", "--json"}, Command::Features{true}},
    });
    expectErrors({
        {{"features", "--bogus"}, badArgument("features", "--bogus")},
        {{"features", "--json", "--all"}, badArgument("features", "--all")},
    });
}

// Whatever the rule, a user's text comes back at most 200 characters long, cut with "…".
TEST_F(Grammar, EchoedArgumentsAreCut) {
    const std::string longText(100000, 'x');
    const std::string shown = std::string(200, 'x') + "…";
    const std::string korean = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "창";
        return text;
    }();
    std::string koreanShown;
    for (int i = 0; i < 200; ++i) koreanShown += "창";
    koreanShown += "…";
    expectErrors({
        {{longText}, unknownCommand(shown)},
        {{"compress", "-" + longText}, unknownOption("-" + std::string(199, 'x') + "…")},
        {{"compress", "--max-lines", longText}, nonNegative("--max-lines", shown)},
        {{"summarize", "-" + korean}, unknownOption("-" + koreanShown.substr(0, 199 * 3) + "…")},
        {{"windows", longText}, badArgument("windows", shown)},
        {{"help", "a", "-" + longText}, badArgument("help", "-" + std::string(199, 'x') + "…")},
        {{"screen-state", korean}, badArgument("screen-state", koreanShown)},
        {{"ocr", "--display", longText}, "--display must be a number of 1 or more: " + shown},
        // Short texts are shown whole.
        {{"compress", "-" + std::string(199, 'x')}, unknownOption("-" + std::string(199, 'x'))},
    });
}

TEST_F(Grammar, MockMCP) {
    expectParses({
        {{"mock-mcp", "spec.json"}, Command::MockMCP{"spec.json"}},
        {{"mock-mcp", "-"}, Command::MockMCP{"-"}},
        {{"mock-mcp", "./--weird"}, Command::MockMCP{"./--weird"}},
    });
    expectErrors({
        {{"mock-mcp"}, kMockMCP},
        {{"mock-mcp", "a.json", "b.json"}, kMockMCP},
        {{"mock-mcp", "--bogus"}, kMockMCP},
        {{"mock-mcp", "-x"}, kMockMCP},
    });
}

TEST_F(Grammar, Summarize) {
    expectParses({
        {{"summarize"}, Command::Summarize{}},
        {{"summarize", "a.txt", "b.txt"}, Command::Summarize{"b.txt", std::nullopt}},
        {{"summarize", "-", "--goal", "release"}, Command::Summarize{std::nullopt, "release"}},
        {{"summarize", "a.txt", "-"}, Command::Summarize{}},
        {{"summarize", "--goal", "-x", "--goal", "later"}, Command::Summarize{std::nullopt, "later"}},
        {{"summarize", "--goal", "--goal"}, Command::Summarize{std::nullopt, "--goal"}},
    });
    expectErrors({
        {{"summarize", "--goal"}, unknownOption("--goal")},
        {{"summarize", "-x"}, unknownOption("-x")},
        {{"summarize", "a.txt", "--json"}, unknownOption("--json")},
    });
}

TEST_F(Grammar, ScreenState) {
    expectParses({
        {{"screen-state"}, Command::ScreenState{WindowQuery::front(), std::nullopt, false}},
        {{"screen-state", "-w", "4242", "--no-ocr"},
         Command::ScreenState{WindowQuery::id(4242), false, false}},
        {{"screen-state", "--window", "--json"},
         Command::ScreenState{WindowQuery::match("--json"), std::nullopt, false}},
        {{"screen-state", "--ocr", "--no-ocr", "--ocr", "--json"},
         Command::ScreenState{WindowQuery::front(), true, true}},
        {{"screen-state", "-w", "Safari", "-w", "front"},
         Command::ScreenState{WindowQuery::front(), std::nullopt, false}},
    });
    expectErrors({
        {{"screen-state", "-w"}, needsValue("--window")},
        {{"screen-state", "--window"}, needsValue("--window")},
        {{"screen-state", "Safari"}, badArgument("screen-state", "Safari")},
        {{"screen-state", "--json", "--front"}, badArgument("screen-state", "--front")},
    });
}

TEST_F(Grammar, Language) {
    expectParses({
        {{"language"}, Command::Language{}},
        {{"language", "system"}, Command::Language{"system"}},
        {{"language", "pt-BR"}, Command::Language{"pt-BR"}},
        {{"language", "zh-Hant"}, Command::Language{"zh-Hant"}},
        {{"language", "en"}, Command::Language{"en"}},
    });
    expectErrors({
        {{"language", "PT-BR"}, kLanguage},
        {{"language", "pt_BR"}, kLanguage},
        {{"language", "klingon"}, kLanguage},
        {{"language", "System"}, kLanguage},
        {{"language", "en", "ko"}, kLanguage},
    });
}

TEST_F(Grammar, MCPAndDaemon) {
    expectParses({
        {{"mcp"}, Command::MCP{true}},
        {{"mcp", "--no-warmup"}, Command::MCP{false}},
        {{"daemon"}, Command::Daemon{false}},
        {{"daemon", "--plist"}, Command::Daemon{true}},
    });
    expectErrors({
        {{"mcp", "--no-warmup", "--no-warmup"}, badArgument("mcp", "--no-warmup --no-warmup")},
        {{"mcp", "--plist"}, badArgument("mcp", "--plist")},
        {{"daemon", "--no-warmup"}, badArgument("daemon", "--no-warmup")},
        {{"daemon", "--plist", "now"}, badArgument("daemon", "--plist now")},
    });
}

TEST_F(Grammar, Hook) {
    expectParses({
        {{"hook", "pre"}, Command::Hook{HookStage::pre, HookClient::claude}},
        {{"hook", "prompt"}, Command::Hook{HookStage::prompt, HookClient::claude}},
        {{"hook", "stop", "--client", "agy"}, Command::Hook{HookStage::stop, HookClient::agy}},
        {{"hook", "post", "--client", "gemini"}, Command::Hook{HookStage::post, HookClient::gemini}},
    });
    expectErrors({
        {{"hook"}, kHook},
        {{"hook", "during"}, kHook},
        {{"hook", "pre", "codex"}, kHook},
        {{"hook", "pre", "--client"}, kHook},
        {{"hook", "pre", "--client", "cursor"}, kHook},
        {{"hook", "pre", "--client", "Codex"}, kHook},
        {{"hook", "pre", "--agent", "codex"}, kHook},
        {{"hook", "pre", "--client", "codex", "x"}, kHook},
    });
}

TEST_F(Grammar, Connect) {
    expectParses({
        {{"connect", "claude", "--dry-run"}, Command::Connect{"claude", true}},
        {{"connect", "--dry-run", "claude", "--dry-run"}, Command::Connect{"claude", true}},
        {{"connect", "x"}, Command::Connect{"x", false}},
    });
    expectErrors({
        {{"connect"}, kConnect},
        {{"connect", "--dry-run"}, kConnect},
        {{"connect", "codex", "gemini"}, kConnect},
        {{"connect", "codex", "--force"}, kConnect},
        {{"connect", "codex", "-n"}, kConnect},
    });
}

TEST_F(Grammar, GPU) {
    expectParses({
        {{"gpu", "on"}, gpu("on")},
        {{"gpu", "off"}, gpu("off")},
        {{"gpu", "status"}, gpu("status")},
        {{"gpu", "start"}, gpu("start")},
        {{"gpu", "start", "--port", "65535", "--preload", "big,embed"}, gpu("start", 65535, "big,embed")},
        {{"gpu", "start", "--port", "1", "--port", "+9000"}, gpu("start", 9000)},
        {{"gpu", "start", "--preload", "--port"}, gpu("start", 8765, "--port")},
        {{"gpu", "model"}, gpu("model")},
        {{"gpu", "model", "GEMMA"}, gpu("model", 8765, "", GPUPresetName::gemma)},
        {{"gpu", "model", "zuvazi"}, gpu("model", 8765, "", GPUPresetName::zuvazi)},
    });
    expectErrors({
        {{"gpu"}, kGPU},
        {{"gpu", "restart"}, kGPU},
        {{"gpu", "ON"}, kGPU},
        {{"gpu", "start", "--port", "0"}, kGPU},
        {{"gpu", "start", "--port", "65536"}, kGPU},
        {{"gpu", "start", "--port", "eighty"}, kGPU},
        {{"gpu", "start", "--port", "80.0"}, kGPU},
        {{"gpu", "start", "--port", "99999999999999999999"}, kGPU},
        {{"gpu", "start", "--port"}, kGPU},
        {{"gpu", "start", "--host", "x"}, kGPU},
        {{"gpu", "status", "--port", "9000"}, kGPU},
        {{"gpu", "on", "extra"}, kGPU},
        {{"gpu", "model", "llama"}, kGPUModel},
        {{"gpu", "model", "gemma", "now"}, kGPUModel},
    });
}

TEST_F(Grammar, GPUModelTextIsTheSameInEveryLanguage) {
    L10n::setForced(YeltoLanguage::ko);
    EXPECT_EQ(usageMessage({"gpu", "model", "x"}), kGPUModel);
    L10n::setForced(YeltoLanguage::en);
}

TEST_F(Grammar, RenderHTML) {
    expectParses({
        {{"render-html", "page.html", "--out", "shot.png"}, render("page.html", "shot.png")},
        {{"render-html", "page.html", "--width", "800", "--height", "+600", "--out", "-", "--dark",
          "--long-text"},
         render("page.html", "-", 800, 600, true, true)},
        {{"render-html", "p.html", "--out", "a.png", "--out", "b.png", "--width", "1", "--width", "99999"},
         render("p.html", "b.png", 99999)},
        {{"render-html", "page.html", "--overwrite", "--out", "shot.png"},
         render("page.html", "shot.png", 1280, 900, false, false, true)},
    });
    expectErrors({
        {{"render-html"}, kRenderHTML},
        {{"render-html", "--out", "shot.png", "page.html"}, kRenderHTML},
        {{"render-html", "page.html"}, kRenderHTML},
        {{"render-html", "page.html", "--out"}, kRenderHTML},
        {{"render-html", "page.html", "--out", "s.png", "--width", "0"}, kRenderHTML},
        {{"render-html", "page.html", "--out", "s.png", "--height", "wide"}, kRenderHTML},
        {{"render-html", "page.html", "--out", "s.png", "--width"}, kRenderHTML},
        {{"render-html", "page.html", "--out", "s.png", "extra.html"}, kRenderHTML},
    });
}

TEST_F(Grammar, Timemachine) {
    expectParses({
        {{"timemachine", "record"}, Command::TimemachineRecord{30}},
        {{"timemachine", "record", "--every", "2.5"}, Command::TimemachineRecord{2.5}},
        {{"timemachine", "record", "--every", "1e1"}, Command::TimemachineRecord{10}},
        {{"timemachine", "record", "--every", "0x10"}, Command::TimemachineRecord{16}},
        {{"timemachine", "record", "--every", "1e300"}, Command::TimemachineRecord{1e300}},
    });
    expectErrors({
        {{"timemachine"}, kTimemachine},
        {{"timemachine", "play"}, kTimemachine},
        {{"timemachine", "record", "--every", "0"}, kTimemachine},
        {{"timemachine", "record", "--every", "-1"}, kTimemachine},
        {{"timemachine", "record", "--every", "nan"}, kTimemachine},
        {{"timemachine", "record", "--every", "inf"}, kTimemachine},
        {{"timemachine", "record", "--every", "1e400"}, kTimemachine},
        {{"timemachine", "record", "--every", "2,5"}, kTimemachine},
        {{"timemachine", "record", "--every", "5s"}, kTimemachine},
        {{"timemachine", "record", "--every", ""}, kTimemachine},
        {{"timemachine", "record", "--every"}, kTimemachine},
        {{"timemachine", "record", "30"}, kTimemachine},
        {{"timemachine", "record", "--every", "5", "--every", "6"}, kTimemachine},
    });
}

TEST_F(Grammar, Compress) {
    CompressCommand defaults;
    EXPECT_EQ(defaults.options.head, 5);
    EXPECT_EQ(defaults.options.tail, 15);
    EXPECT_EQ(defaults.options.context, 2);
    EXPECT_EQ(defaults.options.maxLines, 200);

    auto with = [](auto change) {
        CompressCommand command;
        change(command);
        return compress(command);
    };
    expectParses({
        {{"compress"}, compress({})},
        {{"compress", "--max-lines", "0"}, with([](auto& c) { c.options.maxLines = 1; })},
        {{"compress", "--max-lines", "+40", "--context", "0"}, with([](auto& c) {
             c.options.maxLines = 40;
             c.options.context = 0;
         })},
        {{"compress", "-k", "-x"}, with([](auto& c) { c.options.keywords = {"-x"}; })},
        {{"compress", "--summary", "--goal", "g", "-k", "e", "--keyword", "w"}, with([](auto& c) {
             c.summarize = true;
             c.goal = "g";
             c.options.keywords = {"e", "w"};
         })},
        {{"compress", "--summarize", "--json", "log.txt"}, with([](auto& c) {
             c.summarize = true;
             c.json = true;
             c.path = "log.txt";
         })},
        {{"compress", "a.log", "-", "b.log"}, with([](auto& c) { c.path = "b.log"; })},
        {{"compress", "a.log", "-"}, compress({})},
        {{"compress", "--goal", "--json"}, with([](auto& c) { c.goal = "--json"; })},
    });
    expectErrors({
        {{"compress", "--max-lines", "-1"}, nonNegative("--max-lines", "-1")},
        {{"compress", "--max-lines", "ten"}, nonNegative("--max-lines", "ten")},
        {{"compress", "--context", "1.5"}, nonNegative("--context", "1.5")},
        {{"compress", "--context", "99999999999999999999"}, nonNegative("--context", "99999999999999999999")},
        {{"compress", "-k"}, needsValue("-k")},
        {{"compress", "--keyword"}, needsValue("--keyword")},
        {{"compress", "--goal"}, needsValue("--goal")},
        {{"compress", "--max-lines"}, needsValue("--max-lines")},
        {{"compress", "a.log", "b.log"}, "compress takes only one file."},
        {{"compress", "--head", "3"}, unknownOption("--head")},
        // The first failing rule decides.
        {{"compress", "-x", "a", "b"}, unknownOption("-x")},
        {{"compress", "a", "b", "-x"}, "compress takes only one file."},
    });
}

TEST_F(Grammar, MessagesFollowTheCurrentLanguage) {
    L10n::setForced(YeltoLanguage::ko);
    EXPECT_EQ(usageMessage({"windows", "-j"}), "windows 명령은 이 인자를 받지 않습니다: -j");
    // Keys without a Korean text fall back to English.
    EXPECT_EQ(usageMessage({"summarize", "-x"}), unknownOption("-x"));
    L10n::setForced(YeltoLanguage::en);
}

TEST_F(Grammar, ParseWindow) {
    struct Case {
        std::string text;
        WindowQuery expected;
    } cases[] = {
        {"front", WindowQuery::front()},
        {"42", WindowQuery::id(42)},
        {"+42", WindowQuery::id(42)},
        {"0", WindowQuery::id(0)},
        {"007", WindowQuery::id(7)},
        {"4294967295", WindowQuery::id(4294967295u)},
        {"4294967296", WindowQuery::match("4294967296")},
        {"-5", WindowQuery::match("-5")},
        {"+", WindowQuery::match("+")},
        {"++1", WindowQuery::match("++1")},
        {" 42", WindowQuery::match(" 42")},
        {"Front", WindowQuery::match("Front")},
        {"Visual Studio Code - main.cpp", WindowQuery::match("Visual Studio Code - main.cpp")},
        {"", WindowQuery::match("")},
        {"４２", WindowQuery::match("４２")},  // full-width digits are text
    };
    for (const auto& c : cases) EXPECT_TRUE(CommandParser::parseWindow(c.text) == c.expected) << c.text;
}

TEST(GPUPresetName, NamedLowerCasesTheName) {
    EXPECT_EQ(gpuPresetNamed("gemma"), GPUPresetName::gemma);
    EXPECT_EQ(gpuPresetNamed("Zuvazi"), GPUPresetName::zuvazi);
    EXPECT_EQ(gpuPresetNamed("gemma "), std::nullopt);
    EXPECT_EQ(gpuPresetNamed(""), std::nullopt);
    EXPECT_EQ(rawValue(GPUPresetName::zuvazi), "zuvazi");
}

TEST(RawValues, RoundTrip) {
    for (auto choice : {ComputeChoice::ane, ComputeChoice::gpu, ComputeChoice::cpu, ComputeChoice::automatic,
                        ComputeChoice::all})
        EXPECT_EQ(computeChoiceFromRawValue(rawValue(choice)), choice);
    EXPECT_EQ(rawValue(ComputeChoice::automatic), "auto");
    EXPECT_EQ(computeChoiceFromRawValue("npu"), std::nullopt);
    EXPECT_EQ(computeChoiceFromRawValue("ANE"), std::nullopt);
    for (auto stage : {HookStage::prompt, HookStage::pre, HookStage::post, HookStage::stop})
        EXPECT_EQ(hookStageFromRawValue(rawValue(stage)), stage);
    for (auto client : {HookClient::claude, HookClient::codex, HookClient::gemini, HookClient::agy})
        EXPECT_EQ(hookClientFromRawValue(rawValue(client)), client);
    EXPECT_EQ(hookClientFromRawValue("cursor"), std::nullopt);
}

// The usage texts the tests use are the ones the program ships.
TEST(UsageTexts, MatchTheBuiltInTable) {
    const L10nTable& builtIn = L10nTable::builtIn();
    if (builtIn.size() == 0) GTEST_SKIP() << "no en.tsv yet";
    const L10nTable fixture = L10nTable::fromSources({{"en", test::usageTexts().at("en")}});
    for (std::string_view key : fixture.keys()) {
        EXPECT_EQ(builtIn.text(key, YeltoLanguage::en), fixture.text(key, YeltoLanguage::en)) << key;
    }
}
