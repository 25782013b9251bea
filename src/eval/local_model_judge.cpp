#include "eval/local_model_judge.h"

#include <utility>

#include "text/unicode.h"

namespace yelto {

namespace {

bool isLineBreak(char32_t cp) {
    return cp == U'\n' || cp == U'\v' || cp == U'\f' || cp == U'\r' || cp == 0x85 || cp == 0x2028 ||
           cp == 0x2029;
}

}  // namespace

LocalModelJudge::LocalModelJudge(std::shared_ptr<const OnDeviceModel> model) : model_(std::move(model)) {}

std::shared_ptr<const JudgeModel> LocalModelJudge::preferred(std::shared_ptr<const OnDeviceModel> model) {
    if (model && model->availability().available)
        return std::make_shared<const LocalModelJudge>(std::move(model));
    return std::make_shared<const KeywordJudge>();
}

std::string LocalModelJudge::id() const { return "local-on-device"; }

const std::string& LocalModelJudge::instructions() {
    static const std::string text =
        "너는 채점관이다. 출력이 채점 기준 하나를 만족하는지만 판정한다.\n"
        "첫 줄에 '통과' 또는 '실패'만 쓴다. 둘째 줄에 근거를 한 문장으로 쓴다.\n"
        "기준에 없는 것은 따지지 않는다. 추측하지 않는다.";
    return text;
}

std::string LocalModelJudge::request(std::string_view prompt, std::string_view output,
                                     std::string_view criterion) {
    std::string text = "[질문]\n";
    text += Unicode::graphemePrefix(prompt, 1500);
    text += "\n[출력]\n";
    text += Unicode::graphemePrefix(output, 4000);
    text += "\n[채점 기준]\n";
    text += criterion;
    return text;
}

JudgeVerdict LocalModelJudge::judge(std::string_view prompt, std::string_view output,
                                    std::string_view criterion) const {
    std::string reply;
    try {
        OnDeviceSession session(model_, instructions());
        reply = session.respond(request(prompt, output, criterion));
    } catch (...) {
        return KeywordJudge().judge(prompt, output, criterion);
    }
    return parse(reply);
}

JudgeVerdict LocalModelJudge::parse(std::string_view reply) {
    std::vector<std::string> lines(1);
    Unicode::forEachCodePoint(reply, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (isLineBreak(cp)) {
            if (!lines.back().empty()) lines.emplace_back();
        } else {
            lines.back().append(reply.substr(offset, length));
        }
    });
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        const std::string_view trimmed = Unicode::trimSpaces(line);
        if (!trimmed.empty()) kept.emplace_back(trimmed);
    }
    const std::string verdictLine = kept.empty() ? std::string() : kept[0];
    const std::string lower = Unicode::toLower(verdictLine);
    bool pass = false;
    double confidence = 0.75;
    if (verdictLine.find("실패") != std::string::npos || lower.starts_with("fail")) {
        pass = false;
    } else if (verdictLine.find("통과") != std::string::npos || lower.starts_with("pass")) {
        pass = true;
    } else {
        confidence = 0.3;
    }
    const std::string& reason = kept.size() >= 2 ? kept[1] : verdictLine;
    return {pass, confidence, std::string(Unicode::graphemePrefix(reason, 200))};
}

LocalModelRunner::LocalModelRunner(std::shared_ptr<const OnDeviceModel> model) : model_(std::move(model)) {}

std::string LocalModelRunner::id() const { return "local-on-device"; }

const std::string& LocalModelRunner::rewriteInstructions() {
    static const std::string text = "너는 지시문 편집자다. 뜻을 지키며 더 짧고 분명하게 고쳐 쓴다.";
    return text;
}

std::string LocalModelRunner::run(std::string_view instructions, std::string_view input) const {
    OnDeviceSession session(model_, std::string(instructions));
    return session.respond(input);
}

std::vector<std::string> LocalModelRunner::rewrites(std::string_view prompt, const std::vector<std::string>&,
                                                    int count) const {
    const int n = count > 1 ? count : 1;
    OnDeviceSession session(model_, rewriteInstructions());
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
        const std::string degree = k == 0 ? "30%" : k == 1 ? "50%" : "핵심만 남겨";
        std::string request =
            "다음 지시문을 " + degree + " 줄여 다시 써라. 고쳐 쓴 지시문만 출력한다.\n---\n";
        request += prompt;
        try {
            const std::string reply = session.respond(request);
            const std::string_view trimmed = Unicode::trimWhitespace(reply);
            if (!trimmed.empty()) out.emplace_back(trimmed);
        } catch (...) {
            // A failed request adds nothing; the next one goes on in the same conversation.
        }
    }
    return out;
}

}  // namespace yelto
