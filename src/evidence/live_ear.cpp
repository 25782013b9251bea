#include "evidence/live_ear.h"

#include <cstdio>

#include "core/args.h"
#include "core/error.h"
#include "core/output.h"
#include "evidence/model_reply.h"
#include "manifest/tool_manifest.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace yelto {

namespace LiveEar {

namespace {

constexpr std::string_view kPrompt =
    "회의 중 한 발언이 '내가 지금 클라우드 AI에 물어볼 일'인지 판정한다. kind: question_to_me(나에게 "
    "의견·확인을 요청), fact_check(숫자·사실 주장이 맞는지), unknown_term(모를 만한 용어). 잡담·형식적 인사면 "
    "need=false. ask는 맥락을 담은 한 줄 질문. JSON만. 견본: {\"need\":true,\"kind\":\"fact_check\",\"ask\":\"한 줄\"}";

constexpr std::int64_t kTokens = 160;
constexpr std::size_t kContextLines = 8;

constexpr std::string_view kQuestionPhrases[] = {"어떻게 생각", "확인해", "확인 부탁", "의견",    "알려",
                                                 "가능해",      "가능할까", "맞죠",     "맞나요",  "할 수 있",
                                                 "해줄 수",     "어때요",   "what do you think", "can you"};
constexpr std::string_view kDoubtPhrases[] = {"맞나요", "맞아요?", "확실해",        "확실한가",    "정말",
                                              "맞는지", "사실인가", "is that right", "are you sure"};

const Regex& termPattern() {
    static const Regex r(R"(\b([A-Z][A-Z0-9]{1,7}s?|[A-Za-z]+[A-Z][A-Za-z]+)\b)");
    return r;
}
const Regex& digitPattern() {
    static const Regex r(R"(\d)");
    return r;
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::string_view (&phrases)[N]) {
    for (std::string_view p : phrases)
        if (text.find(p) != std::string_view::npos) return true;
    return false;
}

bool isKind(std::string_view kind) {
    return kind == "question_to_me" || kind == "fact_check" || kind == "unknown_term";
}

}  // namespace

JSONValue Moment::json() const {
    return JSONValue::object({{"at", at},
                              {"kind", kind},
                              {"ask", ask},
                              {"quote", quote},
                              {"context", context},
                              {"model_used", modelUsed}});
}

const std::set<std::string, std::less<>>& commonAcronyms() {
    static const std::set<std::string, std::less<>> set = {"OK",  "AI", "PC", "TV", "PDF", "URL", "CEO",
                                                           "PM",  "AM", "PPT", "Q1", "Q2", "Q3",  "Q4",
                                                           "KPI", "UI", "UX", "API", "IT", "HR"};
    return set;
}

std::vector<Candidate> candidates(const std::vector<Segment>& segments, const std::vector<std::string>& me,
                                  const std::set<std::string, std::less<>>& glossary) {
    std::vector<std::string> names;
    for (const std::string& name : me)
        if (!name.empty()) names.push_back(Unicode::toLower(name));
    std::vector<Candidate> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const std::string lowered = Unicode::toLower(s.text);
        const std::string speaker = Unicode::toLower(s.speaker);
        bool own = false, named = false;
        for (const std::string& name : names) {
            own = own || name == speaker;
            named = named || lowered.find(name) != std::string::npos;
        }
        if (own) continue;
        if (named && (s.text.find('?') != std::string::npos || containsAny(lowered, kQuestionPhrases))) {
            out.push_back({i, "question_to_me", ""});
            continue;
        }
        if (digitPattern().contains(s.text).value_or(false) && containsAny(lowered, kDoubtPhrases)) {
            out.push_back({i, "fact_check", ""});
            continue;
        }
        const RegexSubject subject(s.text);
        for (const RegexMatch& m : termPattern().findAll(subject).matches) {
            if (m.groups.empty() || !m.groups[0]) continue;
            std::string term = subject.slice(*m.groups[0]);
            if (glossary.contains(Unicode::toLower(term)) || commonAcronyms().contains(term)) continue;
            out.push_back({i, "unknown_term", std::move(term)});
            break;
        }
    }
    return out;
}

std::vector<Moment> run(const std::vector<Segment>& segments, const std::vector<std::string>& me,
                        const std::vector<std::string>& glossary, double window, const GPUBackend& backend) {
    std::set<std::string, std::less<>> known;
    for (const std::string& g : glossary) known.insert(Unicode::toLower(g));
    std::set<std::string, std::less<>> asked;
    std::string meList;
    for (std::size_t i = 0; i < me.size(); ++i) meList += (i ? ", " : "") + me[i];

    std::vector<Moment> moments;
    for (const Candidate& c : candidates(segments, me, known)) {
        const Segment& s = segments[c.index];
        if (c.kind == "unknown_term" && !asked.insert(Unicode::toLower(c.term)).second) continue;

        std::vector<std::string> lines;
        for (std::size_t j = 0; j < c.index; ++j)
            if (s.start - segments[j].start <= window) lines.push_back(segments[j].speaker + ": " + segments[j].text);
        std::string context;
        for (std::size_t j = lines.size() > kContextLines ? lines.size() - kContextLines : 0; j < lines.size(); ++j)
            context += (context.empty() ? "" : "\n") + lines[j];

        const std::string ruleAsk =
            c.kind == "unknown_term" ? "'" + c.term + "'가 무엇인지 한 줄로 설명해 줘." : s.text;
        std::string user = "나: " + meList + "\n직전 맥락:\n" + context + "\n\n발언: " + s.speaker + ": " + s.text +
                           "\n규칙 후보: " + c.kind;
        if (!c.term.empty()) user += " (" + c.term + ")";
        const std::string reply = EvidenceModel::ask(
            backend, {ChatMessage::system(std::string(kPrompt)), ChatMessage::user(std::move(user))}, kTokens);
        const std::optional<JSONValue> value = EvidenceModel::read(reply);
        if (!value) {
            moments.push_back({s.start, c.kind, ruleAsk, s.text, context, false});
            continue;
        }
        const JSONValue* need = value->isObject() ? value->get("need") : nullptr;
        if (need && need->boolValue() && !*need->boolValue()) continue;
        const JSONValue* kind = value->isObject() ? value->get("kind") : nullptr;
        const JSONValue* ask = value->isObject() ? value->get("ask") : nullptr;
        moments.push_back({s.start,
                           kind && kind->stringValue() && isKind(*kind->stringValue()) ? *kind->stringValue() : c.kind,
                           ask && ask->stringValue() && !ask->stringValue()->empty() ? *ask->stringValue() : ruleAsk,
                           s.text, context, true});
    }
    return moments;
}

std::string text(const std::vector<Moment>& moments) {
    if (moments.empty()) return "물어볼 순간 없음";
    std::string out;
    for (const Moment& m : moments) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.0f", m.at);
        if (!out.empty()) out += '\n';
        out += std::string(seconds) + "초 [" + m.kind + "] " + m.ask;
    }
    return out;
}

}  // namespace LiveEar

LiveEarTool::LiveEarTool(std::shared_ptr<const GPUBackend> backend)
    : definition_(ToolManifest::definition("ear_moments")), backend_(std::move(backend)) {}

MCPToolResult LiveEarTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const auto list = arguments.find("segments");
    if (list == arguments.end() || !list->second.arrayValue()) throw YeltoError::usage("segments와 me가 필요합니다.");
    const auto me = args.strings("me");
    if (!me) throw YeltoError::usage("segments와 me가 필요합니다.");
    std::vector<LiveEar::Segment> segments;
    for (const JSONValue& e : *list->second.arrayValue()) {
        const JSONValue* text = e.isObject() ? e.get("text") : nullptr;
        if (!text || !text->stringValue()) continue;
        const JSONValue* start = e.get("start");
        const JSONValue* speaker = e.get("speaker");
        segments.push_back({start && start->numberValue() ? *start->numberValue() : 0.0,
                            speaker && speaker->stringValue() ? *speaker->stringValue() : "", *text->stringValue()});
    }
    const auto glossary = args.strings("glossary").value_or(std::vector<std::string>{});
    const std::vector<LiveEar::Moment> moments = LiveEar::run(segments, *me, glossary, 60, *backend_);
    JSONValue::Array list2;
    for (const LiveEar::Moment& m : moments) list2.push_back(m.json());
    JSONValue structured(std::move(list2));
    std::string text = args.wantsJSON() ? Output::json(structured) : LiveEar::text(moments);
    // Structured content is an object; the list goes under a name of its own.
    return MCPToolResult::json(std::move(text), JSONValue::object({{"moments", std::move(structured)}}));
}

}  // namespace yelto
