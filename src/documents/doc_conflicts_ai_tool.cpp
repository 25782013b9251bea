#include "documents/doc_conflicts_ai_tool.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "documents/doc_conflicts.h"
#include "manifest/tool_manifest.h"
#include "text/unicode.h"

namespace yelto {

namespace {

std::string_view trimSpaces(std::string_view text) { return Unicode::trimSpaces(text); }

std::string trimPart(std::string_view part) {
    const std::string_view spaced = trimSpaces(part);
    return std::string(Unicode::trimCodePoints(spaced, [](char32_t cp) {
        switch (cp) {
            case U'[': case U']': case U'\u3010': case U'\u3011': case U'"': case U'\'':
            case U'`': case U'*': case U'-': case U'\u2022': case U' ':
                return true;
            default:
                return false;
        }
    }));
}

std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string digits(std::string_view text) {
    std::string out;
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (Unicode::isNumber(cp)) out.append(text.substr(offset, length));
    });
    return out;
}

bool agree(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && (a.starts_with(b) || b.starts_with(a));
}

JSONValue toJSON(const std::vector<DocConflictsAITool::Found>& found) {
    JSONValue::Array out;
    for (const auto& f : found)
        out.push_back(RecordBuilder()
                          .field("topic", f.topic)
                          .field("first", f.first)
                          .field("firstValue", f.firstValue)
                          .field("second", f.second)
                          .field("secondValue", f.secondValue)
                          .field("source", f.source)
                          .build());
    return JSONValue(std::move(out));
}

}  // namespace

DocConflictsAITool::DocConflictsAITool(std::shared_ptr<const OnDeviceModel> model)
    : definition_(ToolManifest::definition("doc_conflicts_ai")), model_(std::move(model)) {}

const std::string& DocConflictsAITool::instructions() {
    static const std::string text =
        "너는 문서 감사관이다. 여러 문서에서 같은 대상에 대해 서로 다른 사실을 찾는다.\n"
        "같은 값의 다른 표현(4백만 원과 4,000,000원, 2주와 14일)은 모순이 아니다. 다른 대상의 다른 값도 모순이 아니다.\n"
        "찾은 모순마다 한 줄로 \"주제 | 문서이름 | 원문 값 | 문서이름 | 원문 값\" 꼴로만 쓴다. 없으면 \"없음\"이라고 쓴다.\n"
        "값은 문서에 쓰인 글자 그대로 옮긴다.";
    return text;
}

std::string DocConflictsAITool::compact(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) out.append(text.substr(offset, length));
    });
    return out;
}

std::optional<DocConflictsAITool::Line> DocConflictsAITool::parseLine(std::string_view line,
                                                                      const std::vector<std::string>& names) {
    std::vector<std::string> parts;
    for (const std::string_view piece : splitNonEmpty(line, '|')) parts.push_back(trimPart(piece));
    const auto isName = [&](const std::string& part) { return std::find(names.begin(), names.end(), part) != names.end(); };

    std::vector<std::size_t> picks;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (!isName(parts[p])) continue;
        if (!picks.empty() && parts[picks.back()] == parts[p] && p == picks.back() + 1) {
            picks.back() = p;
        } else if (picks.size() == 2) {
            continue;
        } else if (std::none_of(picks.begin(), picks.end(), [&](std::size_t q) { return parts[q] == parts[p]; })) {
            picks.push_back(p);
        }
    }
    if (picks.size() != 2) return std::nullopt;
    const std::size_t a = picks[0];
    const std::size_t b = picks[1];
    if (!(a + 1 < b) || !(b + 1 < parts.size())) return std::nullopt;
    std::string topic;
    for (std::size_t i = 0; i < a; ++i) {
        if (isName(parts[i])) continue;
        if (!topic.empty()) topic += ' ';
        topic += parts[i];
    }
    if (topic.empty()) topic = "모델";
    return Line{std::move(topic), parts[a], parts[a + 1], parts[b], parts[b + 1]};
}

std::optional<std::string> DocConflictsAITool::anchor(std::string_view value, std::string_view text) {
    std::vector<std::string> candidates{std::string(value)};
    if (const std::size_t paren = value.find('('); paren != std::string_view::npos)
        candidates.emplace_back(value.substr(0, paren));
    const std::vector<std::string_view> words = splitNonEmpty(value, ' ');
    for (std::size_t keep = words.size(); words.size() >= 2 && keep-- > 1;) {
        std::string joined;
        for (std::size_t i = 0; i < keep; ++i) {
            if (i) joined += ' ';
            joined += words[i];
        }
        candidates.push_back(std::move(joined));
    }
    const std::string whole = compact(text);
    for (const std::string& candidate : candidates) {
        const std::string_view trimmed = trimSpaces(candidate);
        const std::string c = compact(trimmed);
        if (c.empty()) continue;
        const std::size_t chars = Unicode::graphemeCount(c);
        if (chars > 30 || whole.find(c) == std::string::npos) continue;
        if (chars == 1) {
            std::size_t pos = 0;
            const char32_t cp = Unicode::decodeNext(c, pos);
            if (!Unicode::isNumber(cp)) continue;
        }
        return std::string(trimmed);
    }
    return std::nullopt;
}

MCPToolResult DocConflictsAITool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto given = arguments.find("documents");
    if (given == arguments.end() || !given->second.isArray()) throw YeltoError::usage("documents가 필요합니다.");
    std::vector<DocConflicts::Document> documents;
    std::size_t total = 0;
    for (const JSONValue& element : *given->second.arrayValue()) {
        const JSONValue::Object* members = element.objectValue();
        if (!members) continue;
        const Args document(*members);
        std::optional<std::string> name = document.string("name");
        std::string text = document.textOrFile();
        total += text.size();
        // Nothing is cut: a request the model could not take whole is refused before it is sent.
        if (total > kMaxRequestBytes)
            throw YeltoError::usage("문서가 너무 큽니다: 모두 합쳐 2MiB까지 읽습니다.");
        if (!name) name = "문서" + std::to_string(documents.size() + 1);
        documents.push_back({std::move(*name), std::move(text)});
    }
    if (documents.size() < 2) throw YeltoError::usage("문서가 두 개 이상 필요합니다.");

    std::vector<Found> found;
    for (const DocConflicts::Conflict& c : DocConflicts::audit(documents, 0).conflicts) {
        // A sum that misses its total is no pair of values of one attribute, which is all a line
        // here can say.
        if (!c.note.empty()) continue;
        found.push_back({c.first.attribute, c.first.document, c.first.value, c.second.document, c.second.value, "rule"});
    }

    std::string request;
    for (const DocConflicts::Document& d : documents) {
        if (!request.empty()) request += "\n\n";
        request += "[" + d.name + "]\n" + d.text;
    }
    const std::string reply = model_->respond(instructions(), request);

    std::map<std::string, std::string_view, std::less<>> texts;
    std::vector<std::string> names;
    for (const DocConflicts::Document& d : documents) {
        texts.emplace(d.name, d.text);
        names.push_back(d.name);
    }
    for (const std::string_view replyLine : splitNonEmpty(reply, '\n')) {
        const std::optional<Line> line = parseLine(replyLine, names);
        if (!line) continue;
        const auto firstText = texts.find(line->first);
        const auto secondText = texts.find(line->second);
        if (firstText == texts.end() || secondText == texts.end()) continue;
        const std::optional<std::string> a1 = anchor(line->firstValue, firstText->second);
        const std::optional<std::string> a2 = anchor(line->secondValue, secondText->second);
        if (!a1 || !a2) continue;
        const std::string c1 = compact(*a1);
        const std::string c2 = compact(*a2);
        if (c1 == c2) continue;
        if (c1.find(c2) != std::string::npos || c2.find(c1) != std::string::npos) continue;
        if (std::any_of(found.begin(), found.end(), [&](const Found& f) {
                return (f.firstValue == *a1 && f.secondValue == *a2) || (f.firstValue == *a2 && f.secondValue == *a1);
            }))
            continue;
        const auto q1 = DocConflicts::quantity(*a1);
        const auto q2 = DocConflicts::quantity(*a2);
        if (q1 && q2 && q1->unit == q2->unit && q1->value == q2->value) continue;
        const std::string d1 = digits(*a1);
        const std::string d2 = digits(*a2);
        if (std::any_of(found.begin(), found.end(), [&](const Found& f) {
                if (f.first == line->first && f.second == line->second)
                    return agree(digits(f.firstValue), d1) && agree(digits(f.secondValue), d2);
                if (f.first == line->second && f.second == line->first)
                    return agree(digits(f.firstValue), d2) && agree(digits(f.secondValue), d1);
                return false;
            }))
            continue;
        found.push_back({line->topic, line->first, *a1, line->second, *a2, "model"});
    }

    JSONValue structured = toJSON(found);
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else if (found.empty()) {
        text = "모순을 찾지 못했습니다.";
    } else {
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Found& f = found[i];
            if (i) text += '\n';
            text += std::to_string(i + 1) + ". " + f.topic + ": " + f.first + " '" + f.firstValue + "' ↔ " + f.second +
                    " '" + f.secondValue + "'";
            if (f.source == "model") text += " (모델)";
        }
    }
    // Structured content is an object; the list goes under a name of its own.
    return MCPToolResult::json(std::move(text), JSONValue::object({{"conflicts", std::move(structured)}}));
}

}  // namespace yelto
