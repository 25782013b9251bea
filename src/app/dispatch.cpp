#include "app/dispatch.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "app/yelto_hooks.h"
#include "cli/command_parser.h"
#include "cli/connect.h"
#include "cli/facade.h"
#include "core/engines.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/output_file.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/text_decoder.h"
#include "core/utf8.h"
#include "gpu/gpu_command.h"
#include "l10n/l10n.h"
#include "media/time_machine_recorder.h"
#include "media/html_renderer.h"
#include "platform/linux_machine_probe.h"
#include "model/summarize_tool.h"
#include "registry/feature_catalog.h"
#include "registry/yelto_tools.h"
#include "scheduler/night_daemon.h"
#include "server/mcp_server.h"
#include "server/stop_signal.h"
#include "testkit/mock_mcp_tool.h"
#include "text/compressor.h"
#include "text/unicode.h"
#include "ocr_screen/ocr_runner.h"
#include "ocr_screen/screen_tools.h"

namespace yelto::Dispatch {

namespace {

// The same cap the tools put on a file they read.
constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Clang 14 does not deduce aggregate template arguments on its own.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed terminal or pipe: nothing left to tell
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string readStandardInput() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw YeltoError::failed("표준 입력을 읽을 수 없습니다: " +
                                     std::system_category().message(errno));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string t(std::string_view key, std::initializer_list<FormatArgument> arguments = {}) {
    return L10n::format(key, arguments, L10n::current());
}

void compress(const CompressCommand& command) {
    const std::string text = readInput(command.path);
    CompressResult result = Compressor::compress(text, command.options);
    if (command.summarize) SummarizeCommand::addSummary(result, command.goal);
    if (command.json) {
        out(Output::json(result.toJSON()));
        return;
    }
    err(t("cli.compress.stats", {result.originalLines, result.estimatedTokensBefore, result.keptLines,
                                 result.estimatedTokensAfter}));
    out(result.text());
}

// Serves until the input ends or a client's SIGTERM or SIGINT stops the server. A stop kills
// the children of the calls it cancels and removes their scratch folders, then ends the
// process at once with 128 + the signal, as the signal itself would have.
void serve(const MCPServer& server) {
    MCPRunOptions options;
    options.stopFd = StopSignal::install();
    options.onStop = [] { Process::killEveryGroup(); };
    const MCPServer::RunEnd end = server.run(STDIN_FILENO, STDOUT_FILENO, options);
    // Every started call has answered at the end of input; a stop cut calls short.
    removeLiveScratchDirs();
    if (end == MCPServer::RunEnd::InputEnded) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + StopSignal::received());
}

void serveMCP(bool warmUp) {
    // What calls of a killed yelto left in the temporary folder goes before any new call starts.
    sweepStaleScratchDirs();
    // The list is built once, before any input is read; the instructions name only its tools.
    ToolList tools = YeltoTools::all();
    std::string instructions = YeltoTools::instructions(tools);
    const MCPServer server("yelto", std::string(Yelto::version), std::move(instructions), std::move(tools),
                           [] { return YeltoSwitch::isEnabled(DediZivaroz::defaultDataDirectory()); });
    if (warmUp) YeltoTools::startWarmUp();
    serve(server);
}

void serveMockMCP(const std::string& path) {
    const std::string text = readInput(path);
    JSONParseError error;
    const std::optional<JSONValue> file = parseJSON(text, &error);
    // Not a YeltoError: the decoder's own words, with status 4.
    if (!file) throw std::runtime_error(error.message);
    ToolList tools;
    for (auto& tool : MockMCPTool::tools(*file)) tools.push_back(std::move(tool));
    const MCPServer server("yelto-mock", std::string(Yelto::version), std::nullopt, std::move(tools));
    serve(server);
}

void features(bool json) {
    // The catalogue's text already ends each line.
    writeAll(STDOUT_FILENO, FeatureCatalog::commandText(json));
}

void language(const std::optional<std::string>& code) {
    if (!code) {
        const std::string_view how = L10n::preference() ? "cli.language.chosen" : "cli.language.system";
        out(t("cli.language.current", {L10n::current().nativeName(), t(how)}));
        std::string list = "system";
        for (const YeltoLanguage language : YeltoLanguage::allCases()) {
            list += ' ';
            list += language.rawValue();
        }
        out(t("cli.language.list", {list}));
        return;
    }
    // The preference changes first, so the confirmation is in the language just chosen.
    if (*code == "system") {
        L10n::setPreference(std::nullopt);
        out(t("cli.language.setSystem", {L10n::systemLanguage().nativeName()}));
        return;
    }
    const auto chosen = YeltoLanguage::fromRawValue(*code);
    if (!chosen) throw YeltoError::usage(t("cli.usage.language"));
    L10n::setPreference(*chosen);
    out(t("cli.language.set", {chosen->nativeName()}));
}

void ocr(const OCRCommand& command) {
    const CommandOutput result = OCRCommands::run(command);
    if (result.out) out(*result.out);
    for (const std::string& remark : result.remarks) err(remark);
}

int gpu(const Command::GPU& command) {
    std::optional<GPUMode::Preset> model;
    if (command.model) model = GPUMode::Preset::named(rawValue(*command.model));
    return GPUCommand::run(command.action, command.port, command.preload, model,
                           [](std::string_view line) { out(line); });
}

// `yelto daemon`: the overnight loop, one per data directory; with --plist the systemd user
// unit that keeps it running.
void daemon(bool plist) {
    // The unit runs elsewhere, so a relative YELTO_DATA_DIR is resolved here.
    const std::filesystem::path dataDirectory = std::filesystem::absolute(DediZivaroz::defaultDataDirectory());
    if (plist) {
        const std::string program = selfPath();
        const std::optional<std::string> unit = NightDaemon::systemdUnit(program, dataDirectory.string());
        if (!unit) throw YeltoError::failed(t("cli.daemon.unitRefused", {Unicode::echoed(program)}));
        writeAll(STDOUT_FILENO, *unit);
        return;
    }
    createPrivateDirectories(dataDirectory / "scheduler");
    const FileLock lock(NightDaemon::lockFile(dataDirectory), FileLock::NoWait{});
    if (!lock.locked()) throw YeltoError::failed(t("cli.daemon.alreadyRunning", {dataDirectory.string()}));
    const NightDaemon::Components parts{std::make_shared<RecurringStore>(dataDirectory),
                                   PartScheduler::create(std::make_shared<const LinuxMachineProbe>()),
                                   JobCatalog::standard(), YeltoTools::all()};
    NightDaemon::run(parts, std::chrono::seconds(300));
}

// `yelto timemachine record`: captures until Ctrl+C or a termination signal, then ends with 0.
void recordTimeMachine(double every) {
    // Before the recogniser's threads start, so the stop signals reach the recorder's sleep.
    const TimeMachineRecorder::Desk desk = TimeMachineRecorder::desktop();
    const auto seconds = static_cast<std::int64_t>(std::min(every, 9.0e18));
    err(t("cli.timemachine.start", {seconds}));
    // Stored moments name their images by path; a relative YELTO_DATA_DIR is resolved once.
    TimeMachineRecorder::record(every, std::filesystem::absolute(DediZivaroz::defaultDataDirectory()),
                                [](std::string_view line) { err(line); }, desk);
}

// `yelto render-html`: the page drawn in the jailed browser; only the result's JSON reaches
// standard output.
void renderHTML(const Command::RenderHTML& command) {
    const std::string html = readInputBytes(command.path);
    if (!utf8::isValid(html))
        throw YeltoError::failed("HTML 파일이 UTF-8 글이 아닙니다: " + Unicode::echoed(command.path));
    // At a terminal the working folder is the one the user typed the paths in.
    OutputRequest place;
    place.given = std::filesystem::absolute(expandTilde(command.out)).string();
    place.inputs = {std::filesystem::path(expandTilde(command.path))};
    place.base = std::filesystem::path(*place.given).parent_path();
    place.format = "PNG";
    place.extensions = {".png"};
    place.overwrite = command.overwrite;
    const OutputFile image = OutputFile::place(place);
    HTMLRenderer::Limits limits;
    limits.dataDirectory = DediZivaroz::defaultDataDirectory();
    const HTMLRenderer::Output result =
        HTMLRenderer::render(html, command.width, command.height, command.dark, command.longText, image, limits);
    out(Output::json(result.json()));
}

// The exit status: 0, or what the command itself gives (gpu start passes on the server's).
int carryOut(const Command& command) {
    int status = 0;
    std::visit(Overloaded{
                   [](const Command::Compress& c) { compress(c.command); },
                   [](const Command::MCP& c) { serveMCP(c.warmUp); },
                   [](const Command::MockMCP& c) { serveMockMCP(c.path); },
                   [](const Command::Features& c) { features(c.json); },
                   [](const Command::Connect& c) { connect(c.client, c.dryRun); },
                   [](const Command::Language& c) { language(c.code); },
                   [](const Command::Help&) { out(Yelto::help()); },
                   [](const Command::Version&) { out("yelto " + std::string(Yelto::version)); },
                   [](const Command::Summarize& c) { out(SummarizeCommand::run(readInput(c.path), c.goal)); },
                   [&status](const Command::GPU& c) { status = gpu(c); },
                   [](const Command::Hook& c) { YeltoHooks::command(c.stage, c.client); },

                   [](const Command::OCR& c) { ocr(c.command); },
                   [](const Command::Windows& c) { out(ScreenCommands::windows(c.json)); },
                   [](const Command::Displays& c) { out(ScreenCommands::displays(c.json)); },
                   [](const Command::ScreenState& c) { out(ScreenCommands::screenState(c)); },
                   [](const Command::Languages&) { out(OCRCommands::languages()); },
                   [](const Command::Devices&) { out(OCRCommands::devices()); },
                   [](const Command::Daemon& c) { daemon(c.plist); },

                   [](const Command::RenderHTML& c) { renderHTML(c); },
                   [](const Command::TimemachineRecord& c) { recordTimeMachine(c.every); },
               },
               command.value);
    return status;
}

}  // namespace

void out(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line += text;
    line += '\n';
    writeAll(STDOUT_FILENO, line);
}

void err(std::string_view text) {
    std::string line = "yelto: ";
    line += text;
    line += '\n';
    writeAll(STDERR_FILENO, line);
}

std::string readInput(const std::optional<std::string>& path) {
    DecodedText decoded = TextDecoder::decode(readInputBytes(path));
    if (const std::string note = decoded.note(); !note.empty()) err(note);
    return std::move(decoded.text);
}

std::string readInputBytes(const std::optional<std::string>& path) {
    if (!path || *path == "-") return readStandardInput();
    try {
        return readFileSafely(expandTilde(*path), kMaxInputBytes);
    } catch (const FileReadError& error) {
        // "File not found" would mislead for a file that is only too large.
        if (error.reason() == FileReadError::Reason::TooLarge) throw YeltoError::failed(error.what());
        throw YeltoError::notFound(t("cli.fileNotFound", {Unicode::echoed(*path)}));
    }
}

std::string selfPath() { return Process::selfPath(); }

void connect(std::string_view client, bool dryRun) {
    const auto known = aiClientFromRawValue(client);
    if (!known) throw YeltoError::usage(t("cli.connect.unknownClient", {Unicode::echoed(client)}));
    const std::string program = selfPath();
    if (*known == AIClient::claude) {
        out(t("cli.connect.claudeHint", {Connect::claudeCommand(program)}));
        out(t("cli.connect.jsonHint", {Connect::mcpJSONSnippet(program)}));
        return;
    }
    const Connect::Registration done = Connect::apply(*known, program, homeDirectory(), dryRun);
    if (dryRun)
        out(t("cli.connect.preview", {done.file.string(), program}));
    else
        out(t(done.backedUp ? "cli.connect.done" : "cli.connect.doneNoBackup", {done.file.string()}));
}

int run(const std::vector<std::string>& arguments) {
    try {
        return carryOut(CommandParser::parse(arguments));
    } catch (const YeltoError& error) {
        err(error.message());
        return error.exitCode();
    } catch (const std::exception& error) {
        err(error.what());
        return 4;
    } catch (...) {
        err("unknown error");
        return 4;
    }
}

}  // namespace yelto::Dispatch
