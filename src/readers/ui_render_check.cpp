#include "readers/ui_render_check.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/strings.h"
#include "text/unicode.h"

namespace yelto::UIRenderCheck {
namespace {

struct KindRow {
    std::string_view kind;
    std::array<std::string_view, 4> keywords;
};

constexpr std::array<KindRow, 4> kKinds{{
    {"overflow", {"overflow", "넘침", "화면 밖", ""}},
    {"contrast", {"contrast", "명암", "안 보", "안 읽"}},
    {"truncation", {"truncat", "잘림", "잘린", "말줄임"}},
    {"overlap", {"overlap", "겹", "", ""}},
}};

constexpr std::array<std::string_view, 6> kNoProblem{"없음", "정상", "않", "문제 없", "no issue", "none"};

const std::string kPrompt =
    "이 웹 화면 그림에서 깨진 곳만 찾는다: 화면 밖으로 넘친 요소(overflow), 배경과 거의 같은 색이라 안 읽히는 "
    "글(contrast),\n잘린 글(truncation), 서로 겹친 요소(overlap). 디자인 취향은 쓰지 않는다.\n한 줄에 하나씩 "
    "\"종류 | 어디 | 무엇\" 으로 쓴다. 종류는 overflow, contrast, truncation, overlap 중 하나. 없으면 없음.";

// The first non-empty piece between "|"s.
std::string_view firstField(std::string_view line) {
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t bar = line.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? line.size() : bar;
        if (end > start) return line.substr(start, end - start);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return {};
}

}  // namespace

JSONValue Render::json() const {
    JSONValue::Array issues(domIssues.begin(), domIssues.end());
    return JSONValue(JSONValue::Object{{"condition", condition},
                                       {"width", static_cast<double>(width)},
                                       {"image", image},
                                       {"domIssues", JSONValue(std::move(issues))}});
}

JSONValue Finding::json() const {
    return JSONValue(JSONValue::Object{{"condition", condition}, {"kind", kind}, {"detail", detail}, {"source", source}});
}

JSONValue Report::json() const {
    JSONValue::Array list;
    list.reserve(findings.size());
    for (const Finding& f : findings) list.push_back(f.json());
    return JSONValue(JSONValue::Object{{"findings", JSONValue(std::move(list))}, {"renders", static_cast<double>(renders)}, {"ok", ok}});
}

std::optional<std::string> kind(std::string_view text) {
    const std::string lower = Unicode::toLower(text);
    for (const KindRow& row : kKinds)
        for (std::string_view keyword : row.keywords)
            if (!keyword.empty() && lower.find(keyword) != std::string::npos) return std::string(row.kind);
    return std::nullopt;
}

Report review(const std::vector<Render>& renders, const GPUBackend& backend) {
    Report report;
    report.renders = static_cast<std::int64_t>(renders.size());
    for (const Render& render : renders) {
        std::vector<std::pair<std::string, const std::string*>> measured;
        for (const std::string& issue : render.domIssues)
            if (auto k = kind(issue)) measured.emplace_back(std::move(*k), &issue);
        std::string prompt = kPrompt;
        if (!render.domIssues.empty()) {
            prompt += "\n브라우저 측정이 의심한 곳: ";
            for (std::size_t i = 0; i < render.domIssues.size() && i < 8; ++i) {
                if (i > 0) prompt += "; ";
                prompt += render.domIssues[i];
            }
        }
        const std::string reply = backend.see({std::filesystem::path(render.image)}, prompt, 300);
        std::vector<std::string> reported;
        const auto isReported = [&](const std::string& k) {
            return std::find(reported.begin(), reported.end(), k) != reported.end();
        };
        const auto isMeasured = [&](const std::string& k) {
            return std::any_of(measured.begin(), measured.end(), [&](const auto& m) { return m.first == k; });
        };
        for (std::string_view raw :
             Strings::lines(reply, {Strings::LineBreaks::unicode, Strings::LinePieces::nonEmpty})) {
            const std::string_view line = Unicode::trimSpaces(raw);
            if (line.empty()) continue;
            const std::string lower = Unicode::toLower(line);
            if (std::any_of(kNoProblem.begin(), kNoProblem.end(),
                            [&](std::string_view marker) { return lower.find(marker) != std::string::npos; }))
                continue;
            auto k = kind(firstField(line));
            if (!k) k = kind(line);
            if (!k || !isMeasured(*k) || isReported(*k)) continue;
            reported.push_back(*k);
            report.findings.push_back({render.condition, *k, std::string(line), "both"});
        }
        for (const auto& [k, issue] : measured) {
            if (isReported(k)) continue;
            reported.push_back(k);
            report.findings.push_back({render.condition, k, *issue, "dom"});
        }
    }
    report.ok = report.findings.empty();
    return report;
}

}  // namespace yelto::UIRenderCheck
