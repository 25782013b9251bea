// eye_look and eye_find round trips: per-call wall time, median and p95 in milliseconds.
//
//   eye_bench fake [calls]   a scripted source with a 200-element window, beside writing the
//                            same look as JSON (what a client would otherwise be sent)
//   eye_bench linux [calls]  this machine's eye source on a GTK fixture window of a private
//                            desktop (Xvfb, AT-SPI), beside one capture of the same window
//
// The source is built once, as the server builds its tool list once.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/output.h"
#include "eye/eye_tools.h"
#include "eye/local_eye.h"
#include "eye/screen_eye_source.h"
#include "platform/eye_source_linux.h"
#include "platform/x11_capture.h"
#include "support/desktop_session.h"
#include "text/text_features.h"

namespace {

using namespace yelto;

struct Figures {
    double median = 0;
    double p95 = 0;
};

Figures measure(int calls, const std::function<void()>& call) {
    for (int i = 0; i < std::max(1, calls / 10); ++i) call();  // warm caches and tables
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        call();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    return {at(0.5), at(0.95)};
}

void report(const char* name, const Figures& f, const Figures* peer = nullptr) {
    std::printf("%-34s median %8.3f ms   p95 %8.3f ms", name, f.median, f.p95);
    if (peer && peer->median > 0) std::printf("   x%.2f of the peer", f.median / peer->median);
    std::printf("\n");
}

// Hands out one of two looks in turn: the window as it was, and the same with one change.
class ScriptedSource final : public EyeSource {
public:
    explicit ScriptedSource(std::vector<EyeSnapshot> looks) : looks_(std::move(looks)) {}
    EyeSnapshot snapshot(const std::optional<std::string>&, std::optional<bool>,
                         std::int64_t maxElements) const override {
        const std::lock_guard guard(lock_);
        EyeSnapshot s = looks_[next_++ % looks_.size()];
        if (s.elements.size() > static_cast<std::size_t>(std::max<std::int64_t>(0, maxElements)))
            s.elements.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, maxElements)));
        return s;
    }

private:
    std::vector<EyeSnapshot> looks_;
    mutable std::mutex lock_;
    mutable std::size_t next_ = 0;
};

EyeSnapshot window(bool changed) {
    static const char* roles[] = {"button", "field", "text", "link", "checkbox", "text", "text", "menu"};
    static const char* words[] = {"저장",    "검색",   "설정",   "보내기",      "받은 편지함",
                                  "Sign in", "Cancel", "도움말", "다음 주 회의"};
    EyeSnapshot s;
    s.app = "메일";
    s.title = "받은 편지함";
    s.windowId = 4242;
    s.frame = {0, 25, 1440, 875};
    s.accessibility = true;
    std::vector<EyeElement> elements;
    for (int i = 0; i < 200; ++i) {
        EyeElement e;
        e.role = roles[i % 8];
        e.text = std::string(words[i % 9]) + " " + std::to_string(i);
        e.x = 20 + (i % 6) * 230;
        e.y = 40 + (i / 6) * 26;
        e.width = 200;
        e.height = 22;
        e.source = "ax";
        elements.push_back(std::move(e));
    }
    if (changed) {
        elements[17].enabled = false;
        elements[60].text = "보내는 중";
    }
    s.elements = LocalEye::number(std::move(elements));
    return s;
}

int fake(int calls) {
    const auto source = std::make_shared<ScriptedSource>(std::vector{window(false), window(true)});
    const ToolList tools = ZovoRedav::eyeTools(source, std::make_shared<HashEmbedder>());
    const MCPTool& look = *tools[0];
    const MCPTool& find = *tools[1];
    const EyeSnapshot sample = window(false);

    // Let the processor reach its working clock before anything is measured.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         std::chrono::steady_clock::now() < until;)
        (void)look.call({});

    const Figures json = measure(calls, [&] { (void)Output::json(sample.toJSON()); });
    report("peer: the look as JSON", json);
    report("eye_look (text)", measure(calls, [&] { (void)look.call({}); }), &json);
    report("eye_look (json)", measure(calls, [&] { (void)look.call({{"format", "json"}}); }), &json);
    report("eye_look changes_only",
           measure(calls,
                   [&] {
                       (void)look.call({{"changes_only", true}});
                   }),
           &json);
    report("eye_find", measure(calls, [&] { (void)find.call({{"query", "저장 버튼"}}); }), &json);

    const std::string full = look.call({}).content;
    const std::string changes = look.call({{"changes_only", true}}).content;
    std::printf("tokens: full look %lld, changes only %lld\n",
                static_cast<long long>(TextFeatures::estimateTokens(full.substr(0, full.rfind('\n')))),
                static_cast<long long>(TextFeatures::estimateTokens(changes.substr(0, changes.rfind('\n')))));
    return 0;
}

int onLinux(int calls) {
    test::DesktopSession desktop;
    if (!desktop.ready()) {
        std::fprintf(stderr, "no private desktop: %s\n", desktop.problem().c_str());
        return 1;
    }
    const std::uint32_t id = desktop.openWindow({"--title", "Eye Bench", "--x", "20", "--y", "20"});
    if (id == 0) {
        std::fprintf(stderr, "the fixture window did not come up\n");
        return 1;
    }
    const ToolList tools = ZovoRedav::eyeTools(std::make_shared<ScreenEyeSource>(LinuxEyeSource::screen()),
                                               std::make_shared<HashEmbedder>());
    const MCPTool& look = *tools[0];
    const MCPTool& find = *tools[1];
    const JSONValue window(id);

    const Figures capture =
        measure(calls, [&] { (void)ScreenCapture::capture(CaptureTarget::window(WindowQuery::id(id))); });
    report("peer: one capture of the window", capture);
    report("eye_look", measure(calls, [&] { (void)look.call({{"window", window}}); }), &capture);
    report("eye_look changes_only",
           measure(calls,
                   [&] {
                       (void)look.call({{"window", window}, {"changes_only", true}});
                   }),
           &capture);
    report("eye_look ocr: true",
           measure(std::max(1, calls / 10),
                   [&] {
                       (void)look.call({{"window", window}, {"ocr", true}});
                   }),
           &capture);
    report("eye_find",
           measure(calls,
                   [&] {
                       (void)find.call({{"query", "Press me button"}, {"window", std::to_string(id)}});
                   }),
           &capture);
    std::printf("the look:\n%s\n", look.call({{"window", window}}).content.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "fake";
    const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    if (mode == "fake") return fake(calls);
    if (mode == "linux") return onLinux(calls);
    std::fprintf(stderr, "usage: eye_bench fake|linux [calls]\n");
    return 2;
}
