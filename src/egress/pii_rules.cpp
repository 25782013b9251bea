#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "egress/guard_kit.h"
#include "privacy/pii_windows.h"

namespace yelto {

namespace {

struct ExtraRule {
    const char* kind;
    Regex regex;
    int group;
    std::size_t windows;  // the PIIWindows list that bounds its matches
};

const std::string kKoreanName =
    "(?:[김이박최정강조윤장임한오서신권황안송전홍유고문양손배백허남심노하곽성차주우구민류나진지엄채원천방공현함"
    "변염여추도소석선설마길연위표명기반왕금옥육인맹제모탁국어은편용예경봉사부][가-힣]{1,3}?|독고[가-힣]{1,2}?)";
const std::string kEnglishWord = "[A-Z](?:[A-Za-z]+|\\.)";

const std::vector<ExtraRule>& extraRules() {
    static const std::vector<ExtraRule> rules = [] {
        std::vector<ExtraRule> r;
        r.push_back({"name",
                     Regex("\\b(?:(?:고객명?|이름|성명|성함|담당자?|신청인|환자|보호자|수신인|받는\\h+사람|작성자|예금주)"
                           "(?:\\h*[:：]\\h*|\\h+)|안녕하세요\\h+)(" +
                           kKoreanName + ")(?=(?:고객님|님|씨)?(?![가-힣]))"),
                     1, PIIWindows::koreanLabelName});
        r.push_back({"name",
                     Regex("\\b(?:(?i:Customer|Name|Full\\h+name|Patient|Client|Contact|Account\\h+holder|Recipient|"
                           "Applicant|Employee)\\h*:\\h*|(?i:Dear)\\h+)(" +
                           kEnglishWord + "\\h+" + kEnglishWord + "(?:\\h+(?!(?i:phone|email|tel)\\b)" + kEnglishWord +
                           ")?)(?!\\w)"),
                     1, PIIWindows::englishLabelName});
        r.push_back({"foreign", Regex("(?<!\\d)\\d{2}(?:0[1-9]|1[012])(?:0[1-9]|[12]\\d|3[01])[5-8]\\d{6}(?!\\d)"), 0,
                     PIIWindows::foreignNumber});
        r.push_back({"passport", Regex("(?i)\\b[MSRDG](?:\\d{8}|\\d{3}[A-Z]\\d{4})\\b"), 0,
                     PIIWindows::passportNumber});
        r.push_back({"birth",
                     Regex("(?<!\\d)(?:19|20)\\d\\d[-./년 ] ?(?:0?[1-9]|1[012])[-./월 ] ?(?:0?[1-9]|[12]\\d|3[01])일?(?!\\d)"
                           "|(?<!\\d)(?:19|20)\\d{2}(?:0[1-9]|1[012])(?:0[1-9]|[12]\\d|3[01])(?!\\d)"),
                     0, PIIWindows::birthDate});
        r.push_back({"account",
                     Regex("(?<![\\d-])(?:\\d{2,6}-\\d{2,6}-\\d{5,8}|\\d{3,6}-\\d{2,6}-\\d{2,6}-\\d{2,4}|\\d{3,6}-\\d{2,6}-"
                           "\\d{4})(?![\\d-])"),
                     0, PIIWindows::accountNumber});
        r.push_back({"card", Regex("(?<!\\d)\\d{13,19}(?!\\d)"), 0, PIIWindows::cardNumber});
        return r;
    }();
    return rules;
}

// A telephone number or four groups of four digits: account-shaped but not an account.
const Regex& notAccount() {
    static const Regex regex("^0\\d{1,2}-\\d{3,4}-\\d{4}$|^\\d{4}-\\d{4}-\\d{4}-\\d{4}$", RegexFlags::CaseInsensitive);
    return regex;
}

std::size_t digitCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

std::vector<GuardKit::ExtraHit> GuardKit::extraMatches(std::string_view text) {
    const RegexSubject subject(text);
    bool complete = true;
    return extraMatches(subject, complete);
}

std::vector<GuardKit::ExtraHit> GuardKit::extraMatches(const RegexSubject& subject, bool& complete) {
    PIIWindows::Wanted wanted{};
    for (const ExtraRule& rule : extraRules()) wanted[rule.windows] = true;
    const PIIWindows::Windows windows = PIIWindows::find(subject.units(), wanted);
    return extraMatches(subject, complete, windows);
}

std::vector<GuardKit::WindowedRegex> GuardKit::extraPatterns() {
    std::vector<WindowedRegex> out;
    for (const ExtraRule& rule : extraRules()) out.push_back({&rule.regex, rule.windows});
    return out;
}

void GuardKit::forEachExtraHit(const RegexSubject& subject, bool& complete,
                               std::span<const std::vector<RegexRange>> windows, bool values,
                               const ExtraVisit& hit) {
    // Windows go to the pattern a few hundred at a time, so the match lists stay small.
    constexpr std::size_t kBatch = 256;
    for (const ExtraRule& rule : extraRules()) {
        // Without its list (a short span) the rule scans the whole text.
        const bool listed = rule.windows < windows.size();
        const std::span<const RegexRange> list =
            listed ? std::span<const RegexRange>(windows[rule.windows]) : std::span<const RegexRange>();
        const std::string_view kind = rule.kind;
        const bool validated = kind == "account" || kind == "card";
        for (std::size_t from = 0; listed ? from < list.size() : from == 0; from += kBatch) {
            const auto batch = list.subspan(from, std::min(kBatch, list.size() - from));
            const RegexScan scan =
                listed ? rule.regex.findInWindows(subject, batch) : rule.regex.findAll(subject);
            if (!scan.complete()) complete = false;
            for (const RegexMatch& m : scan.matches) {
                const RegexRange range =
                    rule.group == 0 ? m.range : m.groups.size() > 0 && m.groups[0] ? *m.groups[0] : m.range;
                std::string value = values || validated ? subject.slice(range) : std::string();
                if (kind == "account") {
                    if (digitCount(value) < 10) continue;
                    const std::optional<bool> excluded = notAccount().contains(RegexSubject(value));
                    if (!excluded) complete = false;
                    if (excluded.value_or(true)) continue;
                } else if (kind == "card" && !luhn(value)) {
                    continue;
                }
                hit(rule.kind, range, std::move(value));
            }
        }
    }
}

std::vector<GuardKit::ExtraHit> GuardKit::extraMatches(const RegexSubject& subject, bool& complete,
                                                       std::span<const std::vector<RegexRange>> windows) {
    std::vector<ExtraHit> hits;
    forEachExtraHit(subject, complete, windows, true,
                    [&](const char* kind, RegexRange range, std::string value) {
                        hits.push_back({kind, std::move(value), range});
                    });
    return hits;
}

const Regex& GuardKit::credentialPattern() {
    static const Regex regex(
        "(?i)(?:api[_-]?key|access[_-]?key|secret|token|password|비밀번호|토큰)[\"']?\\s*[:=]\\s*(?:\"[^\"\\n]+\"|'[^'\\n]+'|"
        "[^\\s,;]+)|bearer\\s+[\\w.+/=-]+|sk-[\\w-]{8,}");
    return regex;
}

bool GuardKit::luhn(std::string_view text) {
    std::vector<int> digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c - '0');
    if (digits.size() < 13 || digits.size() > 19) return false;
    if (std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits.front(); })) return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it;
        if (doubled) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

}  // namespace yelto
