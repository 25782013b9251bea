#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/output.h"
#include "egress/context_tools.h"
#include "tool_kit/text_helpers.h"
#include "manifest/tool_manifest.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::string_view kKeepSystem =
    "도구 응답(JSON)의 키 경로 목록에서 작업에 필요한 것만 고른다. 목록에 있는 경로를 그대로 쓴다. 모르면 빈 배열. "
    "견본: {\"keep\":[\"a.b.c\"]}";
constexpr std::size_t kPathBudget = 12'000;
constexpr std::size_t kErrorLines = 200;

const std::set<std::string, std::less<>> kAlwaysKept = {"id",    "status", "state", "error",    "errors", "code",
                                                        "message", "sku",  "price", "currency", "amount"};

const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kTaskWords = {
    {"이름", {"name"}},
    {"역할", {"role"}},
    {"제목", {"title", "subject"}},
    {"번호", {"number"}},
    {"가격", {"price"}},
    {"금액", {"amount"}},
    {"상태", {"status", "state"}},
    {"오류", {"error", "errors"}},
    {"원인", {"reason", "cause"}},
    {"필드", {"field"}},
    {"배송지", {"shippingaddress", "deliveryaddress"}},
    {"청구지", {"billingaddress"}},
    {"운송장", {"trackingno", "trackingnumber"}},
    {"커서", {"cursor", "pagination"}},
    {"페이지", {"pagination", "page"}},
    {"본문", {"body", "content"}},
};

std::string lastPart(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

bool related(const std::string& member, const std::set<std::string>& keep) {
    for (const std::string& p : keep) {
        if (member == p || p.starts_with(member + ".") || p.starts_with(member + "[]") ||
            member.starts_with(p + ".") || member.starts_with(p + "[]"))
            return true;
    }
    return false;
}

bool sameKind(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    if (!a.isObject()) return true;
    const JSONValue::Object& x = *a.objectValue();
    const JSONValue::Object& y = *b.objectValue();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first) return false;
    return true;
}

struct Slimmer {
    std::set<std::string> known;
    std::set<std::string> dropped;
    std::set<std::string> keep;
    bool selecting = false;

    std::optional<JSONValue> clean(const JSONValue& v, const std::string& path) {
        switch (v.kind()) {
            case JSONValue::Kind::Null: return std::nullopt;
            case JSONValue::Kind::Bool:
            case JSONValue::Kind::Number: return v;
            case JSONValue::Kind::String: {
                const std::string& s = *v.stringValue();
                if (s.empty()) return std::nullopt;
                return JSONValue(VidazoZido::clip(s, 320, 80));
            }
            case JSONValue::Kind::Array: {
                JSONValue::Array out;
                const std::string elementPath = path + "[]";
                for (const JSONValue& item : *v.arrayValue())
                    if (std::optional<JSONValue> c = clean(item, elementPath)) out.push_back(std::move(*c));
                if (out.empty()) return std::nullopt;
                if (selecting && out.size() > 3 &&
                    std::all_of(out.begin(), out.end(), [&](const JSONValue& e) { return sameKind(out.front(), e); })) {
                    const std::size_t count = out.size();
                    out.resize(3);
                    return JSONValue::object({{"count", count}, {"sample", JSONValue(std::move(out))}});
                }
                return JSONValue(std::move(out));
            }
            case JSONValue::Kind::Object: {
                JSONValue::Object out;
                for (const auto& [key, value] : *v.objectValue()) {
                    const std::string member = path.empty() ? key : path + "." + key;
                    if (selecting && !keep.empty() && !related(member, keep)) {
                        dropped.insert(member);
                        continue;
                    }
                    if (std::optional<JSONValue> c = clean(value, member)) {
                        known.insert(member);
                        out.emplace(key, std::move(*c));
                    } else {
                        dropped.insert(member);
                    }
                }
                if (out.empty()) return std::nullopt;
                return JSONValue(std::move(out));
            }
        }
        return std::nullopt;
    }

    void choose(const GuardKit& kit, std::string_view task) {
        std::size_t cost = 0;
        for (const std::string& p : known) cost += Unicode::graphemeCount(p) + 1;
        if (cost > kPathBudget) return;
        std::string list;
        for (const std::string& p : known) list += (list.empty() ? "" : "\n") + p;
        const JSONValue answer = kit.ask(
            kKeepSystem, "작업: " + std::string(task) + "\n키 경로:\n" + std::string(Unicode::graphemePrefix(list, kPathBudget)));
        if (answer.isNull()) {
            fallback(task);
        } else if (const JSONValue* chosen = answer.get("keep"); chosen && chosen->arrayValue()) {
            std::set<std::string> picked;
            bool valid = true;
            for (const JSONValue& item : *chosen->arrayValue()) {
                const std::string* s = item.stringValue();
                if (!s || !known.count(*s)) {
                    valid = false;
                    break;
                }
                picked.insert(*s);
            }
            if (valid) keep = std::move(picked);
        }
        if (keep.empty()) return;
        for (const std::string& p : known)
            if (kAlwaysKept.count(Unicode::toLower(lastPart(p)))) keep.insert(p);
    }

    void fallback(std::string_view task) {
        static const Regex word("[a-z][a-z0-9_]*");
        std::set<std::string, std::less<>> words;
        const std::string lower = Unicode::toLower(task);
        const RegexSubject subject(lower);
        for (const RegexMatch& m : word.findAll(subject).matches) words.insert(subject.slice(m.range));
        for (const auto& [korean, fields] : kTaskWords)
            if (task.find(korean) != std::string_view::npos)
                for (std::string_view f : fields) words.emplace(f);
        for (const std::string& p : known) {
            std::string last = Unicode::toLower(lastPart(p));
            std::erase(last, '_');
            if (words.count(last)) keep.insert(p);
        }
    }
};

// The error lines with their context, at most kErrorLines of them. A failing run ends with its
// failure, and build logs flag many lines on the way (every -Werror in a compile command), so
// over the cap the first and the last lines stay, a "…" between them.
std::vector<std::string> errorContext(std::string_view text) {
    std::vector<std::string> lines = VidazoZido::errorLines(text, 2, std::numeric_limits<std::int64_t>::max());
    if (lines.size() <= kErrorLines) return lines;
    constexpr std::string_view gap = "…";
    std::vector<std::string> kept(lines.begin(), lines.begin() + kErrorLines / 2);
    if (kept.back() != gap) kept.emplace_back(gap);
    auto tail = lines.end() - static_cast<std::ptrdiff_t>(kErrorLines - kept.size());
    if (*tail == gap) ++tail;
    kept.insert(kept.end(), std::make_move_iterator(tail), std::make_move_iterator(lines.end()));
    return kept;
}

std::string foldLog(std::string_view text) {
    static const Regex shape("(?i)\\b[0-9a-f]{8}(?:-[0-9a-f]{4}){3}-[0-9a-f]{12}\\b|\\d+");
    std::vector<std::string> lines = errorContext(text);
    if (lines.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = text.find('\n', start);
            lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    std::vector<std::pair<std::string, std::size_t>> groups;
    std::map<std::string, std::size_t> index;
    for (std::string& line : lines) {
        std::string key = shape.replaceAll(RegexSubject(line), "#").value_or(line);
        auto [it, fresh] = index.emplace(std::move(key), groups.size());
        if (fresh)
            groups.emplace_back(std::move(line), 1);
        else
            ++groups[it->second].second;
    }
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i) out += '\n';
        out += groups[i].first;
        if (groups[i].second >= 2) out += " ×" + std::to_string(groups[i].second);
    }
    return out;
}

}  // namespace

namespace ContextTools {

MCPToolResult slim(const GuardKit& kit, const Args& args) {
    const std::optional<std::string> given = args.string("text");
    if (!given) throw YeltoError::usage("text 필요");
    const std::string task = args.needed("task");

    std::string slimmed;
    std::set<std::string> dropped;
    JSONParseOptions options;
    options.exactNumbers = true;
    if (std::optional<JSONValue> value = parseJSON(*given, nullptr, options)) {
        Slimmer s;
        std::optional<JSONValue> first = s.clean(*value, "");
        if (!first) first = value->isArray() ? JSONValue(JSONValue::Array{}) : JSONValue(JSONValue::Object{});
        s.choose(kit, task);
        s.selecting = true;
        std::optional<JSONValue> second = s.clean(*first, "");
        slimmed = writeJSON(second ? *second : *first).value_or("{}");
        dropped = std::move(s.dropped);
    } else {
        slimmed = foldLog(*given);
    }

    const std::size_t before = Unicode::graphemeCount(*given);
    const std::size_t after = Unicode::graphemeCount(slimmed);
    JSONValue::Array droppedList;
    std::string droppedText;
    for (const std::string& d : dropped) {
        droppedText += (droppedText.empty() ? "" : ", ") + d;
        droppedList.emplace_back(d);
    }
    std::string text = std::to_string(before) + " → " + std::to_string(after) + "자 · 제외 " + droppedText + "\n" + slimmed;
    JSONValue structured = JSONValue::object({{"text", slimmed},
                                              {"original_chars", before},
                                              {"slim_chars", after},
                                              {"dropped_keys", std::move(droppedList)}});
    if (args.wantsJSON()) text = Output::json(structured);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace ContextTools

}  // namespace yelto

namespace yelto {

GuardOperations GuardKit::contextTools() const {
    const GuardKit kit = *this;
    return {std::make_shared<const GuardOperation>(ToolManifest::definition("tool_output_slim"), [kit](const Args& args) {
        return ContextTools::slim(kit, args);
    }),
            std::make_shared<const GuardOperation>(ToolManifest::definition("task_brief"),
                                                   [kit](const Args& args) { return ContextTools::brief(kit, args); })};
}

}  // namespace yelto
