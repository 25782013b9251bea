// screen_state and list_windows on a private desktop, each beside a peer on the same windows:
// OCR of the window for screen_state, `xwininfo -root -tree` for list_windows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "platform/ocr_engine.h"
#include "platform/screen_state.h"
#include "platform/x11_capture.h"
#include "support/desktop_session.h"

namespace {

using namespace yelto;
using Clock = std::chrono::steady_clock;

struct Figures {
    double median = 0;
    double p95 = 0;
};

Figures measure(int calls, const std::function<void()>& call) {
    call();  // warm: connections, engines, the application's first answers
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        call();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.95)};
}

void report(const char* name, const Figures& f) {
    std::printf("%-58s median %8.2f ms   p95 %8.2f ms\n", name, f.median, f.p95);
}

// Thrown rather than exiting, so the desktop is taken down on the way out.
[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

}  // namespace

void run(int calls) {
    test::DesktopSession desktop({.screen = "1280x1024x24"});
    if (!desktop.ready()) fail(desktop.problem());

    const std::uint32_t form = desktop.openWindow({"--title", "Bench Form", "--x", "40", "--y", "40"});
    if (!form) fail("the form window did not open");
    std::size_t elements = 0;
    for (int i = 0; i < 100 && elements == 0; ++i) {
        elements = ScreenState::read(WindowQuery::id(form), false, 250, ComputeChoice::cpu).elements.size();
        if (!elements) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!elements) fail("the form never showed on the accessibility bus");

    std::printf("screen_state of the form (%zu elements), %d calls\n", elements, calls);
    const Figures tree =
        measure(calls, [&] { ScreenState::read(WindowQuery::id(form), false, 250, ComputeChoice::cpu); });
    report("  screen_state, accessibility tree", tree);
    const Figures chosen = measure(
        calls, [&] { ScreenState::read(WindowQuery::id(form), std::nullopt, 250, ComputeChoice::cpu); });
    report("  screen_state, ocr left to the reader (tree suffices)", chosen);
    const int ocrCalls = std::max(5, calls / 10);
    const Figures ocr = measure(ocrCalls, [&] {
        const CapturedImage image = ScreenCapture::capture(CaptureTarget::window(WindowQuery::id(form)));
        OCREngine::recognize(image.image, image.label, OCROptions{});
    });
    report(("  peer: capture + OCR of the same window (" + std::to_string(ocrCalls) + " calls)").c_str(),
           ocr);
    std::printf("  tree / OCR: median %.3f, p95 %.3f\n\n", tree.median / ocr.median, tree.p95 / ocr.p95);

    if (desktop
            .openWindows({"--title", "Bench Plain", "--kind", "plain", "--count", "49", "--width", "200",
                          "--height", "150", "--x", "300", "--y", "60"})
            .size() != 49)
        fail("the 49 plain windows did not open");
    const std::size_t listed = ScreenCapture::windows().size();
    if (listed != 50) fail("list_windows saw " + std::to_string(listed) + " windows, not 50");

    std::printf("list_windows with %zu windows, %d calls\n", listed, calls);
    const Figures list = measure(calls, [] { ScreenCapture::windows(); });
    report("  list_windows (ScreenCapture::windows)", list);
    const Figures xwininfo = measure(calls, [] {
        const ProcessResult r = Process::run({"xwininfo", "-root", "-tree"});
        if (!r.succeeded()) fail("xwininfo failed (" + std::to_string(r.status) + "): " + r.err);
    });
    report("  peer: xwininfo -root -tree", xwininfo);
    std::printf("  list_windows / xwininfo: median %.3f, p95 %.3f\n", list.median / xwininfo.median,
                list.p95 / xwininfo.p95);
}

int main(int argc, char** argv) {
    try {
        run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 200);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
