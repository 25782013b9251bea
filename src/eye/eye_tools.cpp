#include "eye/eye_tools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "text/compressor.h"
#include "text/text_features.h"

namespace yelto {

namespace {

// "front" and no window both mean the front window.
std::optional<std::string> windowText(std::optional<std::string> window) {
    if (window && *window == "front") return std::nullopt;
    return window;
}

// A window given as a whole number is its decimal text, as list_windows shows window numbers.
std::optional<std::string> lookWindow(const Args& args) {
    auto it = args.raw().find("window");
    if (it != args.raw().end()) {
        const double* d = it->second.numberValue();
        if (d && std::isfinite(*d) && std::trunc(*d) == *d) {
            std::string text;
            appendJSONNumber(text, *d);
            return text;
        }
    }
    return windowText(args.string("window").value_or(std::string(ToolDefaults::eyeLook::kWindow)));
}

}  // namespace

std::optional<EyeSnapshot> EyeMemory::swap(EyeSnapshot snapshot) {
    const std::lock_guard guard(lock_);
    auto [it, inserted] = last_.try_emplace(snapshot.windowId);
    std::optional<EyeSnapshot> previous;
    if (!inserted) previous = std::move(it->second);
    it->second = std::move(snapshot);
    return previous;
}

std::optional<EyeSnapshot> EyeMemory::latest(std::optional<std::uint32_t> windowId) const {
    if (!windowId) return std::nullopt;
    const std::lock_guard guard(lock_);
    auto it = last_.find(*windowId);
    if (it == last_.end()) return std::nullopt;
    return it->second;
}

EyeLookTool::EyeLookTool(std::shared_ptr<const EyeSource> source, std::shared_ptr<EyeMemory> memory)
    : definition_(ToolManifest::definition("eye_look")),
      source_(std::move(source)),
      memory_(std::move(memory)) {}

MCPToolResult EyeLookTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> window = lookWindow(args);
    const std::optional<bool> ocr = args.boolean("ocr");
    // A negative maximum asks for no elements.
    const std::int64_t maxElements =
        std::max<std::int64_t>(0, args.integer("max_elements").value_or(ToolDefaults::eyeLook::kMaxElements));

    EyeSnapshot look = source_->snapshot(window, ocr, maxElements);
    std::optional<EyeSnapshot> previous = memory_->swap(look);
    const bool changesOnly = args.boolean("changes_only").value_or(ToolDefaults::eyeLook::kChangesOnly);

    // Each format builds only its own form of the answer.
    const bool json = args.wantsJSON();
    std::string text;
    JSONValue structured;
    if (changesOnly && previous) {
        const EyeDiff diff = LocalEye::diff(*previous, look);
        if (json)
            structured =
                JSONValue::object({{"diff", diff.toJSON()}, {"window_id", JSONValue(look.windowId)}});
        else
            text = LocalEye::renderDiff(diff, look);
    } else if (json) {
        structured = look.toJSON();
    } else {
        text = LocalEye::render(look, maxElements);
    }

    if (json) {
        std::string rendered = Output::json(structured);
        return MCPToolResult::json(std::move(rendered), std::move(structured));
    }
    const std::int64_t tokens = Compressor::estimateTokens(text);
    const std::int64_t saving = std::max<std::int64_t>(0, 100 - tokens * 100 / LocalEye::screenshotTokens);
    text += "\n(약 " + std::to_string(tokens) + "토큰, 스크린샷 대비 \u2212" + std::to_string(saving) + "%)";
    return MCPToolResult::text(std::move(text));
}

EyeFindTool::EyeFindTool(std::shared_ptr<const EyeSource> source, std::shared_ptr<EyeMemory> memory,
                         std::shared_ptr<const Embedder> embedder)
    : definition_(ToolManifest::definition("eye_find")),
      source_(std::move(source)),
      memory_(std::move(memory)),
      embedder_(std::move(embedder)) {}

MCPToolResult EyeFindTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> query = args.string("query");
    if (!query) throw YeltoError::usage("query가 필요합니다.");
    const std::optional<std::string> window =
        windowText(args.string("window").value_or(std::string(ToolDefaults::eyeFind::kWindow)));

    EyeSnapshot look = source_->snapshot(window, std::nullopt, 400);
    memory_->swap(look);
    const std::int64_t limit =
        std::max<std::int64_t>(1, args.integer("limit").value_or(ToolDefaults::eyeFind::kLimit));

    const std::vector<LocalEye::Match> matches = LocalEye::find(*query, look.elements, *embedder_, limit);

    if (args.wantsJSON()) {
        JSONValue list = JSONValue::array();
        for (const LocalEye::Match& m : matches) {
            JSONValue item = m.element.toJSON();
            // JSON has no NaN or infinity: a score the embedder made unreadable is left out.
            if (std::isfinite(m.score)) item["score"] = m.score;
            item["cx"] = m.element.cx();
            item["cy"] = m.element.cy();
            list.push(std::move(item));
        }
        JSONValue structured = JSONValue::object({{"matches", std::move(list)}});
        return MCPToolResult::json(Output::json(JSONValue(matches.size())), std::move(structured));
    }
    if (matches.empty()) return MCPToolResult::text("찾지 못했습니다.");
    std::string text;
    for (const LocalEye::Match& m : matches) {
        if (!text.empty()) text.push_back('\n');
        text += LocalEye::line(m.element) + " 점수 " + Output::decimal(m.score);
    }
    return MCPToolResult::text(std::move(text));
}

namespace ZovoRedav {

ToolList eyeTools(std::shared_ptr<const EyeSource> source, std::shared_ptr<const Embedder> embedder) {
    // An engines bundle may come without an embedder; eye_find then ranks with the hashing one.
    if (!embedder) embedder = std::make_shared<const HashEmbedder>();
    auto memory = std::make_shared<EyeMemory>();
    return {std::make_shared<EyeLookTool>(source, memory),
            std::make_shared<EyeFindTool>(std::move(source), std::move(memory), std::move(embedder))};
}

}  // namespace ZovoRedav

}  // namespace yelto
