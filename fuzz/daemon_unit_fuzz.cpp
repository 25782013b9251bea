// The systemd user unit of the daemon for any program path (before the first NUL) and data
// directory (after it). A path systemd would refuse gets no unit; any other gets the fixed lines,
// with the path and the directory read back exactly from ExecStart and Environment after
// undoing the escapes, and no line a value could add.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "scheduler/night_daemon.h"

using namespace yelto;

namespace {

// "%%" back to "%"; none for a lone "%", which systemd would expand.
std::optional<std::string> percentUnescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 1 >= text.size() || text[i + 1] != '%') return std::nullopt;
            ++i;
        }
        out += text[i];
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The C escapes of a double-quoted value undone; none for a raw quote, backslash or control byte.
std::optional<std::string> cUnescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (text[i] == '"' || byte < 0x20 || byte == 0x7f) return std::nullopt;
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'x': {
                if (i + 2 >= text.size()) return std::nullopt;
                const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> between(std::string_view line, std::string_view head, std::string_view tail) {
    if (line.size() < head.size() + tail.size() || !line.starts_with(head) || !line.ends_with(tail))
        return std::nullopt;
    return std::string(line.substr(head.size(), line.size() - head.size() - tail.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [program, directory] = fuzz::splitAtNUL(fuzz::text(data, size));
    const std::optional<std::string> unit = NightDaemon::systemdUnit(program, directory);
    if (!NightDaemon::acceptsProgramPath(program) || !utf8::isValid(directory)) {
        if (unit) fuzz::fail("a unit for a path systemd refuses");
        return 0;
    }
    if (!unit) fuzz::fail("no unit for an accepted path");
    if (unit->empty() || unit->back() != '\n') fuzz::fail("the unit does not end with one line feed");
    std::vector<std::string> lines = fuzz::pieces(std::string_view(*unit).substr(0, unit->size() - 1), '\n');
    const std::vector<std::string> fixed = {"[Unit]",
                                            "Description=Yelto overnight job daemon",
                                            "",
                                            "[Service]",
                                            "",
                                            "",
                                            "Restart=always",
                                            "RestartSec=10",
                                            "Nice=10",
                                            "CPUSchedulingPolicy=batch",
                                            "IOSchedulingClass=idle",
                                            "",
                                            "[Install]",
                                            "WantedBy=default.target"};
    if (lines.size() != fixed.size()) fuzz::fail("the unit has another number of lines");
    for (std::size_t i = 0; i < fixed.size(); ++i)
        if (i != 4 && i != 5 && lines[i] != fixed[i]) fuzz::fail("a fixed line of the unit changed");
    const std::optional<std::string> exec = between(lines[4], "ExecStart=\"", "\" daemon");
    if (!exec || exec->find_first_of("\"\\") != std::string::npos) fuzz::fail("ExecStart is not one quoted path");
    if (percentUnescaped(*exec) != std::string(program)) fuzz::fail("ExecStart does not name the program");
    const std::optional<std::string> environment = between(lines[5], "Environment=\"", "\"");
    const std::optional<std::string> value = environment ? cUnescaped(*environment) : std::nullopt;
    if (!value) fuzz::fail("Environment is not one quoted value");
    if (percentUnescaped(*value) != "YELTO_DATA_DIR=" + std::string(directory))
        fuzz::fail("Environment does not name the data directory");
    return 0;
}
