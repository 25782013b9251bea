#include "readers/tutorial_maker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "retrieval/moment_index.h"
#include "text/json_repair.h"
#include "text/unicode.h"

namespace yelto::TutorialMaker {
namespace {

std::string prefix(std::string_view text, std::size_t characters) {
    return std::string(Unicode::graphemePrefix(text, characters));
}

bool isLineBreak(char32_t cp) {
    return cp == U'\n' || cp == U'\v' || cp == U'\f' || cp == U'\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// The first piece between line breaks that is not empty.
std::string_view firstLine(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        std::size_t end = pos;
        while (pos < text.size()) {
            std::size_t next = pos;
            const char32_t cp = Unicode::decodeNext(text, next);
            if (isLineBreak(cp)) break;
            pos = next;
            end = pos;
        }
        if (end > start) return text.substr(start, end - start);
        if (pos < text.size()) Unicode::decodeNext(text, pos);
    }
    return {};
}

const std::string kSystem =
    "너는 사내 설명서 작가다. 단계 수와 순서를 그대로 지키고, 단계 초안의 버튼·메뉴·칸 이름을 바꾸지 않는다. "
    "JSON 하나만 출력한다: {\"title\":\"설명서 제목\",\"steps\":[{\"action\":\"명령형 한 문장\",\"narration\":\"읽어 줄 "
    "한두 문장\"}]}";

const std::string kPairPrompt =
    "첫 그림(화면 글 A)에서 사용자가 무언가를 누르거나 입력했고, 그 결과 둘째 그림(화면 글 B)이 나왔다.\n"
    "첫 그림에서 한 동작 하나를 '~을 누른다', '~에 입력한다'처럼 한 문장으로 쓴다. 버튼·메뉴·칸 이름은 화면 글 A에 "
    "있는 그대로 쓴다.\n화면 글 A: ";

const std::string* stringMember(const JSONValue& object, std::string_view key) {
    const JSONValue* v = object.get(key);
    return v ? v->stringValue() : nullptr;
}

}  // namespace

JSONValue Step::json() const {
    JSONValue::Object o{{"index", static_cast<double>(index)}, {"time", time}, {"action", action}, {"narration", narration}};
    if (image) o.emplace("image", *image);
    return JSONValue(std::move(o));
}

JSONValue Result::json() const {
    JSONValue::Array list;
    list.reserve(steps.size());
    for (const Step& s : steps) list.push_back(s.json());
    return JSONValue(JSONValue::Object{{"title", title}, {"markdown", markdown}, {"steps", JSONValue(std::move(list))}});
}

std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt, std::string_view fallback,
                const GPUBackend& backend) {
    const std::string reply = !images.empty()
                                  ? backend.see(images, prompt, 120)
                                  : backend.complete({ChatMessage::user(std::string(prompt))}, GenerateOptions("big", 120, 0, 1, false));
    const std::string_view line = Unicode::trimSpaces(firstLine(reply));
    if (line.empty()) return prefix(fallback, 80);
    return std::string(line);
}

Result make(std::vector<VideoIndex::Keyframe> keyframes, const std::vector<TranscriptSegment>& speech,
            const std::optional<std::string>& goal, const GPUBackend& backend) {
    std::stable_sort(keyframes.begin(), keyframes.end(), [](const VideoIndex::Keyframe& a, const VideoIndex::Keyframe& b) {
        if (std::isnan(a.time)) return false;
        return std::isnan(b.time) || a.time < b.time;
    });
    if (keyframes.empty()) throw YeltoError::usage("화면이 바뀐 장면이 없습니다.");

    std::vector<std::string> drafts;
    if (keyframes.size() == 1) {
        const auto& k = keyframes.front();
        std::vector<std::filesystem::path> images;
        if (k.image) images.emplace_back(*k.image);
        drafts.push_back(see(images, "이 화면에서 사용자가 할 일을 한 문장으로 쓴다.\n화면 글: " + prefix(k.text, 600), k.text, backend));
    } else {
        for (std::size_t i = 0; i + 1 < keyframes.size(); ++i) {
            const auto& a = keyframes[i];
            const auto& b = keyframes[i + 1];
            std::vector<std::filesystem::path> images;
            if (a.image) images.emplace_back(*a.image);
            if (b.image) images.emplace_back(*b.image);
            const std::string prompt = kPairPrompt + prefix(a.text, 500) + "\n화면 글 B: " + prefix(b.text, 500);
            const std::string fallback = "전: " + prefix(a.text, 300) + "\n후: " + prefix(b.text, 300);
            drafts.push_back(see(images, prompt, fallback, backend));
        }
    }

    std::string spoken;
    for (std::size_t i = 0; i < speech.size(); ++i) {
        if (i > 0) spoken += ' ';
        spoken += speech[i].text;
    }
    std::string draftList;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (i > 0) draftList += '\n';
        draftList += std::to_string(i + 1) + ". " + drafts[i];
    }
    std::string user = "목표: " + goal.value_or("화면 녹화의 작업") + "\n단계 초안:\n" + draftList;
    if (!spoken.empty()) user += "\n녹화 중 말: " + prefix(spoken, 4000);
    const std::string reply =
        backend.complete({ChatMessage::system(kSystem), ChatMessage::user(std::move(user))}, GenerateOptions("big", 2000, 0, 1, false));

    const auto repaired = JSONRepair::repair(reply);
    const JSONValue empty{JSONValue::Object{}};
    const JSONValue& answer = repaired.value && repaired.value->objectValue() ? *repaired.value : empty;
    const JSONValue* stepsValue = answer.get("steps");
    const JSONValue::Array* replySteps = stepsValue ? stepsValue->arrayValue() : nullptr;

    Result result;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        Step step;
        step.index = static_cast<std::int64_t>(i + 1);
        step.time = MomentIndex::clock(keyframes[i].time);
        step.action = drafts[i];
        const JSONValue* element = replySteps && i < replySteps->size() && (*replySteps)[i].objectValue() ? &(*replySteps)[i] : nullptr;
        if (element)
            if (const std::string* action = stringMember(*element, "action")) step.action = *action;
        const std::string* narration = element ? stringMember(*element, "narration") : nullptr;
        step.narration = narration ? *narration : step.action;
        step.image = keyframes[i].image;
        result.steps.push_back(std::move(step));
    }
    if (const std::string* title = stringMember(answer, "title"))
        result.title = *title;
    else
        result.title = goal.value_or("작업 설명서");
    result.markdown = markdown(result.title, result.steps);
    return result;
}

std::string markdown(std::string_view title, const std::vector<Step>& steps) {
    std::string out = "# " + std::string(title) + "\n";
    for (const Step& s : steps) {
        const std::string n = std::to_string(s.index);
        out += "\n## " + n + ". " + s.action + "\n\n";
        if (s.image) out += "![" + n + "단계](" + std::filesystem::path(*s.image).filename().string() + ")\n\n";
        out += s.narration + " _(녹화 " + s.time + ")_\n";
    }
    return out;
}

}  // namespace yelto::TutorialMaker
