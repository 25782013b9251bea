#include "scheduler/night_daemon.h"

#include <cstdio>
#include <exception>

#include "core/utf8.h"

namespace yelto::NightDaemon {

namespace {

// Specifiers ("%n", "%h") are expanded in every setting; "%%" is a literal percent sign.
std::string percentEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// A double-quoted word: quote and backslash escaped, control characters as C escapes.
std::string quotedValue(std::string_view text) {
    std::string out = "\"";
    for (const char c : percentEscaped(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

void run(const Components& parts, std::chrono::nanoseconds interval, std::optional<std::size_t> passes) {
    const SchedulerClock& clock = parts.scheduler->clock();
    for (std::size_t pass = 0; !passes || pass < *passes; ++pass) {
        try {
            runDueJobs(parts.store, *parts.scheduler, parts.catalog, parts.tools, clock.now());
        } catch (...) {
            // The store could not be read or locked this time; the next pass tries again.
        }
        clock.sleep(interval);
        parts.scheduler->pump();
    }
}

std::filesystem::path lockFile(const std::filesystem::path& dataDirectory) {
    return dataDirectory / "scheduler" / "daemon.lock";
}

bool acceptsProgramPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || !utf8::isValid(path)) return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

std::optional<std::string> systemdUnit(std::string_view program, std::string_view dataDirectory) {
    if (!acceptsProgramPath(program) || !utf8::isValid(dataDirectory)) return std::nullopt;
    std::string text = "[Unit]\nDescription=Yelto overnight job daemon\n\n[Service]\n";
    text += "ExecStart=\"" + percentEscaped(program) + "\" daemon\n";
    text += "Environment=" + quotedValue("YELTO_DATA_DIR=" + std::string(dataDirectory)) + "\n";
    text += "Restart=always\nRestartSec=10\nNice=10\nCPUSchedulingPolicy=batch\nIOSchedulingClass=idle\n\n";
    text += "[Install]\nWantedBy=default.target\n";
    return text;
}

}  // namespace yelto::NightDaemon
