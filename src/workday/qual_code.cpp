#include <algorithm>
#include <map>
#include <set>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/text_decoder.h"
#include "tool_kit/mask.h"
#include "tool_kit/text_helpers.h"
#include "power/power_support.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "workday/workday_tools.h"

namespace yelto::QualCode {

namespace {

constexpr std::size_t kTranscriptCap = 256u << 20;

JSONValue metadata(const Utterance& u) {
    JSONValue out = JSONValue::object({{"u", static_cast<long long>(u.id)},
                                       {"doc", u.doc},
                                       {"line", static_cast<long long>(u.line)},
                                       {"speaker", u.speaker},
                                       {"time", nullptr}});
    if (u.time) out["time"] = *u.time;
    return out;
}

}  // namespace

bool isInterviewer(std::string_view speaker) {
    std::string s = Unicode::toLower(Unicode::trimSpaces(speaker));
    static const std::set<std::string> names = {"진행자", "면담자",      "인터뷰어",  "질문자", "사회자",
                                                "연구자", "interviewer", "moderator", "q"};
    if (s.starts_with("진행") || s.starts_with("면담")) return true;
    // Transcripts with two interviewers number them: "Interviewer1", "Moderator 2", "Q3".
    while (!s.empty() && ((s.back() >= '0' && s.back() <= '9') || s.back() == ' ')) s.pop_back();
    return names.contains(s);
}

std::vector<Utterance> utterances(const std::vector<std::pair<std::string, std::string>>& documents) {
    static const Regex line(R"(^\s*(?:\[(\d\d:\d\d:\d\d)\]\s*)?([^:]+):\s*(.+)$)");
    std::vector<Utterance> out;
    for (const auto& [doc, text] : documents) {
        std::int64_t number = 0;
        for (std::string_view raw : splitLineBreaks(text, true)) {
            ++number;
            if (raw.find(':') == std::string_view::npos) continue;
            const RegexSubject subject(raw);
            const RegexFirst first = line.findFirst(subject);
            if (!first.match || !first.match->groups.at(1) || !first.match->groups.at(2)) continue;
            Utterance u;
            u.id = static_cast<std::int64_t>(out.size()) + 1;
            u.doc = doc;
            u.line = number;
            u.speaker = std::string(Unicode::trimWhitespace(subject.slice(*first.match->groups.at(1))));
            if (first.match->groups.at(0)) u.time = subject.slice(*first.match->groups.at(0));
            u.text = subject.slice(*first.match->groups.at(2));
            out.push_back(std::move(u));
        }
    }
    return out;
}

MCPToolResult run(const GuardKit& kit, const Args& args) {
    const std::int64_t maxCodes = powerLimit(args, "maxCodes", 12);

    std::vector<std::pair<std::string, std::string>> documents;
    const auto textsIt = args.raw().find("texts");
    if (textsIt != args.raw().end() && textsIt->second.isArray()) {
        for (const JSONValue& element : *textsIt->second.arrayValue()) {
            const Args entry(element.objectValue() ? *element.objectValue() : JSONValue::Object{});
            const std::optional<std::string> id = entry.string("id");
            if (!id || id->empty()) throw YeltoError::usage("id가 필요합니다.");
            documents.emplace_back(*id, powerString(entry, "text"));
        }
    } else {
        for (const std::string& path : args.strings("transcripts").value_or(std::vector<std::string>{})) {
            // Through the shared decoder: Notepad's UTF-16 or UTF-8 with a mark, or a CP949 file,
            // reads as its text; only bytes no encoding reads are refused.
            DecodedText decoded = TextDecoder::decode(readFileSafely(VidazoZido::expand(path), kTranscriptCap));
            if (decoded.replaced > 0) throw YeltoError::usage("UTF-8 텍스트가 아닙니다: " + path);
            if (decoded.text.starts_with("\xEF\xBB\xBF")) decoded.text.erase(0, 3);
            documents.emplace_back(path, std::move(decoded.text));
        }
    }
    if (documents.empty()) throw YeltoError::usage("transcripts 또는 texts 필요");
    const std::vector<Utterance> all = utterances(documents);

    std::map<std::string, std::string> codebook;
    const auto codebookIt = args.raw().find("codebook");
    const bool codebookGiven = codebookIt != args.raw().end();
    if (codebookGiven && codebookIt->second.isArray())
        for (const JSONValue& element : *codebookIt->second.arrayValue()) {
            const JSONValue* code = element.get("code");
            if (!code || !code->stringValue()) continue;
            const JSONValue* definition = element.get("definition");
            codebook[*code->stringValue()] =
                definition && definition->stringValue() ? *definition->stringValue() : std::string();
        }
    JSONValue::Object codebookObject;
    for (const auto& [code, definition] : codebook) codebookObject[code] = definition;
    const std::string header =
        args.string("question").value_or("주제 분석") + " 코드북: " + Output::json(JSONValue(std::move(codebookObject)));

    std::vector<std::size_t> selected;
    if (all.size() <= 200) {
        for (std::size_t i = 0; i < all.size(); ++i) selected.push_back(i);
    } else {
        std::vector<std::string> texts;
        for (const Utterance& u : all) texts.push_back(u.text);
        selected = powerRank(*kit.backend, header, texts, 200);
    }

    std::vector<std::string> accepted;
    std::map<std::string, JSONValue::Array> quotes;
    std::map<std::string, std::string> definitions = codebook;
    std::vector<std::vector<std::string>> received(all.size());
    bool fallback = false;
    const std::string question = header + " 최대 " + std::to_string(maxCodes) + "개";

    for (std::size_t from = 0; from < selected.size(); from += 40) {
        const std::size_t to = std::min(selected.size(), from + 40);
        std::string material;
        for (std::size_t i = from; i < to; ++i) {
            const Utterance& u = all[selected[i]];
            material += (i > from ? "\n" : "") + (isInterviewer(u.speaker) ? std::string("(질문) ") : std::to_string(u.id) + " ") +
                        u.speaker + ": " + u.text;
        }
        const std::optional<JSONValue> reply = kit.extraJSON(
            "너는 질적 연구 코더다. 번호가 붙은 참여자 발화만 코딩한다. (질문)으로 표시된 진행자 발화는 맥락일 뿐 코딩하지 "
            "않는다. 비꼬는 말은 겉뜻이 아니라 속뜻으로 코딩한다. 코드북이 있으면 그 코드 이름을 글자 그대로만 쓴다. 인용은 "
            "발화 원문에서 그대로 복사한다(고치거나 줄이지 않는다). 견본: {\"codes\":[{\"code\":\"짧은 이름\",\"definition\":"
            "\"한 문장\",\"quotes\":[{\"u\":3,\"text\":\"원문 그대로 발췌\"}]}]}",
            question, material);
        const JSONValue* codes = reply && reply->isObject() ? reply->get("codes") : nullptr;
        if (!codes || !codes->isArray()) {
            fallback = true;
            continue;
        }
        for (const JSONValue& element : *codes->arrayValue()) {
            const JSONValue* codeValue = element.get("code");
            if (!codeValue || !codeValue->stringValue() || Unicode::trimWhitespace(*codeValue->stringValue()).empty())
                continue;
            const std::string& name = *codeValue->stringValue();
            if (codebookGiven && !codebook.contains(name)) continue;
            const bool known = std::find(accepted.begin(), accepted.end(), name) != accepted.end();
            if (!known && static_cast<std::int64_t>(accepted.size()) >= maxCodes) continue;
            const JSONValue* list = element.get("quotes");
            if (!list || !list->isArray()) continue;
            for (const JSONValue& quote : *list->arrayValue()) {
                if (!quote.objectValue() || quote.objectValue()->empty()) continue;
                const JSONValue* u = quote.get("u");
                if (!u || !Args::isInteger(*u)) continue;
                const auto id = static_cast<std::int64_t>(*u->numberValue());
                const Utterance* cited = nullptr;
                for (std::size_t i = from; i < to; ++i)
                    if (all[selected[i]].id == id) cited = &all[selected[i]];
                if (!cited) continue;
                const JSONValue* text = quote.get("text");
                if (!text || !text->stringValue() || Unicode::trimWhitespace(*text->stringValue()).empty()) continue;
                const std::string& said = *text->stringValue();
                if (cited->text.find(said) == std::string::npos &&
                    Unicode::nfc(cited->text).find(Unicode::nfc(said)) == std::string::npos)
                    continue;
                if (isInterviewer(cited->speaker)) continue;
                JSONValue object = metadata(*cited);
                object["text"] = powerSafe(Mask::secrets(said).text);
                if (std::find(accepted.begin(), accepted.end(), name) == accepted.end()) {
                    accepted.push_back(name);
                    if (!codebook.contains(name)) {
                        const JSONValue* definition = element.get("definition");
                        definitions[name] = definition && definition->stringValue() ? *definition->stringValue() : "";
                    }
                }
                JSONValue::Array& kept = quotes[name];
                if (std::find(kept.begin(), kept.end(), object) == kept.end()) kept.push_back(std::move(object));
                std::vector<std::string>& codesOf = received[static_cast<std::size_t>(cited->id - 1)];
                if (std::find(codesOf.begin(), codesOf.end(), name) == codesOf.end()) codesOf.push_back(name);
            }
        }
    }

    JSONValue::Array codesOut;
    for (const std::string& name : accepted) {
        JSONValue::Array& list = quotes[name];
        std::set<std::string> docs, speakers;
        for (const JSONValue& q : list) {
            docs.insert(*q.get("doc")->stringValue());
            speakers.insert(*q.get("speaker")->stringValue());
        }
        const auto count = static_cast<long long>(list.size());
        codesOut.push_back(JSONValue::object({{"code", name},
                                              {"definition", definitions[name]},
                                              {"quotes", JSONValue(std::move(list))},
                                              {"count", count},
                                              {"documents", static_cast<long long>(docs.size())},
                                              {"speakers", static_cast<long long>(speakers.size())}}));
    }
    JSONValue::Array matrix;
    long long uncoded = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        JSONValue row = metadata(all[i]);
        JSONValue::Array names;
        for (const std::string& n : received[i]) names.emplace_back(n);
        if (names.empty()) ++uncoded;
        row["codes"] = JSONValue(std::move(names));
        matrix.push_back(std::move(row));
    }
    JSONValue result = JSONValue::object({{"codes", JSONValue(std::move(codesOut))},
                                          {"matrix", JSONValue(std::move(matrix))},
                                          {"uncoded", uncoded},
                                          {"fallback", fallback}});
    std::string text = Output::json(result);
    return MCPToolResult::json(std::move(text), std::move(result));
}

}  // namespace yelto::QualCode
