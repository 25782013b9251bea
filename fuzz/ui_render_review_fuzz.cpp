// The render check with the browser's issues and the vision replies from the NUL-separated input:
// at most one finding per kind per rendering, only of kinds its issues name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "readers/ui_render_check.h"
#include "readers_fuzz_backend.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const std::vector<std::string> pieces = fuzz::pieces(input, '\0');
    auto backend = fuzz::seeingInTurn(pieces);
    const std::vector<std::string> issues = fuzz::pieces(pieces.empty() ? std::string() : pieces.front(), '\n');
    const std::vector<UIRenderCheck::Render> renders{{"wide", 1280, "/r/w.png", issues}, {"narrow", 375, "/r/n.png", {"overflow", "겹침"}}};
    const auto report = UIRenderCheck::review(renders, *backend);
    if (report.renders != 2 || report.ok != report.findings.empty()) fuzz::fail("counts and ok");
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const auto& f = report.findings[i];
        const auto& render = f.condition == "wide" ? renders[0] : renders[1];
        const bool measured = std::any_of(render.domIssues.begin(), render.domIssues.end(),
                                          [&](const std::string& issue) { return UIRenderCheck::kind(issue) == f.kind; });
        if (!measured) fuzz::fail("a finding of a measured kind");
        if (f.source != "both" && f.source != "dom") fuzz::fail("the source");
        for (std::size_t j = 0; j < i; ++j)
            if (report.findings[j].condition == f.condition && report.findings[j].kind == f.kind) fuzz::fail("one finding per kind");
    }
    if (backend->seeLog().size() != 2) fuzz::fail("one vision call per rendering");
    return 0;
}
