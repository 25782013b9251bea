#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/strings.h"
#include "egress/guard_kit.h"
#include "manifest/tool_manifest.h"
#include "privacy/pii_scanner.h"
#include "privacy/redactor.h"

namespace yelto {

namespace {

constexpr std::string_view kSeePrompt = "화면에 보이는 비밀·개인정보 글을 그대로 줄마다 적어라.";
constexpr std::string_view kCandidateSystem =
    "화면 글 상자 중 사람 이름이거나 공개 전 프로젝트·제품 코드명처럼 밖에 보내면 안 되는 상자 번호만 고른다. "
    "메뉴·버튼·일반 낱말은 고르지 않는다. 견본: {\"sensitive\":[2,5]}";
constexpr std::string_view kRuleReason = "민감 정보 규칙";
constexpr std::string_view kNameReason = "이름·코드명 의심";
constexpr std::string_view kFailedReason = "판정 실패 · 확인 필요";

const Regex& internalHost() {
    static const Regex regex(
        "\\b(?:[\\w-]+\\.)+(?:internal|local|corp|intranet|lan)\\b|\\b(?:corp|intranet)\\.[\\w.-]+",
        RegexFlags::CaseInsensitive);
    return regex;
}

const Regex& namePattern() {
    static const Regex regex("프로젝트|코드명|project|code\\s*name|^[가-힣]{2,4}$|(?-i:\\b[A-Z][a-zA-Z0-9_-]{2,}\\b)",
                             RegexFlags::CaseInsensitive);
    return regex;
}

struct Finding {
    std::optional<std::size_t> number;
    std::string kind;
    std::string reason;
};

bool overlaps(const RedactBox& plan, const RedactLine& box) {
    return plan.x < box.x + box.w && box.x < plan.x + plan.w && plan.y < box.y + box.h && box.y < plan.y + plan.h;
}

std::optional<std::int64_t> wholeNumber(const JSONValue& value) {
    if (const double* d = value.numberValue()) {
        if (!Args::isInteger(value)) return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    if (const std::string* s = value.stringValue()) {
        return Strings::parseInteger(*s);
    }
    return std::nullopt;
}

// The numbers the model chose, when its answer is a valid choice among the candidates.
std::optional<std::set<std::int64_t>> chosen(const JSONValue& answer, const std::vector<std::size_t>& candidates) {
    const JSONValue* sensitive = answer.get("sensitive");
    if (!sensitive || !sensitive->arrayValue()) return std::nullopt;
    std::set<std::int64_t> numbers;
    for (const JSONValue& item : *sensitive->arrayValue()) {
        const std::optional<std::int64_t> n = wholeNumber(item);
        if (!n) return std::nullopt;
        numbers.insert(*n);
    }
    if (numbers.empty()) return numbers;
    for (std::size_t c : candidates)
        if (numbers.count(static_cast<std::int64_t>(c))) return numbers;
    return std::nullopt;
}

MCPToolResult visual(const GuardKit& kit, const Args& args) {
    const std::string image = args.needed("image");
    const std::string purpose = args.needed("purpose");
    const std::vector<std::string> extraNames = args.strings("extraNames").value_or(std::vector<std::string>{});
    std::vector<RedactLine> boxes;
    if (auto it = args.raw().find("boxes"); it != args.raw().end()) boxes = Redactor::decodeLines(it->second, "boxes");

    const bool given = !boxes.empty();
    if (!given) {
        std::string seen;
        try {
            if (image.find('\0') == std::string::npos && kit.backend)
                seen = kit.backend->see({std::filesystem::absolute(expandTilde(image))}, kSeePrompt, 384);
        } catch (const std::exception&) {
            seen.clear();
        }
        std::size_t start = 0;
        while (start <= seen.size()) {
            std::size_t end = seen.find('\n', start);
            if (end == std::string::npos) end = seen.size();
            if (end > start) {
                const double i = static_cast<double>(boxes.size());
                boxes.push_back({seen.substr(start, end - start), 0, 3 * i, 1, 1});
            }
            start = end + 1;
        }
    }

    RedactOptions options;
    options.padding = 0;
    options.extraNames = extraNames;
    const std::vector<RedactBox> plan = Redactor::plan(boxes, options, {});

    std::vector<Finding> findings;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const RedactLine& box = boxes[i];
        const std::optional<std::size_t> number = given ? std::optional<std::size_t>(i) : std::nullopt;
        const RegexSubject subject(box.text);
        bool complete = true;
        PIIScanTrace trace;
        PIIScanOptions scanOptions;
        scanOptions.trace = &trace;
        const std::vector<PIIMatch> matches = PIIScanner::scan(subject, extraNames, std::nullopt, scanOptions);
        if (!trace.limitedRules.empty()) complete = false;
        std::string kind;
        if (!matches.empty()) {
            kind = rawValue(matches.front().kind);
        } else {
            for (const RedactBox& p : plan)
                if (overlaps(p, box)) {
                    kind = p.kind;
                    break;
                }
        }
        const std::optional<bool> credential = GuardKit::credentialPattern().contains(subject);
        if (credential.value_or(false)) kind = "credential";
        const std::optional<bool> internal = internalHost().contains(subject);
        if (internal.value_or(false)) kind = "internal";
        if (!credential || !internal) complete = false;
        if (kind.empty()) {
            const std::vector<GuardKit::ExtraHit> extra = GuardKit::extraMatches(subject, complete);
            if (!extra.empty()) kind = extra.front().kind;
        }
        if (!kind.empty()) {
            findings.push_back({number, kind, std::string(kRuleReason)});
            continue;
        }
        // A box the rules could not judge is never passed as clean.
        if (!complete) {
            findings.push_back({number, "sensitive", std::string(kFailedReason)});
            continue;
        }
        if (!given) continue;
        const std::optional<bool> name = namePattern().contains(subject);
        if (!name) {
            findings.push_back({number, "sensitive", std::string(kFailedReason)});
        } else if (*name) {
            candidates.push_back(i);
        }
    }

    if (!candidates.empty()) {
        std::string user = "보내는 목적: " + purpose + "\n상자(번호 글):";
        for (std::size_t c : candidates) user += "\n" + std::to_string(c) + " " + boxes[c].text;
        const std::optional<std::set<std::int64_t>> picked = chosen(kit.ask(kCandidateSystem, user), candidates);
        for (std::size_t c : candidates) {
            if (!picked)
                findings.push_back({c, "sensitive", std::string(kFailedReason)});
            else if (picked->count(static_cast<std::int64_t>(c)))
                findings.push_back({c, "sensitive", std::string(kNameReason)});
        }
    }

    const std::string verdict = !given ? "보내지 말 것" : findings.empty() ? "보내도 됨" : "가리고 보냄";
    const std::size_t safe = given ? boxes.size() - findings.size() : 0;
    JSONValue::Array list;
    std::string text = verdict + " · 유지 " + std::to_string(safe) + "개";
    for (const Finding& f : findings) {
        JSONValue::Object o{{"kind", f.kind}, {"reason", f.reason}};
        if (f.number) o.emplace("number", *f.number);
        list.emplace_back(std::move(o));
        text += "\n" + (f.number ? std::to_string(*f.number) : std::string("위치 미상")) + " " + f.kind + " " + f.reason;
    }
    JSONValue structured =
        JSONValue::object({{"verdict", verdict}, {"boxes", std::move(list)}, {"safe_count", safe}});
    if (args.wantsJSON()) text = Output::json(structured);
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace

GuardOperations GuardKit::visualTools() const {
    const GuardKit kit = *this;
    return {std::make_shared<const GuardOperation>(ToolManifest::definition("visual_guard"),
                                                   [kit](const Args& args) { return visual(kit, args); })};
}

}  // namespace yelto
