#include "screen/screen_types.h"

#include <cstdio>

#include "core/output.h"
#include "text/unicode.h"

namespace yelto {

namespace {

std::string folded(std::string_view text) { return Unicode::nfc(Unicode::foldCase(text)); }

}  // namespace

bool WindowInfo::matches(std::string_view text) const {
    const std::string needle = folded(text);
    return folded(app).find(needle) != std::string::npos || folded(title).find(needle) != std::string::npos;
}

JSONValue WindowInfo::toJSON() const {
    return RecordBuilder()
        .field("id", id)
        .field("app", app)
        .field("title", title)
        .field("width", static_cast<long long>(width))
        .field("height", static_cast<long long>(height))
        .build();
}

JSONValue DisplayInfo::toJSON() const {
    return RecordBuilder()
        .field("index", static_cast<long long>(index))
        .field("id", id)
        .field("width", static_cast<long long>(width))
        .field("height", static_cast<long long>(height))
        .field("scale", scale)
        .field("main", main)
        .build();
}

JSONValue toJSON(const std::vector<WindowInfo>& windows) {
    JSONValue::Array list;
    list.reserve(windows.size());
    for (const auto& w : windows) list.push_back(w.toJSON());
    return JSONValue(std::move(list));
}

JSONValue toJSON(const std::vector<DisplayInfo>& displays) {
    JSONValue::Array list;
    list.reserve(displays.size());
    for (const auto& d : displays) list.push_back(d.toJSON());
    return JSONValue(std::move(list));
}

JSONValue UIElement::toJSON() const {
    RecordBuilder record;
    record.field("role", role)
        .field("text", text)
        .field("x", static_cast<long long>(x))
        .field("y", static_cast<long long>(y))
        .field("width", static_cast<long long>(width))
        .field("height", static_cast<long long>(height))
        .optional("enabled", enabled)
        .optional("focused", focused);
    return std::move(record).build();
}

std::string ScreenStateResult::text() const {
    // Titles and element texts come from other programs: one line each here, exact in JSON.
    std::string out = "[" + Unicode::oneLine(app) + "] " + Unicode::oneLine(windowTitle) + " (" +
                      std::to_string(width) + "x" + std::to_string(height) + ")";
    for (const UIElement& e : elements) {
        out += "\n- " + Unicode::oneLine(e.role) + ": " + Unicode::oneLine(e.text) + " @" +
               std::to_string(e.x) + "," + std::to_string(e.y);
        const bool disabled = e.enabled == false;
        const bool focused = e.focused == true;
        if (disabled || focused) {
            out += " (";
            if (disabled) out += "비활성";
            if (disabled && focused) out += ", ";
            if (focused) out += "포커스";
            out += ")";
        }
    }
    if (ocrLines && !ocrLines->empty()) {
        out += "\nOCR:";
        for (const std::string& line : *ocrLines) out += "\n  " + Unicode::oneLine(line);
    }
    return out;
}

JSONValue ScreenStateResult::toJSON() const {
    JSONValue::Array list;
    list.reserve(elements.size());
    for (const auto& e : elements) list.push_back(e.toJSON());
    RecordBuilder record;
    record.field("app", app)
        .field("windowTitle", windowTitle)
        .field("windowId", windowId)
        .field("width", static_cast<long long>(width))
        .field("height", static_cast<long long>(height))
        .field("accessibility", accessibility)
        .field("elements", JSONValue(std::move(list)));
    if (ocrLines) {
        JSONValue::Array lines(ocrLines->begin(), ocrLines->end());
        record.field("ocrLines", JSONValue(std::move(lines)));
    }
    record.field("elapsedMs", static_cast<long long>(elapsedMs));
    return std::move(record).build();
}

namespace Output {

std::string windowsTable(const std::vector<WindowInfo>& windows) {
    std::string out;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowInfo& w = windows[i];
        if (i > 0) out += '\n';
        out += std::to_string(w.id) + "\t" + Unicode::oneLine(w.app);
        if (!w.title.empty()) out += " — " + Unicode::oneLine(w.title);
        out += "\t(" + std::to_string(w.width) + "x" + std::to_string(w.height) + ")";
    }
    return out;
}

std::string displaysTable(const std::vector<DisplayInfo>& displays) {
    std::string out;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const DisplayInfo& d = displays[i];
        if (i > 0) out += '\n';
        char scale[64];
        std::snprintf(scale, sizeof scale, "%.0f", d.scale);
        out += std::to_string(d.index) + "\t" + std::to_string(d.width) + "x" + std::to_string(d.height) +
               " pt, " + scale + "x";
        if (d.main) out += "\t주 디스플레이";
    }
    return out;
}

}  // namespace Output

}  // namespace yelto
