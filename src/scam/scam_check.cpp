#include "scam/scam_check.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "core/output.h"
#include "scam/scam_lures.h"
#include "scam_tables.h"
#include "text/bounded_text.h"
#include "text/unicode.h"

namespace yelto {

namespace {

constexpr std::array<std::string_view, 3> kLevelNames = {"안전", "주의", "위험"};

JSONValue stringArray(const std::vector<std::string>& items) {
    JSONValue out = JSONValue::array();
    for (const std::string& item : items) out.push(item);
    return out;
}

std::optional<std::vector<std::string>> readStrings(const JSONValue* value) {
    if (!value || !value->arrayValue()) return std::nullopt;
    std::vector<std::string> out;
    for (const JSONValue& item : *value->arrayValue()) {
        if (!item.stringValue()) return std::nullopt;
        out.push_back(*item.stringValue());
    }
    return out;
}

}  // namespace

std::string_view rawValue(ScamRiskLevel level) { return kLevelNames[static_cast<std::size_t>(level)]; }

std::optional<ScamRiskLevel> scamRiskLevel(std::string_view raw) {
    const auto it = std::find(kLevelNames.begin(), kLevelNames.end(), raw);
    if (it == kLevelNames.end()) return std::nullopt;
    return static_cast<ScamRiskLevel>(it - kLevelNames.begin());
}

JSONValue ScamCheckResult::toJSON() const {
    JSONValue signalList = JSONValue::array();
    for (const ScamSignal& s : signals) signalList.push(s.toJSON());
    return RecordBuilder()
        .field("score", score)
        .field("level", rawValue(level))
        .field("isScam", isScam)
        .field("reasons", stringArray(reasons))
        .field("advice", stringArray(advice))
        .field("signals", std::move(signalList))
        .field("urls", stringArray(urls))
        .field("phones", stringArray(phones))
        .build();
}

std::optional<ScamCheckResult> ScamCheckResult::fromJSON(const JSONValue& value) {
    const JSONValue* score = value.get("score");
    const JSONValue* level = value.get("level");
    const JSONValue* isScam = value.get("is_scam");
    const JSONValue* signals = value.get("signals");
    if (!score || !score->numberValue() || !level || !level->stringValue() || !isScam || !isScam->boolValue() ||
        !signals || !signals->arrayValue())
        return std::nullopt;
    ScamCheckResult r;
    const double s = *score->numberValue();
    const auto l = scamRiskLevel(*level->stringValue());
    if (!l || s != static_cast<double>(static_cast<int>(s))) return std::nullopt;
    r.score = static_cast<int>(s);
    r.level = *l;
    r.isScam = *isScam->boolValue();
    for (const JSONValue& item : *signals->arrayValue()) {
        auto signal = ScamSignal::fromJSON(item);
        if (!signal) return std::nullopt;
        r.signals.push_back(std::move(*signal));
    }
    auto reasons = readStrings(value.get("reasons"));
    auto advice = readStrings(value.get("advice"));
    auto urls = readStrings(value.get("urls"));
    auto phones = readStrings(value.get("phones"));
    if (!reasons || !advice || !urls || !phones) return std::nullopt;
    r.reasons = std::move(*reasons);
    r.advice = std::move(*advice);
    r.urls = std::move(*urls);
    r.phones = std::move(*phones);
    return r;
}

namespace ScamCheck {

namespace {

using Words = ScamTables::Words;

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool anyIn(Words words, std::string_view text) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
}

bool hasKind(const std::vector<ScamSignal>& signals, ScamSignalKind kind) {
    return std::any_of(signals.begin(), signals.end(), [&](const ScamSignal& s) { return s.kind == kind; });
}


// All occurrences of a set of byte strings in one pass over a text (Aho-Corasick).
class PatternSet {
public:
    explicit PatternSet(const std::vector<std::string>& patterns) {
        nodes_.emplace_back();
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            int node = 0;
            for (unsigned char c : patterns[p]) {
                int next = child(node, c);
                if (next < 0) {
                    next = static_cast<int>(nodes_.size());
                    nodes_[static_cast<std::size_t>(node)].children.emplace_back(c, next);
                    nodes_.emplace_back();
                    nodes_.back().depth = nodes_[static_cast<std::size_t>(node)].depth + 1;
                }
                node = next;
            }
            nodes_[static_cast<std::size_t>(node)].pattern = static_cast<int>(p);
        }
        // Breadth first: a node's fail and output links come from shallower nodes.
        std::vector<int> queue;
        for (const auto& [c, next] : nodes_[0].children) queue.push_back(next);
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const int node = queue[q];
            for (const auto& [c, next] : nodes_[static_cast<std::size_t>(node)].children) {
                int fail = nodes_[static_cast<std::size_t>(node)].fail;
                while (fail > 0 && child(fail, c) < 0) fail = nodes_[static_cast<std::size_t>(fail)].fail;
                const int target = child(fail, c);
                Node& n = nodes_[static_cast<std::size_t>(next)];
                n.fail = target >= 0 && target != next ? target : 0;
                const Node& f = nodes_[static_cast<std::size_t>(n.fail)];
                n.output = f.pattern >= 0 ? n.fail : f.output;
                queue.push_back(next);
            }
        }
    }

    // Calls found(pattern, start) for every occurrence, in order of their ends.
    template <typename F>
    void scan(std::string_view text, F&& found) const {
        int node = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            while (node > 0 && child(node, c) < 0) node = nodes_[static_cast<std::size_t>(node)].fail;
            node = std::max(child(node, c), 0);
            for (int hit = nodes_[static_cast<std::size_t>(node)].pattern >= 0 ? node
                                                                               : nodes_[static_cast<std::size_t>(node)].output;
                 hit >= 0; hit = nodes_[static_cast<std::size_t>(hit)].output) {
                const Node& n = nodes_[static_cast<std::size_t>(hit)];
                found(static_cast<std::size_t>(n.pattern), i + 1 - n.depth);
            }
        }
    }

private:
    struct Node {
        std::vector<std::pair<unsigned char, int>> children;
        int fail = 0;
        int pattern = -1;  // the pattern that ends here
        int output = -1;   // the nearest node down the fail chain where a pattern ends
        std::size_t depth = 0;
    };

    int child(int node, unsigned char c) const {
        for (const auto& [k, next] : nodes_[static_cast<std::size_t>(node)].children) {
            if (k == c) return next;
        }
        return -1;
    }

    std::vector<Node> nodes_;
};

const Regex& paymentNoticePattern() {
    static const Regex r(R"re((결제|승인)\s*(요청|완료)?.{0,20}[0-9][0-9,]{4,}원|[0-9][0-9,]{4,}원.{0,20}(결제|승인))re");
    return r;
}

// A card or loan said to be opened in the reader's name: the lure of a call to a fake agent.
const Regex& issuedNoticePattern() {
    static const Regex r(R"re((카드|대출|계좌)[가이]?\s*(발급|개설|실행|신청)\s*(되었|됐|완료|접수))re");
    return r;
}

void addRiskyCombinations(std::string_view text, const LinkFindings& links, const PhoneFindings& phones,
                          std::vector<ScamSignal>& signals) {
    const std::string full = Unicode::toLower(text);
    const bool pay = anyIn(ScamTables::payGroup(), full);
    const bool money = anyIn(ScamTables::moneyGroup(), full);
    const bool threat = anyIn(ScamTables::threatGroup(), full);
    const bool prize = anyIn(ScamTables::prizeGroup(), full);
    const bool newPhone = anyIn(ScamTables::newPhoneGroup(), full);
    const bool family = anyIn(ScamTables::familyGroup(), full);
    const bool authority = links.agencyMentioned || anyIn(ScamTables::authorityGroup(), full);
    const bool invitation = anyIn(ScamTables::invitationGroup(), full);
    const bool fee = anyIn(ScamTables::feeGroup(), full);
    const bool sideJob = anyIn(ScamTables::sideJobGroup(), full);
    const bool callAsk = !phones.phones.empty() || anyIn(ScamTables::callGroup(), full);
    const bool denial = anyIn(ScamTables::denialGroup(), full);
    const auto noticeMatch = paymentNoticePattern().findFirst(RegexSubject(full));
    const bool paymentNotice = noticeMatch.status == RegexStatus::Complete && noticeMatch.match && denial;
    const auto issuedMatch = issuedNoticePattern().findFirst(RegexSubject(full));
    const bool issuedNotice = issuedMatch.status == RegexStatus::Complete && issuedMatch.match && denial;
    const bool externalLinks = !links.urls.empty() && !links.allLinksOfficial;

    std::vector<std::string> phrases;
    if (externalLinks && (pay || money)) phrases.emplace_back("공식이 아닌 링크에서 결제·개인정보를 요구");
    if (externalLinks && threat) phrases.emplace_back("공식이 아닌 링크와 정지·압류·기한 위협");
    if (externalLinks && prize) phrases.emplace_back("공식이 아닌 링크와 당첨·보상 유인");
    if (externalLinks && invitation) phrases.emplace_back("모르는 링크로 초대장·부고 열람 유도");
    if (newPhone && family && (pay || money)) phrases.emplace_back("가족 사칭(새 번호)과 돈·카드정보 요구");
    if (authority && threat && callAsk && !phones.hasLegitRepresentative) phrases.emplace_back("기관 사칭 위협과 전화 유도");
    if (paymentNotice && callAsk && !phones.hasLegitRepresentative) phrases.emplace_back("모르는 결제 알림 후 전화 유도");
    if (issuedNotice && callAsk && !phones.hasLegitRepresentative)
        phrases.emplace_back("모르는 카드·대출 발급 알림 후 전화 유도");
    if (fee && (prize || sideJob)) phrases.emplace_back("고수익 부업과 선입금 요구");
    if (phrases.empty()) return;

    std::string matched;
    std::string reason;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (i > 0) {
            matched += " · ";
            reason += ", ";
        }
        matched += phrases[i];
        reason += phrases[i];
    }
    signals.push_back(ScamSignal{ScamSignalKind::riskyCombination, phrases.size() == 1 ? 30 : 40, std::move(matched),
                                 std::move(reason)});
}

}  // namespace

// Found in one pass: links hold no white space, so an occurrence in the partly replaced text is
// an occurrence in the original that no earlier replacement touched.
std::string linkFreeText(std::string_view text, const std::vector<std::string>& urls) {
    if (urls.empty()) return std::string(text);
    std::vector<std::vector<std::size_t>> starts(urls.size());
    PatternSet(urls).scan(text, [&](std::size_t pattern, std::size_t start) { starts[pattern].push_back(start); });

    std::map<std::size_t, std::size_t> replaced;  // start -> end, disjoint
    const auto overlaps = [&](std::size_t start, std::size_t end) {
        auto it = replaced.lower_bound(end);
        if (it == replaced.begin()) return false;
        return std::prev(it)->second > start;
    };
    for (std::size_t p = 0; p < urls.size(); ++p) {
        std::size_t from = 0;
        for (std::size_t start : starts[p]) {
            const std::size_t end = start + urls[p].size();
            if (start < from || overlaps(start, end)) continue;
            replaced.emplace(start, end);
            from = end;
        }
    }
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (const auto& [start, end] : replaced) {
        out.append(text.substr(from, start - from));
        out += ' ';
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

ScamCheckResult check(std::string_view rawText, const std::optional<std::string>& rawSender) {
    // Canonically equivalent texts are judged alike; the links and phones found are taken from this form.
    const std::string text = Unicode::nfc(rawText);
    std::optional<std::string> sender;
    if (rawSender) {
        if (std::string s(Unicode::trimWhitespace(Unicode::nfc(*rawSender))); !s.empty()) sender = std::move(s);
    }

    std::vector<ScamSignal> signals;
    const LinkFindings links = runLinkStage(text, sender, signals);
    const bool isLegitOTP = isLikelyLegitOTP(text, !links.urls.empty());
    const PhoneFindings phones = runPhoneStage(text, sender, signals);

    const TextForms forms(linkFreeText(text, links.urls));
    const std::vector<std::string> urgency = findUrgencyMatches(forms.text);
    addUrgencySignal(urgency, signals);
    const bool hasUrgency = !urgency.empty();
    const bool family = detectFamilyImpersonation(forms, signals);
    const bool shortLink = hasKind(signals, ScamSignalKind::urlShortener);
    const bool hasExternalLink = !links.hosts.empty() && !links.allLinksOfficial;
    const bool institution = detectInstitutionImpersonation(forms, hasExternalLink, shortLink, signals);
    const bool dangerous = detectDangerousRequests(forms, isLegitOTP, institution || family, hasUrgency,
                                                   links.hasSuspiciousURL, signals);
    applyOfferRule(forms, signals);
    addRiskyCombinations(text, links, phones, signals);

    int points = 0;
    for (const ScamSignal& s : signals) points += s.weight;
    if (links.hasSuspiciousURL &&
        (hasUrgency || family || institution || dangerous || hasKind(signals, ScamSignalKind::tooGoodOffer)))
        points += 10;
    std::set<ScamSignalKind> positiveKinds;
    for (const ScamSignal& s : signals) {
        if (s.weight > 0) positiveKinds.insert(s.kind);
    }
    if (positiveKinds.size() >= 3) points += 10;
    if (isLegitOTP && !links.hasSuspiciousURL && !family && !dangerous) points -= 15;
    if (phones.hasLegitRepresentative && !dangerous && !family && !links.hasSuspiciousURL &&
        !phones.internationalPhoneFound && !phones.voipFound && !phones.hasInternationalMarker) {
        points -= 10;
        const auto phone = std::find_if(phones.phones.begin(), phones.phones.end(), [](const std::string& p) {
            return isLegitRepresentativeNumber(phoneDigits(p));
        });
        if (phone != phones.phones.end()) {
            signals.push_back(
                ScamSignal{ScamSignalKind::legitPhone, -10, *phone, "정상 대표번호(" + *phone + ") 형식 확인"});
        }
    }
    if (links.allLinksOfficial && !links.hasSuspiciousURL && !dangerous && !family) {
        points -= 10;
        for (const std::string& h : links.hosts) {
            const std::string host = canonicalHost(h);
            if (isOfficialDomain(host)) {
                signals.push_back(
                    ScamSignal{ScamSignalKind::officialDomain, -10, host, "공식 도메인(" + host + ") 확인"});
                break;
            }
        }
    }

    ScamCheckResult result;
    result.level = points >= 60 ? ScamRiskLevel::danger : points >= 30 ? ScamRiskLevel::caution : ScamRiskLevel::safe;
    result.isScam = points >= 30;
    result.score = std::clamp(points, 0, 100);
    for (const ScamSignal& s : signals) {
        if (s.weight > 0) result.reasons.push_back(s.reason);
    }
    result.advice = buildAdvice(result.level, signals, !links.urls.empty());
    result.signals = std::move(signals);
    result.urls = links.urls;
    result.phones = phones.phones;
    return result;
}

std::vector<std::string> buildAdvice(ScamRiskLevel level, const std::vector<ScamSignal>& signals, bool hasURL) {
    if (level == ScamRiskLevel::safe) {
        return {"뚜렷한 피싱·스미싱 징후는 발견되지 않았습니다. 다만 출처가 불분명한 링크나 개인정보 요구에는 항상 주의하세요."};
    }
    const auto has = [&](ScamSignalKind kind) { return hasKind(signals, kind); };
    std::vector<std::string> lines;
    if (hasURL || has(ScamSignalKind::executableLink) || has(ScamSignalKind::dangerousRequest))
        lines.emplace_back("메시지 속 링크를 누르지 말고, 알 수 없는 앱(.apk)이나 원격 제어 프로그램을 설치하지 마세요.");
    if (has(ScamSignalKind::familyImpersonation))
        lines.emplace_back("가족 본인에게 기존에 저장된 전화번호로 직접 통화해 사실 여부를 확인하세요.");
    if (has(ScamSignalKind::impersonation) || has(ScamSignalKind::nonKrAgencyDomain) ||
        has(ScamSignalKind::senderLinkMismatch))
        lines.emplace_back("해당 기관·회사의 공식 대표번호나 공식 앱에서 직접 사실 여부를 확인하세요.");
    if (has(ScamSignalKind::dangerousRequest))
        lines.emplace_back("인증번호·비밀번호·신분증 사진·상품권 핀번호를 절대 전달하거나 송금하지 마세요.");
    if (level == ScamRiskLevel::danger) {
        lines.emplace_back("피해가 의심되면 경찰청(112), 금융감독원(1332), KISA(118)에 즉시 신고하세요.");
    } else if (lines.empty()) {
        lines.emplace_back("발신자 신원을 공식 경로로 다시 확인하기 전까지 응답하거나 링크를 열지 마세요.");
    }
    return lines;
}

std::string render(const ScamCheckResult& result) {
    const auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ", ";
            out += items[i];
        }
        return out;
    };
    std::string out = "위험도: " + std::to_string(result.score) + "/100 (" + std::string(rawValue(result.level)) + ")";
    if (result.reasons.empty()) {
        out += "\n탐지 사유: 없음";
    } else {
        out += "\n탐지 사유:";
        for (const std::string& r : result.reasons) out += "\n- " + r;
    }
    if (!result.urls.empty()) out += "\n추출 링크: " + join(result.urls);
    if (!result.phones.empty()) out += "\n추출 번호: " + join(result.phones);
    if (!result.advice.empty()) {
        out += "\n대응 안내:";
        for (const std::string& a : result.advice) out += "\n- " + a;
    }
    return out;
}

std::string_view cutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) {
    return BoundedText::prefix(text, maxBytes);
}

}  // namespace ScamCheck

}  // namespace yelto
