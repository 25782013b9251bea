#include "readers/meeting_dissect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/strings.h"
#include "text/json_repair.h"
#include "text/unicode.h"

namespace yelto::MeetingDissect {
namespace {

// A string trimmed of space separators and tabs; none when empty or "null" in any case.
std::optional<std::string> str(const JSONValue* value) {
    if (value == nullptr || !value->isString()) return std::nullopt;
    const std::string trimmed(Unicode::trimSpaces(*value->stringValue()));
    if (trimmed.empty() || Unicode::toLower(trimmed) == "null") return std::nullopt;
    return trimmed;
}

std::vector<std::string> strings(const JSONValue& object, std::string_view key) {
    std::vector<std::string> out;
    const JSONValue* member = object.get(key);
    if (member == nullptr || !member->isArray()) return out;
    for (const auto& e : *member->arrayValue())
        if (e.isString()) out.push_back(*e.stringValue());
    return out;
}

const JSONValue::Array* arrayMember(const JSONValue& object, std::string_view key) {
    const JSONValue* member = object.get(key);
    return member != nullptr ? member->arrayValue() : nullptr;
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    return Strings::parseInteger(Unicode::trimSpaces(text));
}

struct Extraction {
    std::optional<JSONValue> object;
    std::string raw;
};

Extraction extract(const std::string& system, const std::string& user, const GPUBackend& backend) {
    Extraction out;
    out.raw = backend.complete({ChatMessage::system(system), ChatMessage::user(user)},
                               GenerateOptions("big", 3000, 0, 1, false));
    const RepairResult repaired = JSONRepair::repair(finalAnswer(out.raw));
    if (!repaired.value) return out;
    std::optional<JSONValue> candidate;
    if (repaired.value->isObject()) {
        candidate = *repaired.value;
    } else if (const auto* array = repaired.value->arrayValue(); array != nullptr && array->size() == 1 && (*array)[0].isObject()) {
        candidate = (*array)[0];
    }
    if (candidate && (arrayMember(*candidate, "decisions") != nullptr || arrayMember(*candidate, "action_items") != nullptr))
        out.object = std::move(candidate);
    return out;
}

bool privateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

void writeDebugFile(const std::string& raw) {
    const char* flag = std::getenv("YELTO_DEBUG_MEETING");
    if (flag == nullptr || std::string_view(flag) != "1") return;
    try {
        const auto folder = debugFolder();
        if (!folder) return;
        writeFileAtomically(*folder / kDebugFile, raw, AtomicWriteOptions{0600u, false});
    } catch (...) {
        // The debug copy is best effort; the failure message follows either way.
    }
}

}  // namespace

std::string timeLabel(double seconds) {
    // Times outside a recording (not finite, negative, past the integer range) read as 0.
    const double rounded = std::round(seconds);
    const auto s = std::isfinite(rounded) && rounded >= 0 && rounded < 9.2e18 ? static_cast<std::int64_t>(rounded) : 0;
    char buffer[64];
    if (s < 3600) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
    }
    return buffer;
}

std::string timeline(const std::vector<TranscriptSegment>& segments, const std::vector<Slide>& slides) {
    std::vector<std::pair<double, std::string>> entries;
    entries.reserve(segments.size() + slides.size());
    for (const auto& s : segments) entries.emplace_back(s.start, "[" + timeLabel(s.start) + "] " + s.text);
    for (const auto& s : slides) {
        std::string text = s.text;
        text = Strings::replaceAll(std::move(text), "\n", " / ");
        entries.emplace_back(s.time, "[" + timeLabel(s.time) + "] (화면) " + text);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += '\n';
        out += entries[i].second;
    }
    return out;
}

std::string thin(std::string_view text) {
    const std::size_t characters = Unicode::graphemeCount(text);
    if (characters <= kTimelineCharacters) return std::string(text);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::size_t count = lines.size();
    const auto keep = static_cast<std::size_t>(static_cast<double>(count) * 60000.0 / static_cast<double>(characters));
    std::size_t step;
    if (keep < 1) {
        step = std::max<std::size_t>(count, 1);
    } else if (count < keep) {
        step = 1;
    } else {
        step = count / keep;
    }
    std::string out;
    for (std::size_t i = 0; i < count; i += step) {
        if (!out.empty() || i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string snap(std::string_view name, const std::vector<std::string>& attendees) {
    std::string cleaned(name);
    cleaned = Strings::replaceAll(std::move(cleaned), " 씨", "");
    cleaned = Strings::replaceAll(std::move(cleaned), "씨", "");
    cleaned = Strings::replaceAll(std::move(cleaned), "님", "");
    const std::string c(Unicode::trimSpaces(cleaned));
    if (attendees.empty() || std::find(attendees.begin(), attendees.end(), c) != attendees.end()) return c;
    const auto cg = Unicode::graphemes(c);
    auto score = [&](const std::string& a) {
        if (a.find(c) != std::string::npos || c.find(a) != std::string::npos) return 10;
        const auto ag = Unicode::graphemes(a);
        const std::size_t shorter = std::min(cg.size(), ag.size());
        int s = 0;
        for (std::size_t i = 0; i < shorter; ++i) {
            if (cg[i] == ag[i]) ++s;
            if (cg[cg.size() - 1 - i] == ag[ag.size() - 1 - i]) ++s;
        }
        return s;
    };
    std::vector<std::pair<const std::string*, int>> scored;
    for (const auto& a : attendees) scored.emplace_back(&a, score(a));
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    if (scored[0].second < 1) return c;
    if (attendees.size() == 1) return *scored[0].first;
    if (scored[0].second == scored[1].second) return c;
    return *scored[0].first;
}

std::string finalAnswer(std::string_view reply) {
    constexpr std::string_view marker = "<channel|>";
    const std::size_t at = reply.rfind(marker);
    if (at == std::string_view::npos) return std::string(reply);
    return std::string(reply.substr(at + marker.size()));
}

std::string extractionPrompt() {
    return "너는 회의록 분석가다. 시간 표시가 붙은 회의 받아쓰기와 화면(슬라이드) 내용을 읽는다.\n"
           "받아쓰기에는 인식 오류가 있을 수 있다. 화면 글자로 고유명사·숫자를 바로잡는다.\n"
           "JSON 하나만 출력한다:\n"
           "{\"summary\":\"3~5문장 요약\",\"decisions\":[{\"decision\":\"확정된 결정\",\"time\":\"mm:ss\"}],\n"
           " \"action_items\":[{\"owner\":\"담당자 또는 null\",\"task\":\"할 일\",\"due\":\"기한 또는 null\",\"time\":\"mm:ss\"}],\n"
           " \"open_questions\":[\"정해지지 않은 쟁점\"],\"topics\":[\"다룬 주제\"]}\n"
           "결정: 회의에서 최종 확정된 것만 쓴다. 화면 원안이 회의 중에 바뀌었으면 바뀐 최종 값만 쓴다.\n"
           "보류·철회·반려된 제안이나 검토만 한 안은 결정에 넣지 않고 open_questions에 쓴다.\n"
           "할 일: 누가 하겠다고 하거나 누구에게 맡긴 일은 기한이 없어도 빠짐없이 쓴다. 확인·연락·재확인 같은 작은 일도 포함한다.\n"
           "담당자는 이름만 쓴다(씨·님 같은 호칭은 뺀다). 기한(due)은 회의에서 말한 날짜 표현 그대로 쓴다(예: \"4월 17일\", \"다음 주 "
           "금요일\"). 지어내지 않는다.\n"
           "time은 발언 시각(mm:ss)이다. due에 mm:ss 형식을 쓰지 않는다.";
}

std::string strictExtractionPrompt() {
    return extractionPrompt() +
           "\n설명과 코드 블록 없이 {로 시작해 }로 끝나는 짧은 JSON 객체 하나를 쓴다. decisions와 action_items는 비어 있어도 배열로 쓴다.";
}

std::string verificationPrompt() {
    return "회의 기록을 끝까지 읽고 각 결정 후보의 최종 상태를 판정한다.\n"
           "확정은 최종 승인·합의가 있거나 '그렇게 하죠'처럼 결론을 내린 경우다.\n"
           "보류는 검토, 다음 회의로 연기, 반대, 조건부, 철회 또는 제안에 그친 경우다.\n"
           "나중 발언이 앞 결정을 뒤집으면 앞 결정은 보류다. 검토 합의는 안건 자체의 승인이 아니다.\n"
           "후보마다 번호, 판정(확정 또는 보류), 근거 발언 시각을 JSON 배열로만 출력한다.\n"
           "[{\"n\":1,\"verdict\":\"확정\",\"time\":\"12:30\"}]";
}

std::set<std::int64_t> deferredDecisions(const std::vector<Decision>& decisions, std::string_view source,
                                         const GPUBackend& backend) {
    std::set<std::int64_t> out;
    if (decisions.empty()) return out;
    std::string user(source);
    user += "\n\n결정 후보\n";
    for (std::size_t i = 0; i < decisions.size(); ++i) {
        if (i > 0) user += '\n';
        user += std::to_string(i + 1) + ". " + decisions[i].decision;
    }
    const auto maxTokens = static_cast<std::int64_t>(40 * decisions.size() + 64);
    const std::string t = finalAnswer(backend.complete({ChatMessage::system(verificationPrompt()), ChatMessage::user(user)},
                                                       GenerateOptions("big", maxTokens, 0, 1, false)));
    const std::size_t open = t.find('[');
    const std::size_t close = t.rfind(']');
    if (open == std::string::npos || close == std::string::npos || open >= close) return out;
    const auto parsed = parseJSON(std::string_view(t).substr(open, close - open + 1));
    if (!parsed || !parsed->isArray()) return out;
    for (const auto& e : *parsed->arrayValue()) {
        const JSONValue* verdict = e.get("verdict");
        if (verdict == nullptr || !verdict->isString() || verdict->stringValue()->find("보류") == std::string::npos) continue;
        const JSONValue* n = e.get("n");
        if (n == nullptr) continue;
        if (n->isNumber() && Args::isInteger(*n)) {
            out.insert(static_cast<std::int64_t>(*n->numberValue()));
        } else if (n->isString()) {
            if (auto v = decimalInteger(*n->stringValue())) out.insert(*v);
        }
    }
    return out;
}

std::optional<std::filesystem::path> debugFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        if (privateFolder(runtime)) return std::filesystem::path(runtime);
    }
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return std::nullopt;
    const std::filesystem::path folder = temp / ("yelto-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!privateFolder(folder)) return std::nullopt;
    return folder;
}

Report dissect(const std::vector<TranscriptSegment>& segments, const std::vector<Slide>& slides,
               const std::vector<std::string>& attendees, const GPUBackend& backend) {
    std::string text = timeline(segments, slides);
    if (text.empty()) throw YeltoError::failed("받아쓰기와 화면 내용이 모두 비었습니다.");
    text = thin(text);

    std::vector<std::string> names;
    for (const auto& a : attendees) {
        const std::string_view trimmed = Unicode::trimSpaces(a);
        if (!trimmed.empty()) names.emplace_back(trimmed);
    }
    std::string source;
    if (names.empty()) {
        source = text;
    } else {
        source = "참석자: ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) source += ", ";
            source += names[i];
        }
        source += "\n받아쓰기 속 비슷한 이름은 참석자 이름으로 바로잡는다.\n\n";
        source += text;
    }

    Extraction first = extract(extractionPrompt(), source, backend);
    if (!first.object) {
        Extraction second = extract(strictExtractionPrompt(), source, backend);
        if (!second.object) {
            writeDebugFile(second.raw);
            throw YeltoError::failed("모델 답을 JSON으로 읽지 못했습니다. (답 " + std::to_string(Unicode::graphemeCount(second.raw)) +
                                     "자)");
        }
        first = std::move(second);
    }
    const JSONValue& object = *first.object;

    Report report;
    std::vector<Decision> decisions;
    if (const auto* list = arrayMember(object, "decisions")) {
        for (const auto& e : *list) {
            if (const std::string* plain = e.stringValue()) {
                decisions.push_back({*plain, std::nullopt});
            } else if (e.isObject()) {
                auto decision = str(e.get("decision"));
                if (!decision) continue;
                decisions.push_back({std::move(*decision), str(e.get("time"))});
            }
        }
    }
    const std::set<std::int64_t> deferred = deferredDecisions(decisions, source, backend);
    report.openQuestions = strings(object, "open_questions");
    for (std::size_t i = 0; i < decisions.size(); ++i) {
        if (deferred.count(static_cast<std::int64_t>(i + 1)) == 0) {
            report.decisions.push_back(std::move(decisions[i]));
            continue;
        }
        const std::string& moved = decisions[i].decision;
        if (std::find(report.openQuestions.begin(), report.openQuestions.end(), moved) == report.openQuestions.end())
            report.openQuestions.push_back(moved);
    }
    if (const auto* list = arrayMember(object, "action_items")) {
        for (const auto& e : *list) {
            if (!e.isObject()) continue;
            auto task = str(e.get("task"));
            if (!task) continue;
            ActionItem item;
            item.task = std::move(*task);
            item.owner = str(e.get("owner"));
            if (item.owner) item.owner = snap(*item.owner, names);
            item.due = str(e.get("due"));
            item.time = str(e.get("time"));
            report.actionItems.push_back(std::move(item));
        }
    }
    report.summary = str(object.get("summary")).value_or("");
    report.topics = strings(object, "topics");
    for (const auto& s : segments) report.transcriptChars += static_cast<std::int64_t>(Unicode::graphemeCount(s.text));
    report.slides = static_cast<std::int64_t>(slides.size());
    return report;
}

JSONValue Report::json() const {
    auto list = [](const std::vector<std::string>& items) {
        JSONValue::Array out;
        for (const auto& s : items) out.emplace_back(s);
        return JSONValue(std::move(out));
    };
    JSONValue::Array ds;
    for (const auto& d : decisions) {
        JSONValue o = JSONValue::object({{"decision", d.decision}});
        if (d.time) o["time"] = *d.time;
        ds.push_back(std::move(o));
    }
    JSONValue::Array as;
    for (const auto& a : actionItems) {
        JSONValue o = JSONValue::object({{"task", a.task}});
        if (a.owner) o["owner"] = *a.owner;
        if (a.due) o["due"] = *a.due;
        if (a.time) o["time"] = *a.time;
        as.push_back(std::move(o));
    }
    return JSONValue::object({{"summary", summary},
                              {"decisions", JSONValue(std::move(ds))},
                              {"action_items", JSONValue(std::move(as))},
                              {"open_questions", list(openQuestions)},
                              {"topics", list(topics)},
                              {"transcript_chars", transcriptChars},
                              {"slides", slides}});
}

std::optional<Report> Report::fromJSON(const JSONValue& value) {
    auto text = [](const JSONValue* v) -> std::optional<std::string> {
        if (v == nullptr || !v->isString()) return std::nullopt;
        return *v->stringValue();
    };
    auto optionalText = [&](const JSONValue& o, std::string_view key, std::optional<std::string>& out) {
        const JSONValue* v = o.get(key);
        if (v == nullptr || v->isNull()) return true;
        out = text(v);
        return out.has_value();
    };
    auto texts = [&](std::string_view key, std::vector<std::string>& out) {
        const JSONValue* v = value.get(key);
        if (v == nullptr || !v->isArray()) return false;
        for (const auto& e : *v->arrayValue()) {
            if (!e.isString()) return false;
            out.push_back(*e.stringValue());
        }
        return true;
    };
    auto integer = [&](std::string_view key, std::int64_t& out) {
        const JSONValue* v = value.get(key);
        if (v == nullptr || !Args::isInteger(*v)) return false;
        out = static_cast<std::int64_t>(*v->numberValue());
        return true;
    };
    Report r;
    const auto summary = text(value.get("summary"));
    const auto* ds = arrayMember(value, "decisions");
    const auto* as = arrayMember(value, "action_items");
    if (!summary || ds == nullptr || as == nullptr || !texts("open_questions", r.openQuestions) || !texts("topics", r.topics) ||
        !integer("transcript_chars", r.transcriptChars) || !integer("slides", r.slides))
        return std::nullopt;
    r.summary = *summary;
    for (const auto& d : *ds) {
        auto decision = text(d.get("decision"));
        Decision out;
        if (!decision || !optionalText(d, "time", out.time)) return std::nullopt;
        out.decision = std::move(*decision);
        r.decisions.push_back(std::move(out));
    }
    for (const auto& a : *as) {
        auto task = text(a.get("task"));
        ActionItem out;
        if (!task || !optionalText(a, "owner", out.owner) || !optionalText(a, "due", out.due) || !optionalText(a, "time", out.time))
            return std::nullopt;
        out.task = std::move(*task);
        r.actionItems.push_back(std::move(out));
    }
    return r;
}

std::string markdown(const Report& report) {
    std::string out = "## 요약\n" + report.summary + "\n";
    if (!report.decisions.empty()) {
        out += "\n## 결정\n";
        for (const auto& d : report.decisions) {
            out += "- " + d.decision;
            if (d.time) out += " (" + *d.time + ")";
            out += '\n';
        }
    }
    if (!report.actionItems.empty()) {
        out += "\n## 할 일\n";
        for (const auto& a : report.actionItems) {
            out += "- [ ] ";
            if (a.owner) out += *a.owner + ": ";
            out += a.task;
            if (a.due) out += " (기한 " + *a.due + ")";
            out += '\n';
        }
    }
    if (!report.openQuestions.empty()) {
        out += "\n## 남은 쟁점\n";
        for (const auto& q : report.openQuestions) out += "- " + q + '\n';
    }
    return out;
}

}  // namespace yelto::MeetingDissect
