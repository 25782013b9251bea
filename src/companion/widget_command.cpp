#include "companion/widget_command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "companion/cairo_painter.h"
#include "companion/usage_monitor.h"
#include "companion/widget_l10n.h"
#include "core/engines.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/output_file.h"
#include "core/settings.h"
#include "core/store.h"
#include "l10n/l10n.h"

namespace yelto::WidgetCommand {

namespace {

constexpr const char* usageText =
    "usage: yelto-widget render [--family small|medium] [--scheme dark|light]\n"
    "                           [--presentation widget|banner|expanded|compact|minimal] [--limited]\n"
    "                           [--usage FILE | --preview] [--scale N] [--overwrite] --out FILE.png\n"
    "       yelto-widget sample [--every SECONDS] [--count N] [--sysfs DIR]\n"
    "       yelto-widget show [--family small|medium] [--scheme dark|light] [--usage FILE]\n"
    "       yelto-widget gallery\n";

// Options of the form --name value or --flag, each allowed once.
struct Options {
    std::vector<std::pair<std::string, std::optional<std::string>>> given;

    std::optional<std::string> value(std::string_view name) const {
        for (const auto& [key, v] : given)
            if (key == name) return v;
        return std::nullopt;
    }
    bool flag(std::string_view name) const {
        for (const auto& entry : given)
            if (entry.first == name) return true;
        return false;
    }
};

Options parseOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& valued,
                     const std::vector<std::string>& flags) {
    Options options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        const bool takesValue = std::find(valued.begin(), valued.end(), name) != valued.end();
        if (!takesValue && std::find(flags.begin(), flags.end(), name) == flags.end())
            throw YeltoError::usage("unknown option " + name + " for " + arguments[0]);
        if (options.flag(name)) throw YeltoError::usage(name + " given twice");
        if (!takesValue) {
            options.given.emplace_back(name, std::nullopt);
            continue;
        }
        if (i + 1 >= arguments.size()) throw YeltoError::usage(name + " needs a value");
        options.given.emplace_back(name, arguments[++i]);
    }
    return options;
}

double positiveNumber(const std::string& name, const std::string& text, double maximum) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > maximum)
        throw YeltoError::usage(name + " must be a number above 0 and at most " + Output::decimal(maximum) + ", not " + text);
    return value;
}

template <typename T>
T choose(const Options& options, std::string_view name, std::initializer_list<std::pair<const char*, T>> choices,
         T fallback) {
    const auto text = options.value(name);
    if (!text) return fallback;
    std::string names;
    for (const auto& [word, value] : choices) {
        if (*text == word) return value;
        names += names.empty() ? word : std::string("|") + word;
    }
    throw YeltoError::usage(std::string(name) + " takes " + names + ", not " + *text);
}

ViewChoice viewChoice(const Options& options) {
    ViewChoice choice;
    choice.family = choose(options, "--family", {{"small", WidgetFamily::small}, {"medium", WidgetFamily::medium}},
                           WidgetFamily::small);
    choice.scheme = choose(options, "--scheme", {{"dark", ColorScheme::dark}, {"light", ColorScheme::light}},
                           ColorScheme::dark);
    choice.live = choose<std::optional<LivePresentation>>(options, "--presentation",
                                                          {{"widget", std::nullopt},
                                                           {"banner", LivePresentation::banner},
                                                           {"expanded", LivePresentation::expanded},
                                                           {"compact", LivePresentation::compact},
                                                           {"minimal", LivePresentation::minimal}},
                                                          std::nullopt);
    choice.limited = options.flag("--limited");
    return choice;
}

std::filesystem::path usagePath(const Options& options) {
    if (const auto file = options.value("--usage")) {
        if (file->find('\0') != std::string::npos || file->empty()) throw YeltoError::usage("--usage needs a file path");
        return *file;
    }
    return UsageSnapshots::filePath();
}

int render(const std::vector<std::string>& arguments) {
    const Options options = parseOptions(arguments, {"--family", "--scheme", "--presentation", "--usage", "--scale", "--out"},
                                         {"--limited", "--overwrite", "--preview"});
    const ViewChoice choice = viewChoice(options);
    const auto out = options.value("--out");
    if (!out || out->empty()) throw YeltoError::usage("render needs --out FILE.png");
    if (out->find('\0') != std::string::npos) throw YeltoError::usage("render needs --out FILE.png");
    // At a terminal the working folder is the one the user typed the path in.
    OutputRequest place;
    place.given = std::filesystem::absolute(expandTilde(*out)).string();
    place.base = std::filesystem::path(*place.given).parent_path();
    place.format = "PNG";
    place.extensions = {".png"};
    place.overwrite = options.flag("--overwrite");
    const OutputFile image = OutputFile::place(place);
    const double scale = options.value("--scale") ? positiveNumber("--scale", *options.value("--scale"), 16) : 2;
    // The gallery's preview shows the sample figures and reads no file; a live widget without
    // usable figures shows the empty state, never figures nobody measured.
    if (options.flag("--preview") && options.value("--usage"))
        throw YeltoError::usage("--preview reads no usage file: drop --usage");
    std::optional<UsageSnapshot> snapshot;
    if (options.flag("--preview")) snapshot = UsageSnapshots::placeholder();
    else {
        const std::filesystem::path file = usagePath(options);
        snapshot = UsageSnapshots::load(file);
        if (!snapshot) {
            std::cerr << "yelto-widget: no usable usage figures in " << file.string() << "; drawing the empty state\n";
            snapshot = UsageSnapshots::empty();
        }
    }
    const DisplayList list = build(*snapshot, choice, CairoPainter::measurer());
    image.writeVia([&](const std::filesystem::path& fresh) { CairoPainter::writePNG(list, scale, fresh); });
    return 0;
}

int sample(const std::vector<std::string>& arguments) {
    const Options options = parseOptions(arguments, {"--every", "--count", "--sysfs"}, {});
    const double every = options.value("--every") ? positiveNumber("--every", *options.value("--every"), 86400) : 5;
    long long count = -1;
    if (const auto text = options.value("--count"))
        count = static_cast<long long>(positiveNumber("--count", *text, 1e12));
    const std::filesystem::path root = options.value("--sysfs").value_or("/sys");
    auto monitor = AIUsageMonitor::open(root, AIUsageMonitor::monotonicNow);
    if (!monitor) throw YeltoError::failed(AIUsageMonitor::sought(root));
    const std::filesystem::path file = UsageSnapshots::filePath();
    const auto interval = std::chrono::duration<double>(every);
    for (long long written = 0; count < 0 || written < count; ++written) {
        std::this_thread::sleep_for(interval);
        const AIUsage usage = monitor->sample();
        std::optional<std::string> lang;
        if (const auto language = L10n::preference()) lang = std::string(language->rawValue());
        const bool enabled = YeltoSwitch::isEnabled(DediZivaroz::defaultDataDirectory());
        writeFileAtomically(file, UsageSnapshots::encode(
                                      UsageSnapshots::fromUsage(usage, enabled, ReferenceDate::now(), std::move(lang))));
    }
    return 0;
}

}  // namespace

std::string galleryName() { return WidgetL10n::text("widget.gallery.name", std::nullopt); }

std::string galleryDescription() {
    return WidgetL10n::text("widget.part.neural", std::nullopt) + " · " +
           WidgetL10n::text("widget.part.accelerator", std::nullopt) + " · GPU";
}

DisplayList build(const UsageSnapshot& snapshot, const ViewChoice& choice, const TextMeasure& measure) {
    if (choice.live) return LiveActivityView::build(snapshot, *choice.live, choice.limited, measure);
    return UsageWidgetView::build(snapshot, choice.family, choice.scheme, measure);
}

int run(const std::vector<std::string>& arguments) {
    try {
        if (arguments.empty()) throw YeltoError::usage("a command is needed");
        const std::string& command = arguments[0];
        if (command == "render") return render(arguments);
        if (command == "sample") return sample(arguments);
        if (command == "show") {
            const Options options = parseOptions(arguments, {"--family", "--scheme", "--usage"}, {});
            return show(viewChoice(options), usagePath(options));
        }
        if (command == "gallery") {
            parseOptions(arguments, {}, {});
            std::cout << galleryName() << "\n" << galleryDescription() << "\n";
            return 0;
        }
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << usageText;
            return 0;
        }
        throw YeltoError::usage("unknown command " + command);
    } catch (const YeltoError& error) {
        std::cerr << "yelto-widget: " << error.what() << "\n";
        if (error.kind() == YeltoError::Kind::Usage) {
            std::cerr << usageText;
            return 1;
        }
        return 4;
    } catch (const std::exception& error) {
        std::cerr << "yelto-widget: " << error.what() << "\n";
        return 4;
    }
}

}  // namespace yelto::WidgetCommand
