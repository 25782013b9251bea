#include "cli/command_parser.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "core/error.h"
#include "core/strings.h"
#include "l10n/l10n.h"
#include "text/unicode.h"

namespace yelto {

std::optional<GPUPresetName> gpuPresetNamed(std::string_view name) {
    const std::string lowered = Unicode::toLower(name);
    for (GPUPresetName preset : {GPUPresetName::gemma, GPUPresetName::zuvazi})
        if (rawValue(preset) == lowered) return preset;
    return std::nullopt;
}

namespace CommandParser {

namespace {

using Arguments = std::vector<std::string>;

// Every usage error of the grammar; a user's text is shown back cut to a bounded length.
[[noreturn]] void usage(std::string_view key, std::initializer_list<std::string_view> arguments = {}) {
    std::vector<FormatArgument> shown;
    shown.reserve(arguments.size());
    for (std::string_view argument : arguments) shown.emplace_back(Unicode::echoed(argument));
    throw YeltoError::usage(L10n::format(key, shown, L10n::current()));
}

// Every word and option of the grammar is ASCII without "K", ";" or "`", so the only text
// canonically equivalent to one is the word itself: a byte comparison is exact.
bool same(std::string_view argument, std::string_view word) { return argument == word; }

bool isAnyOf(std::string_view argument, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (same(argument, word)) return true;
    return false;
}

bool beginsWithHyphen(std::string_view argument) { return !argument.empty() && argument[0] == '-'; }

std::string joined(const Arguments& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ' ';
        text += arguments[i];
    }
    return text;
}

// A number in the form strtod reads in the POSIX locale, the whole text consumed.
std::optional<double> readDouble(std::string_view text) {
    static const locale_t posix = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string copy(text);
    if (copy.empty() || copy.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = ::strtod_l(copy.c_str(), &end, posix);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// The pieces between commas, empty ones dropped, each trimmed (trimmed pieces may be empty).
std::vector<std::string_view> commaPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        if (!piece.empty()) pieces.push_back(Unicode::trimSpaces(piece));
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

Command parseMockMCP(const Arguments& arguments) {
    // An option is not a file name ("./-x" names a file that starts with a hyphen); a lone "-"
    // is standard input, as for the other commands that read a file.
    if (arguments.size() != 1 || (beginsWithHyphen(arguments[0]) && arguments[0] != "-")) usage("cli.usage.mockMCP");
    return Command::MockMCP{arguments[0]};
}

Command parseSummarize(const Arguments& arguments) {
    Command::Summarize summarize;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (same(argument, "--goal") && i + 1 < arguments.size()) {
            summarize.goal = arguments[++i];
        } else if (same(argument, "-")) {
            summarize.path.reset();
        } else if (beginsWithHyphen(argument)) {
            usage("cli.usage.unknownOption", {argument});
        } else {
            summarize.path = argument;
        }
    }
    return summarize;
}

Command parseScreenState(const Arguments& arguments) {
    Command::ScreenState state;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (isAnyOf(argument, {"--window", "-w"})) {
            if (i + 1 >= arguments.size()) usage("cli.usage.needsValue", {"--window"});
            state.window = parseWindow(arguments[++i]);
        } else if (same(argument, "--ocr")) {
            state.ocr = true;
        } else if (same(argument, "--no-ocr")) {
            state.ocr = false;
        } else if (same(argument, "--json")) {
            state.json = true;
        } else {
            usage("cli.usage.badArgument", {"screen-state", argument});
        }
    }
    return state;
}

Command parseLanguage(const Arguments& arguments) {
    if (arguments.empty()) return Command::Language{};
    if (arguments.size() > 1) usage("cli.usage.language");
    if (same(arguments[0], "system")) return Command::Language{"system"};
    for (YeltoLanguage language : YeltoLanguage::allCases())
        if (same(arguments[0], language.rawValue()))
            return Command::Language{std::string(language.rawValue())};
    usage("cli.usage.language");
}

// "mcp --no-warmup" and "daemon --plist": the command's one flag alone, or nothing.
bool onlyFlag(const Arguments& arguments, std::string_view word, std::string_view flag) {
    if (arguments.empty()) return false;
    if (arguments.size() == 1 && same(arguments[0], flag)) return true;
    usage("cli.usage.badArgument", {word, joined(arguments)});
}

// Commands without options ignore plain words after them but refuse anything that looks
// like an option, so a mistyped flag never passes silently. Options other than the allowed
// one are refused the same way.
void noOptions(const Arguments& arguments, std::string_view word, std::string_view allowed = {}) {
    for (const std::string& argument : arguments)
        if (argument.starts_with('-') && (allowed.empty() || !same(argument, allowed)))
            usage("cli.usage.badArgument", {word, argument});
}

Command parseHook(const Arguments& arguments) {
    const auto stage = arguments.empty() ? std::nullopt : hookStageFromRawValue(arguments[0]);
    if (!stage) usage("cli.usage.hook");
    if (arguments.size() == 1) return Command::Hook{*stage, HookClient::claude};
    if (arguments.size() == 3 && same(arguments[1], "--client")) {
        if (const auto client = hookClientFromRawValue(arguments[2])) return Command::Hook{*stage, *client};
    }
    usage("cli.usage.hook");
}

Command parseConnect(const Arguments& arguments) {
    std::vector<std::string_view> words;
    bool dryRun = false;
    for (const std::string& argument : arguments) {
        if (!beginsWithHyphen(argument)) {
            words.push_back(argument);
        } else if (same(argument, "--dry-run")) {
            dryRun = true;
        } else {
            usage("cli.usage.connect");
        }
    }
    if (words.size() != 1) usage("cli.usage.connect");
    return Command::Connect{std::string(words[0]), dryRun};
}

Command parseGPU(const Arguments& arguments) {
    if (arguments.empty()) usage("cli.usage.gpu");
    if (same(arguments[0], "model")) {
        Command::GPU gpu;
        gpu.action = "model";
        if (arguments.size() == 1) return gpu;
        if (arguments.size() == 2) {
            if (const auto preset = gpuPresetNamed(arguments[1])) {
                gpu.model = preset;
                return gpu;
            }
        }
        // The one usage text that is the same in every language.
        throw YeltoError::usage("사용법: yelto gpu model [gemma|zuvazi]");
    }

    Command::GPU gpu;
    for (std::string_view action : {"on", "off", "status", "start"})
        if (same(arguments[0], action)) gpu.action = action;
    if (gpu.action.empty()) usage("cli.usage.gpu");
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        if (gpu.action != "start" || i + 1 >= arguments.size()) usage("cli.usage.gpu");
        const std::string& value = arguments[i + 1];
        if (same(arguments[i], "--port")) {
            const auto port = Strings::parseInteger(value);
            if (!port || *port < 1 || *port > 65535) usage("cli.usage.gpu");
            gpu.port = *port;
        } else if (same(arguments[i], "--preload")) {
            gpu.preload = value;
        } else {
            usage("cli.usage.gpu");
        }
    }
    return gpu;
}

Command parseRenderHTML(const Arguments& arguments) {
    auto fail = [] { usage("cli.usage.renderHTML"); };
    if (arguments.empty() || beginsWithHyphen(arguments[0])) fail();
    Command::RenderHTML render;
    render.path = arguments[0];
    std::optional<std::string> out;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (isAnyOf(argument, {"--width", "--height", "--out"})) {
            if (i + 1 >= arguments.size()) fail();
            const std::string& value = arguments[++i];
            if (same(argument, "--out")) {
                out = value;
                continue;
            }
            const auto size = Strings::parseInteger(value);
            if (!size || *size < 1) fail();
            (same(argument, "--width") ? render.width : render.height) = *size;
        } else if (same(argument, "--dark")) {
            render.dark = true;
        } else if (same(argument, "--long-text")) {
            render.longText = true;
        } else if (same(argument, "--overwrite")) {
            render.overwrite = true;
        } else {
            fail();
        }
    }
    if (!out) fail();
    render.out = std::move(*out);
    return render;
}

Command parseTimemachine(const Arguments& arguments) {
    if (arguments.empty() || !same(arguments[0], "record")) usage("cli.usage.timemachine");
    if (arguments.size() == 1) return Command::TimemachineRecord{};
    if (arguments.size() == 3 && same(arguments[1], "--every")) {
        // NaN fails the comparison; infinity (or an overflowing text) cannot be slept.
        if (const auto every = readDouble(arguments[2]); every && *every > 0 && std::isfinite(*every))
            return Command::TimemachineRecord{*every};
    }
    usage("cli.usage.timemachine");
}

}  // namespace

Command parse(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return Command::Help{};
    const std::string& word = arguments[0];
    const Arguments rest(arguments.begin() + 1, arguments.end());

    if (isAnyOf(word, {"-h", "--help", "help"})) {
        noOptions(rest, word);
        return Command::Help{};
    }
    if (isAnyOf(word, {"-v", "--version", "version"})) {
        noOptions(rest, word);
        return Command::Version{};
    }
    if (same(word, "ocr")) return Command::OCR{parseOCR(rest)};
    if (same(word, "windows")) return Command::Windows{onlyJSONFlag(rest, "windows")};
    if (same(word, "displays")) return Command::Displays{onlyJSONFlag(rest, "displays")};
    if (same(word, "languages")) {
        noOptions(rest, word);
        return Command::Languages{};
    }
    if (same(word, "devices")) {
        noOptions(rest, word);
        return Command::Devices{};
    }
    if (same(word, "mock-mcp")) return parseMockMCP(rest);
    if (same(word, "compress")) return Command::Compress{parseCompress(rest)};
    if (same(word, "summarize")) return parseSummarize(rest);
    if (same(word, "screen-state")) return parseScreenState(rest);
    if (same(word, "features")) {
        noOptions(rest, word, "--json");
        bool json = false;
        for (const std::string& argument : rest) json = json || same(argument, "--json");
        return Command::Features{json};
    }
    if (same(word, "language")) return parseLanguage(rest);
    if (same(word, "mcp")) return Command::MCP{!onlyFlag(rest, "mcp", "--no-warmup")};
    if (same(word, "daemon")) return Command::Daemon{onlyFlag(rest, "daemon", "--plist")};
    if (same(word, "hook")) return parseHook(rest);
    if (same(word, "connect")) return parseConnect(rest);
    if (same(word, "gpu")) return parseGPU(rest);
    if (same(word, "render-html")) return parseRenderHTML(rest);
    if (same(word, "timemachine")) return parseTimemachine(rest);
    usage("cli.usage.unknownCommand", {word});
}

CompressCommand parseCompress(const std::vector<std::string>& arguments) {
    CompressCommand command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) usage("cli.usage.needsValue", {argument});
            return arguments[++i];
        };
        auto nonNegative = [&]() {
            const std::string& text = value();
            const auto number = Strings::parseInteger(text);
            if (!number || *number < 0) usage("cli.usage.nonNegative", {argument, text});
            return *number;
        };
        if (isAnyOf(argument, {"--summary", "--summarize"})) {
            command.summarize = true;
        } else if (same(argument, "--goal")) {
            command.goal = value();
        } else if (same(argument, "--json")) {
            command.json = true;
        } else if (isAnyOf(argument, {"--keyword", "-k"})) {
            command.options.keywords.push_back(value());
        } else if (same(argument, "--max-lines")) {
            command.options.maxLines = std::max<std::int64_t>(nonNegative(), 1);
        } else if (same(argument, "--context")) {
            command.options.context = nonNegative();
        } else if (same(argument, "-")) {
            command.path.reset();
        } else if (beginsWithHyphen(argument)) {
            usage("cli.usage.unknownOption", {argument});
        } else {
            if (command.path) usage("cli.usage.compressOneFile");
            command.path = argument;
        }
    }
    return command;
}

Rect parseRegion(std::string_view text) {
    const std::vector<std::string_view> pieces = commaPieces(text);
    if (pieces.size() != 4) usage("cli.usage.region");
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto number = readDouble(pieces[i]);
        if (!number) usage("cli.usage.region");
        numbers[i] = *number;
    }
    const Rect rect{numbers[0], numbers[1], numbers[2], numbers[3]};
    // Written so that NaN fails every test.
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0)) usage("cli.usage.region");
    return rect;
}

bool onlyJSONFlag(const std::vector<std::string>& arguments, std::string_view word) {
    return onlyFlag(arguments, word, "--json");
}

OCRCommand parseOCR(const std::vector<std::string>& arguments) {
    OCROptions options;
    std::vector<std::string> images;
    bool clipboard = false;
    bool screen = false;
    std::optional<std::int64_t> display;
    std::optional<Rect> region;
    std::optional<WindowQuery> window;
    std::optional<std::string> savePath;
    bool json = false;
    bool copy = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The option's value; an argument that begins with "--" is the next option, not a value.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--"))
                usage("cli.usage.needsValue", {argument});
            return arguments[++i];
        };
        if (isAnyOf(argument, {"--image", "-i"})) {
            images.push_back(value());
        } else if (same(argument, "--clipboard")) {
            clipboard = true;
        } else if (isAnyOf(argument, {"--screen", "-s"})) {
            screen = true;
        } else if (same(argument, "--display")) {
            const std::string& text = value();
            const auto number = Strings::parseInteger(text);
            if (!number || *number < 1) usage("cli.usage.display", {text});
            display = number;
        } else if (same(argument, "--region")) {
            region = parseRegion(value());
        } else if (isAnyOf(argument, {"--window", "-w"})) {
            window = parseWindow(value());
        } else if (same(argument, "--front")) {
            window = WindowQuery::front();
        } else if (same(argument, "--json")) {
            json = true;
        } else if (isAnyOf(argument, {"--copy", "-c"})) {
            copy = true;
        } else if (same(argument, "--save")) {
            savePath = value();
        } else if (same(argument, "--fast")) {
            options.fast = true;
        } else if (same(argument, "--device")) {
            const std::string& text = value();
            const auto device = computeChoiceFromRawValue(text);
            if (!device) usage("cli.usage.device", {text});
            options.device = *device;
        } else if (same(argument, "--no-correction")) {
            options.languageCorrection = false;
        } else if (same(argument, "--lang")) {
            const std::vector<std::string_view> pieces = commaPieces(value());
            if (pieces.empty()) usage("cli.usage.lang");
            std::vector<std::string> languages;
            for (std::string_view piece : pieces) {
                if (piece.empty()) usage("cli.usage.lang");
                languages.emplace_back(piece);
            }
            options.languages = std::move(languages);
        } else if (same(argument, "--min-confidence")) {
            const std::string& text = value();
            const auto confidence = readDouble(text);
            if (!confidence || !(*confidence >= 0 && *confidence <= 1))
                usage("cli.usage.minConfidence", {text});
            options.minConfidence = *confidence;
        } else if (beginsWithHyphen(argument)) {
            usage("cli.usage.unknownOption", {argument});
        } else {
            images.push_back(argument);
        }
    }

    const bool screenKind = screen || display || region || window;
    const int kinds = int(!images.empty()) + int(clipboard) + int(screenKind);
    if (kinds == 0) usage("cli.usage.ocrNoInput");
    if (kinds > 1) usage("cli.usage.ocrManyInputs");
    if (window && (region || display)) usage("cli.usage.windowConflict");

    OCRCommand command;
    if (!images.empty()) {
        command.input = OCRInput::images(std::move(images));
    } else if (clipboard) {
        command.input = OCRInput::clipboard();
    } else if (window) {
        command.input = OCRInput::screen(CaptureTarget::window(std::move(*window)));
    } else if (region) {
        command.input = OCRInput::screen(CaptureTarget::region(*region, display));
    } else {
        command.input = OCRInput::screen(CaptureTarget::display(display));
    }
    if (savePath && std::holds_alternative<OCRInput::Images>(command.input.value))
        usage("cli.usage.saveOnlyCapture");
    command.options = std::move(options);
    command.json = json;
    command.copy = copy;
    command.savePath = std::move(savePath);
    return command;
}

}  // namespace CommandParser

}  // namespace yelto
