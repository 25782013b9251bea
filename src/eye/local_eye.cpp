#include "eye/local_eye.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/output.h"
#include "core/stable_sort.h"
#include "text/text_features.h"
#include "text/unicode.h"

namespace yelto {

namespace {

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Window and element texts come from whatever the window shows. In the unquoted header a line
// break or other control character becomes a space, so a title cannot start a line of its own.
std::string flat(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (isControl(cp))
            out.push_back(' ');
        else
            out.append(text.substr(offset, length));
    });
    return out;
}

// A quoted text: quote, backslash and control characters escaped as in JSON, so the closing
// quote and the click point after it always belong to the element.
void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        switch (cp) {
            case '"':
                out += "\\\"";
                return;
            case '\\':
                out += "\\\\";
                return;
            case '\n':
                out += "\\n";
                return;
            case '\r':
                out += "\\r";
                return;
            case '\t':
                out += "\\t";
                return;
            default:
                break;
        }
        if (!isControl(cp)) {
            out.append(text.substr(offset, length));
            return;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 15]);
    });
    out.push_back('"');
}

std::string header(const EyeSnapshot& s) { return "[" + flat(s.app) + "] " + flat(s.title); }

// The first `keep` characters. A text of no more bytes than that has no more characters, and
// skips the break iterator.
std::string_view cutText(std::string_view text, std::size_t keep) {
    return text.size() <= keep ? text : Unicode::graphemePrefix(text, keep);
}

std::optional<std::int64_t> wholeMember(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    const double* d = v ? v->numberValue() : nullptr;
    // ±2^63 are exact doubles; the range check keeps the cast defined.
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || *d < -9223372036854775808.0 ||
        *d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

std::optional<std::string> stringMember(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    const std::string* s = v ? v->stringValue() : nullptr;
    if (!s) return std::nullopt;
    return *s;
}

// Absent or null is "no value"; any other kind but a Boolean fails the whole record.
bool optionalBool(const JSONValue& object, std::string_view key, std::optional<bool>& out) {
    const JSONValue* v = object.get(key);
    if (!v || v->isNull()) return true;
    const bool* b = v->boolValue();
    if (!b) return false;
    out = *b;
    return true;
}

JSONValue elementsJSON(const std::vector<EyeElement>& elements) {
    JSONValue out = JSONValue::array();
    for (const EyeElement& e : elements) out.push(e.toJSON());
    return out;
}

bool covers(const EyeElement& a, const std::string& axNormal, const EyeElement& o,
            const std::string& ocrNormal) {
    const std::int64_t cx = o.cx(), cy = o.cy();
    const bool inside = a.x <= cx && cx <= a.x + a.width && a.y <= cy && cy <= a.y + a.height;
    const bool related =
        !a.text.empty() && !axNormal.empty() && !ocrNormal.empty() &&
        (axNormal.find(ocrNormal) != std::string::npos || ocrNormal.find(axNormal) != std::string::npos);
    if (related) return inside || LocalEye::iou(a, o) > 0.3;
    return inside && (a.role == "image" || LocalEye::iou(a, o) > 0.6);
}

}  // namespace

JSONValue EyeElement::toJSON() const {
    RecordBuilder b;
    b.field("id", id)
        .field("role", role)
        .field("text", text)
        .field("x", x)
        .field("y", y)
        .field("width", width)
        .field("height", height)
        .field("source", source)
        .optional("enabled", enabled)
        .optional("focused", focused);
    return std::move(b).build();
}

std::optional<EyeElement> EyeElement::fromJSON(const JSONValue& value) {
    if (!value.isObject()) return std::nullopt;
    EyeElement e;
    auto id = wholeMember(value, "id"), x = wholeMember(value, "x"), y = wholeMember(value, "y"),
         width = wholeMember(value, "width"), height = wholeMember(value, "height");
    auto role = stringMember(value, "role"), text = stringMember(value, "text"),
         source = stringMember(value, "source");
    if (!id || !x || !y || !width || !height || !role || !text || !source) return std::nullopt;
    if (!optionalBool(value, "enabled", e.enabled) || !optionalBool(value, "focused", e.focused))
        return std::nullopt;
    e.id = *id;
    e.role = std::move(*role);
    e.text = std::move(*text);
    e.x = *x;
    e.y = *y;
    e.width = *width;
    e.height = *height;
    e.source = std::move(*source);
    return e;
}

JSONValue EyeRect::toJSON() const {
    return RecordBuilder().field("x", x).field("y", y).field("width", width).field("height", height).build();
}

std::optional<EyeRect> EyeRect::fromJSON(const JSONValue& value) {
    auto x = wholeMember(value, "x"), y = wholeMember(value, "y"), width = wholeMember(value, "width"),
         height = wholeMember(value, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    return EyeRect{*x, *y, *width, *height};
}

JSONValue EyeSnapshot::toJSON() const {
    return RecordBuilder()
        .field("app", app)
        .field("title", title)
        .field("windowId", windowId)
        .field("frame", frame.toJSON())
        .field("elements", elementsJSON(elements))
        .field("accessibility", accessibility)
        .field("elapsedMs", elapsedMs)
        .build();
}

std::optional<EyeSnapshot> EyeSnapshot::fromJSON(const JSONValue& value) {
    EyeSnapshot s;
    auto app = stringMember(value, "app"), title = stringMember(value, "title");
    auto windowId = wholeMember(value, "window_id"), elapsed = wholeMember(value, "elapsed_ms");
    const JSONValue* frame = value.get("frame");
    const JSONValue* elements = value.get("elements");
    const JSONValue* accessibility = value.get("accessibility");
    if (!app || !title || !windowId || !elapsed || !frame || !elements || !elements->isArray() ||
        !accessibility || !accessibility->isBool())
        return std::nullopt;
    if (*windowId < 0 || *windowId > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    auto rect = EyeRect::fromJSON(*frame);
    if (!rect) return std::nullopt;
    for (const JSONValue& item : *elements->arrayValue()) {
        auto e = EyeElement::fromJSON(item);
        if (!e) return std::nullopt;
        s.elements.push_back(std::move(*e));
    }
    s.app = std::move(*app);
    s.title = std::move(*title);
    s.windowId = static_cast<std::uint32_t>(*windowId);
    s.frame = *rect;
    s.accessibility = *accessibility->boolValue();
    s.elapsedMs = *elapsed;
    return s;
}

JSONValue EyeDiff::toJSON() const {
    return RecordBuilder()
        .field("added", elementsJSON(added))
        .field("removed", elementsJSON(removed))
        .field("changed", elementsJSON(changed))
        .field("unchanged", unchanged)
        .field("windowChanged", windowChanged)
        .build();
}

namespace LocalEye {

double iou(const EyeElement& a, const EyeElement& b) {
    // In doubles: frames far out on the screen space must not overflow the sums.
    const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
    const double aw = static_cast<double>(a.width), ah = static_cast<double>(a.height);
    const double bx = static_cast<double>(b.x), by = static_cast<double>(b.y);
    const double bw = static_cast<double>(b.width), bh = static_cast<double>(b.height);
    const double ow = std::max(0.0, std::min(ax + aw, bx + bw) - std::max(ax, bx));
    const double oh = std::max(0.0, std::min(ay + ah, by + bh) - std::max(ay, by));
    const double intersection = ow * oh;
    const double unionArea = aw * ah + bw * bh - intersection;
    if (!(unionArea > 0)) return 0;
    return intersection / unionArea;
}

std::vector<EyeElement> onScreen(std::vector<EyeElement> elements, std::span<const EyeRect> screens) {
    if (screens.empty()) return elements;
    // One axis of the element cut to one of the screen: [from, to), or nothing when it is off it.
    // A span without length stays one when its point is on the screen.
    const auto cut = [](std::int64_t at, std::int64_t length, std::int64_t start, std::int64_t size)
        -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        const std::int64_t from = std::max(at, start), to = std::min(at + length, start + size);
        if (length > 0 ? from < to : (start <= at && at < start + size)) return std::pair{from, to};
        return std::nullopt;
    };
    std::vector<EyeElement> out;
    out.reserve(elements.size());
    for (EyeElement& e : elements) {
        std::optional<EyeElement> best;
        double bestArea = -1;
        for (const EyeRect& screen : screens) {
            const auto across = cut(e.x, e.width, screen.x, screen.width);
            const auto down = cut(e.y, e.height, screen.y, screen.height);
            if (!across || !down) continue;
            const double area = static_cast<double>(across->second - across->first) *
                                static_cast<double>(down->second - down->first);
            if (!(area > bestArea)) continue;
            bestArea = area;
            best = e;
            best->x = across->first;
            best->width = across->second - across->first;
            best->y = down->first;
            best->height = down->second - down->first;
        }
        if (best) out.push_back(std::move(*best));
    }
    return out;
}

std::vector<EyeElement> merge(std::span<const EyeElement> ax, std::span<const EyeElement> ocr) {
    std::vector<EyeElement> out(ax.begin(), ax.end());
    if (!ocr.empty()) {
        std::vector<std::string> axNormal;
        axNormal.reserve(ax.size());
        for (const EyeElement& a : ax) axNormal.push_back(TextFeatures::normalize(a.text));
        for (const EyeElement& o : ocr) {
            const std::string ocrNormal = TextFeatures::normalize(o.text);
            bool covered = false;
            for (std::size_t i = 0; i < ax.size() && !covered; ++i)
                covered = covers(ax[i], axNormal[i], o, ocrNormal);
            if (!covered) out.push_back(o);
        }
    }
    return number(std::move(out));
}

std::vector<EyeElement> number(std::vector<EyeElement> elements) {
    stableSort(elements, [](const EyeElement& a, const EyeElement& b) {
        const std::int64_t smaller = std::min(a.height, b.height);
        const std::int64_t tolerance = smaller < 16 ? 8 : smaller / 2;
        const std::int64_t ay = a.cy(), by = b.cy();
        const std::int64_t distance = ay > by ? ay - by : by - ay;
        if (distance > tolerance) return ay < by;
        return a.x < b.x;
    });
    std::int64_t id = 0;
    for (EyeElement& e : elements) e.id = ++id;
    return elements;
}

std::string line(const EyeElement& e) {
    std::string out = "[" + std::to_string(e.id) + "] " + e.role + " ";
    if (e.text.size() > 80 && Unicode::graphemeCount(e.text) > 80) {
        std::string shown(cutText(e.text, 79));
        shown += "…";
        appendQuoted(out, shown);
    } else {
        appendQuoted(out, e.text);
    }
    out += " (" + std::to_string(e.cx()) + "," + std::to_string(e.cy()) + ")";
    std::string flags;
    auto flag = [&](std::string_view f) {
        if (!flags.empty()) flags.push_back(',');
        flags += f;
    };
    if (e.enabled == false) flag("비활성");
    if (e.focused == true) flag("포커스");
    if (e.source == "ocr") flag("글자");
    if (!flags.empty()) out += " " + flags;
    return out;
}

std::string render(const EyeSnapshot& s, std::int64_t limit) {
    const std::size_t count = s.elements.size();
    const std::size_t shown = limit <= 0 ? 0 : std::min(count, static_cast<std::size_t>(limit));
    std::string out = header(s) + " 창 " + std::to_string(s.frame.x) + "," + std::to_string(s.frame.y) + " " +
                      std::to_string(s.frame.width) + "x" + std::to_string(s.frame.height) + " · 요소 " +
                      std::to_string(count) + "개";
    for (std::size_t i = 0; i < shown; ++i) out += "\n" + line(s.elements[i]);
    if (shown < count) out += "\n… " + std::to_string(count - shown) + "개 더 (eye_find로 찾기)";
    return out;
}

EyeDiff diff(const EyeSnapshot& older, const EyeSnapshot& newer) {
    auto key = [](const EyeElement& e) { return e.role + "|" + Unicode::nfc(e.text); };
    // Per key the indices of the old elements still unmatched, in the old order.
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < older.elements.size(); ++i) groups[key(older.elements[i])].push_back(i);
    std::vector<bool> matched(older.elements.size(), false);

    EyeDiff d;
    for (const EyeElement& n : newer.elements) {
        auto it = groups.find(key(n));
        if (it == groups.end() || it->second.empty()) {
            d.added.push_back(n);
            continue;
        }
        std::vector<std::size_t>& group = it->second;
        auto distance = [&](std::size_t i) {
            const EyeElement& m = older.elements[i];
            return std::abs(m.cx() - n.cx()) + std::abs(m.cy() - n.cy());
        };
        std::size_t best = 0;
        for (std::size_t i = 1; i < group.size(); ++i)
            if (distance(group[i]) < distance(group[best])) best = i;
        const EyeElement& m = older.elements[group[best]];
        matched[group[best]] = true;
        group.erase(group.begin() + static_cast<std::ptrdiff_t>(best));
        const bool still = std::abs(m.cx() - n.cx()) <= 8 && std::abs(m.cy() - n.cy()) <= 8 &&
                           m.enabled == n.enabled && m.focused == n.focused;
        if (still)
            ++d.unchanged;
        else
            d.changed.push_back(n);
    }
    for (std::size_t i = 0; i < older.elements.size(); ++i)
        if (!matched[i]) d.removed.push_back(older.elements[i]);
    std::stable_sort(d.removed.begin(), d.removed.end(),
                     [](const EyeElement& a, const EyeElement& b) { return a.id < b.id; });
    d.windowChanged = older.windowId != newer.windowId || !Unicode::nfcEqual(older.title, newer.title);
    return d;
}

std::string renderDiff(const EyeDiff& d, const EyeSnapshot& newer) {
    if (d.windowChanged) return "창이 바뀌었습니다.\n" + render(newer, 200);
    if (d.added.empty() && d.removed.empty() && d.changed.empty())
        return header(newer) + " · 바뀐 것 없음 (요소 " + std::to_string(newer.elements.size()) + "개)";
    std::string out = header(newer) + " · 바뀐 것만 (그대로 " + std::to_string(d.unchanged) + "개)";
    for (const EyeElement& e : d.added) out += "\n+ " + line(e);
    for (const EyeElement& e : d.changed) out += "\n~ " + line(e);
    for (const EyeElement& e : d.removed) {
        out += "\n- [" + std::to_string(e.id) + "] " + e.role + " ";
        appendQuoted(out, cutText(e.text, 60));
        out += " 사라짐";
    }
    return out;
}

}  // namespace LocalEye

}  // namespace yelto
