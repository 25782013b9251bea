#include "evidence/ui_report.h"

#include <algorithm>
#include <cmath>

#include "core/args.h"
#include "core/error.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "tool_kit/text_helpers.h"
#include "evidence/model_reply.h"
#include "evidence/this_context.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace UIReport {

namespace {

constexpr std::string_view kScreenPrompt =
    "이 앱 화면의 눈에 보이는 결함만 적는다: 글이나 버튼이 겹침, 글이 잘림(…), 화면 밖으로 넘침, 빈 화면, 오류 "
    "문구, 깨진 그림. 결함이 없으면 결함 목록을 비운다.\n"
    "JSON만. 견본: {\"text\":\"화면의 주요 글\",\"defects\":[{\"kind\":\"overlap/truncated/overflow/blank/"
    "error_message/broken_image\",\"detail\":\"어디에 무엇이\"}]}";
constexpr std::string_view kExpectationPrompt = "다음이 화면에 실제로 보이면 yes, 아니면 no 한 단어만: ";

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

std::optional<Rect> frame(const JSONValue& element) {
    const JSONValue* f = element.isObject() ? element.get("frame") : nullptr;
    if (!f || !f->isObject()) return std::nullopt;
    double v[4];
    const char* keys[] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const JSONValue* n = f->get(keys[i]);
        if (!n || !n->numberValue() || !(std::fabs(*n->numberValue()) < 9223372036854775808.0)) return std::nullopt;
        v[i] = *n->numberValue();
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

std::string stringOf(const JSONValue& element, std::string_view key) {
    const JSONValue* m = element.isObject() ? element.get(key) : nullptr;
    return m && m->stringValue() ? *m->stringValue() : "";
}

bool isWindow(const JSONValue& element) {
    const std::string role = Unicode::toLower(stringOf(element, "role"));
    return role == "axwindow" || role == "window";
}

// The standardised inner rectangle lies within the outer one; shared edges allowed.
bool inside(const Rect& inner, const Rect& outer) {
    const auto norm = [](Rect r) {
        if (r.w < 0) r.x += r.w, r.w = -r.w;
        if (r.h < 0) r.y += r.h, r.h = -r.h;
        return r;
    };
    const Rect a = norm(inner), b = norm(outer);
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

bool interactive(std::string_view role) {
    return role == "button" || role == "AXButton" || role == "textfield" || role == "AXTextField" ||
           role == "link" || role == "AXLink" || role == "checkbox";
}

bool emptyWindow(const JSONValue::Array& tree) {
    return std::all_of(tree.begin(), tree.end(), [](const JSONValue& e) {
        if (!e.isObject() || !isWindow(e)) return false;
        const JSONValue* children = e.get("children");
        return !(children && children->arrayValue() && !children->arrayValue()->empty());
    });
}

}  // namespace

JSONValue Defect::json() const {
    JSONValue::Object out{{"source", source}, {"kind", kind}, {"detail", detail}};
    if (element) out["element"] = *element;
    return JSONValue(std::move(out));
}

JSONValue Result::json() const {
    JSONValue::Array list;
    for (const Defect& d : defects) list.push_back(d.json());
    JSONValue::Object out{{"defects", JSONValue(std::move(list))}};
    if (screenText) out["screen_text"] = *screenText;
    if (expectationMet) out["expectation_met"] = *expectationMet;
    return JSONValue(std::move(out));
}

std::vector<Defect> treeDefects(const JSONValue::Array& tree, const std::optional<Viewport>& viewport) {
    std::optional<Rect> window;
    for (const JSONValue& e : tree)
        if (e.isObject() && isWindow(e)) {
            window = frame(e);
            break;
        }
    struct Kept {
        std::string id;
        Rect r;
        std::string role;
    };
    std::vector<Kept> kept;
    std::vector<Defect> out;
    for (const JSONValue& e : tree) {
        if (!e.isObject()) continue;
        const std::optional<Rect> r = frame(e);
        if (!r) continue;
        const JSONValue* idValue = e.get("id");
        const std::string id = idValue && idValue->stringValue() ? *idValue->stringValue() : "?";
        const JSONValue* title = e.get("title");
        const JSONValue* value = e.get("value");
        const std::string label = title && title->stringValue()   ? *title->stringValue()
                                  : value && value->stringValue() ? *value->stringValue()
                                                                  : "";
        if ((r->w <= 0 || r->h <= 0) && !label.empty())
            out.push_back({"tree", "zero_size", id + " '" + label + "' 크기 0", std::nullopt});
        std::vector<Rect> containers;
        if (viewport) containers.push_back({0, 0, viewport->w, viewport->h});
        if (window && !isWindow(e)) containers.push_back(*window);
        if (r->w > 0 && r->h > 0) {
            const bool out_ = r->x < 0 || r->y < 0 ||
                              std::any_of(containers.begin(), containers.end(),
                                          [&](const Rect& c) { return !inside(*r, c); });
            if (out_)
                out.push_back({"tree", "clipped",
                               id + " '" + label + "' 화면 밖(" + whole(r->x) + "," + whole(r->y) + "," + whole(r->w) +
                                   "×" + whole(r->h) + ")",
                               id});
        }
        const JSONValue* truncated = e.get("truncated");
        if (truncated && truncated->boolValue() && *truncated->boolValue())
            out.push_back({"tree", "truncated", id + " '" + label + "' 글이 잘림", std::nullopt});
        kept.push_back({id, *r, stringOf(e, "role")});
    }
    std::vector<const Kept*> active;
    for (const Kept& k : kept)
        if (interactive(k.role)) active.push_back(&k);
    for (std::size_t i = 0; i < active.size(); ++i)
        for (std::size_t j = i + 1; j < active.size(); ++j) {
            const Rect& a = active[i]->r;
            const Rect& b = active[j]->r;
            const double smaller = std::min(a.w * a.h, b.w * b.h);
            if (!(smaller > 0)) continue;
            const double iw = std::max(0.0, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
            const double ih = std::max(0.0, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
            if (iw * ih / smaller > 0.3)
                out.push_back({"tree", "overlap", Particle::attach(active[i]->id, "와 ") + Particle::attach(active[j]->id, "가 겹침"), std::nullopt});
        }
    return out;
}

Result run(const std::optional<std::string>& screenshot, const std::optional<JSONValue::Array>& tree,
           const std::optional<Viewport>& viewport, const std::optional<std::string>& console,
           const std::optional<std::string>& expectation, const GPUBackend& backend) {
    Result result;
    if (screenshot) {
        // Resolved here: the model server would read a relative path in its own folder.
        const std::filesystem::path image = ThisContext::resolvedImage(*screenshot);
        const auto see = [&](std::string_view prompt, std::int64_t tokens) -> std::string {
            try {
                return backend.see({image}, prompt, tokens);
            } catch (const std::exception&) {
                return "";
            }
        };
        const std::string reply = see(kScreenPrompt, 700);
        const std::optional<JSONValue> value = EvidenceModel::read(reply);
        const JSONValue* text = value && value->isObject() ? value->get("text") : nullptr;
        if (text && text->stringValue())
            result.screenText = *text->stringValue();
        else if (!reply.empty())
            result.screenText = reply;
        const JSONValue* defects = value && value->isObject() ? value->get("defects") : nullptr;
        if (defects && defects->arrayValue())
            for (const JSONValue& d : *defects->arrayValue()) {
                const JSONValue* kind = d.isObject() ? d.get("kind") : nullptr;
                const JSONValue* detail = d.isObject() ? d.get("detail") : nullptr;
                if (kind && kind->stringValue() && detail && detail->stringValue())
                    result.defects.push_back({"screen", *kind->stringValue(), *detail->stringValue(), std::nullopt});
            }
        if (expectation) {
            const std::string answer =
                Unicode::toLower(Unicode::trimWhitespace(see(std::string(kExpectationPrompt) + *expectation, 4)));
            result.expectationMet = answer == "yes" || answer == "예";
        }
    }
    if (tree) {
        for (Defect& d : treeDefects(*tree, viewport)) result.defects.push_back(std::move(d));
        if (expectation && !Unicode::trimWhitespace(*expectation).empty() && emptyWindow(*tree)) {
            result.defects.push_back({"tree", "empty_or_missing_expectation", *expectation, std::nullopt});
            result.expectationMet = false;
        }
    }
    if (console)
        for (const std::string& line : VidazoZido::errorLines(*console, 0, 10))
            if (line != "…") result.defects.push_back({"console", "console_error", EvidenceModel::prefix(line, 300), std::nullopt});
    return result;
}

std::string text(const Result& result) {
    std::string out = result.defects.empty() ? "결함 없음" : "결함 " + std::to_string(result.defects.size()) + "개";
    for (const Defect& d : result.defects) out += "\n- [" + d.source + "/" + d.kind + "] " + d.detail;
    if (result.expectationMet) out += std::string("\n기대 화면: ") + (*result.expectationMet ? "보임" : "안 보임");
    return out;
}

}  // namespace UIReport

UIReportTool::UIReportTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("ui_report")), backend_(std::move(backend)) {}

MCPToolResult UIReportTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::optional<UIReport::Viewport> viewport;
    if (const auto w = args.number("viewport_w"))
        if (const auto h = args.number("viewport_h")) viewport = UIReport::Viewport{*w, *h};
    const auto screenshot = args.path("screenshot");
    std::optional<JSONValue::Array> tree;
    if (const auto t = arguments.find("tree"); t != arguments.end() && t->second.arrayValue())
        tree = *t->second.arrayValue();
    const auto console = args.string("console");
    const auto expectation = args.string("expectation");
    const UIReport::Result result = UIReport::run(screenshot, tree, viewport, console, expectation, *backend_);
    JSONValue structured = result.json();
    std::string text = args.wantsJSON() ? Output::json(structured) : UIReport::text(result);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
