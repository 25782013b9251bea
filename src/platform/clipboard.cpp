#include "platform/clipboard.h"

#include <chrono>
#include <cstdlib>

#include "core/error.h"
#include "core/process.h"

namespace yelto::Clipboard {
namespace {

using namespace std::chrono_literals;

enum class Backend { Wayland, X11 };

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

std::string unreachable(std::string_view why) { return "클립보드를 읽을 수 없습니다: " + std::string(why); }

// Wayland's own tools when the session is Wayland and they are installed, else X11's xclip.
Backend backend() {
    if (set("WAYLAND_DISPLAY") && Process::available("wl-paste")) return Backend::Wayland;
    if (set("DISPLAY")) {
        if (!Process::available("xclip")) throw YeltoError::failed(unreachable("xclip이 설치되어 있지 않습니다."));
        return Backend::X11;
    }
    if (set("WAYLAND_DISPLAY")) throw YeltoError::failed(unreachable("wl-clipboard가 설치되어 있지 않습니다."));
    throw YeltoError::failed(unreachable("디스플레이가 없습니다 (DISPLAY, WAYLAND_DISPLAY)."));
}

ProcessResult read(const std::vector<std::string>& argv, std::size_t cap) {
    ProcessOptions options;
    options.timeout = 10s;
    options.outputCap = cap;
    try {
        return Process::run(argv, options);
    } catch (const ProcessStartError& e) {
        throw YeltoError::failed(unreachable(e.what()));
    }
}

}  // namespace

void copy(std::string_view text) {
    try {
        std::vector<std::string> argv;
        if (set("WAYLAND_DISPLAY") && Process::available("wl-copy"))
            argv = {"wl-copy"};
        else if (set("DISPLAY") && Process::available("xclip"))
            argv = {"xclip", "-selection", "clipboard", "-in"};
        else
            return;
        ProcessOptions options;
        options.input = std::string(text);
        options.timeout = 10s;
        // Both tools stay behind in the background to serve the selection; only their first
        // process is awaited.
        options.captureOutput = false;
        Process::run(argv, options);
    } catch (...) {
    }
}

std::vector<std::string> types() {
    const Backend b = backend();
    const ProcessResult r = b == Backend::Wayland ? read({"wl-paste", "--list-types"}, 1 << 20)
                                                  : read({"xclip", "-selection", "clipboard", "-out", "-target", "TARGETS"},
                                                         1 << 20);
    std::vector<std::string> out;
    // Both tools fail when nothing is copied.
    if (!r.succeeded()) return out;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
        std::size_t end = r.out.find('\n', pos);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

std::optional<std::string> data(std::string_view type, std::size_t maxBytes) {
    const Backend b = backend();
    const std::string t(type);
    const ProcessResult r = b == Backend::Wayland
                                ? read({"wl-paste", "--no-newline", "--type", t}, maxBytes)
                                : read({"xclip", "-selection", "clipboard", "-out", "-target", t}, maxBytes);
    if (r.outputCapped) throw YeltoError::failed("이미지로 읽을 수 없는 데이터입니다.");
    if (!r.succeeded() || r.out.empty()) return std::nullopt;
    return r.out;
}

}  // namespace yelto::Clipboard
