#include "media/ui_diff_tool.h"

#include <algorithm>
#include <future>
#include <optional>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/ordered_json.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/media_raster.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"

namespace yelto {
namespace {

constexpr std::string_view kNeeded = "before와 after가 필요합니다.";

std::vector<ScreenText> screenTexts(const Picture& picture, const std::string& source) {
    const OCRResult result = OCREngine::recognize(picture, source, OCROptions{});
    std::vector<ScreenText> texts;
    texts.reserve(result.lines.size());
    for (const OCRLine& line : result.lines)
        texts.push_back({line.text, line.box.x, line.box.y, line.box.width, line.box.height});
    return texts;
}

}  // namespace

UIDiffTool::UIDiffTool() : definition_(ToolManifest::definition("ui_diff")) {}

std::vector<ScreenText> UIDiffTool::ignoreRegions(const JSONValue* value) {
    std::vector<ScreenText> regions;
    const JSONValue::Array* items = value ? value->arrayValue() : nullptr;
    if (!items) return regions;
    for (const JSONValue& item : *items) {
        const auto number = [&](std::string_view key) {
            const JSONValue* member = item.get(key);
            return member ? member->numberValue() : nullptr;
        };
        const double* x = number("x");
        const double* y = number("y");
        const double* w = number("width");
        const double* h = number("height");
        if (x && y && w && h) regions.push_back({"", *x, *y, *w, *h});
    }
    return regions;
}

std::string UIDiffTool::json(const VisualDiffReport& report) {
    OrderedJSON out;
    out.open('{').key("verdict").string(report.verdict);
    out.key("changedRatio").number(report.changedRatio);
    out.key("changedPixels").number(report.changedPixels);
    out.key("sizeBefore").open('[');
    for (std::int64_t v : report.sizeBefore) out.number(v);
    out.close(']').key("sizeAfter").open('[');
    for (std::int64_t v : report.sizeAfter) out.number(v);
    out.close(']').key("regions").open('[');
    for (const DiffRegion& r : report.regions) {
        out.open('{').key("x").number(r.x).key("y").number(r.y).key("width").number(r.width);
        out.key("height").number(r.height).key("changedPixels").number(r.changedPixels);
        out.key("textBefore").strings(r.textBefore).key("textAfter").strings(r.textAfter).close('}');
    }
    out.close(']').key("textChanges").open('[');
    for (const TextChange& c : report.textChanges) {
        out.open('{').key("kind").string(c.kind);
        if (c.before) out.key("before").string(*c.before);
        if (c.after) out.key("after").string(*c.after);
        out.close('}');
    }
    out.close(']').close('}');
    if (!out.finite()) throw YeltoError::failed("비교 결과를 JSON으로 쓸 수 없습니다.");
    return out.take();
}

MCPToolResult UIDiffTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::string> before = args.path("before");
    if (!before) throw YeltoError::usage(std::string(kNeeded));
    const std::optional<std::string> after = args.path("after");
    if (!after) throw YeltoError::usage(std::string(kNeeded));
    // Both files are decoded and turned into rasters at once, the after image on a second
    // thread; a failure of the before image is still the one reported first.
    struct Loaded {
        Picture picture;
        RGBAImage raster;
    };
    const auto load = [](const std::string& path) {
        Loaded loaded{ImageSource::load(path), {}};
        loaded.raster = Media::premultipliedRGBA(loaded.picture);
        return loaded;
    };
    std::future<Loaded> pendingAfter = std::async(std::launch::async, load, *after);
    Loaded beforeImage;
    try {
        beforeImage = load(*before);
    } catch (...) {
        pendingAfter.wait();
        throw;
    }
    const Loaded afterImage = pendingAfter.get();

    VisualDiffOptions options;
    options.threshold =
        std::clamp(args.number("threshold").value_or(ToolDefaults::uiDiff::kThreshold), 0.0, 1.0);
    const auto ignore = args.raw().find("ignore");
    options.ignore = ignoreRegions(ignore == args.raw().end() ? nullptr : &ignore->second);
    const bool ocr = args.boolean("ocr").value_or(ToolDefaults::uiDiff::kOcr);
    options.textsFromPixels = true;

    std::vector<ScreenText> textBefore, textAfter;
    if (ocr) {
        // The after image is read on a second thread while this one reads the before image; the
        // future waits for it even when the before recognition fails.
        std::future<std::vector<ScreenText>> pending =
            std::async(std::launch::async, [&] { return screenTexts(afterImage.picture, *after); });
        try {
            textBefore = screenTexts(beforeImage.picture, *before);
        } catch (...) {
            pending.wait();
            throw;
        }
        textAfter = pending.get();
    }

    const VisualDiffReport report =
        VisualDiff::compare(beforeImage.raster, afterImage.raster, textBefore, textAfter, options);
    if (!args.wantsJSON()) return MCPToolResult::text(VisualDiff::render(report, 10));
    std::string text = json(report);
    std::optional<JSONValue> structured = parseJSON(text);
    if (!structured) throw YeltoError::failed("비교 결과를 JSON으로 쓸 수 없습니다.");
    return MCPToolResult::json(std::move(text), std::move(*structured));
}

}  // namespace yelto
