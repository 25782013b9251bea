#include "scam/scam_lures.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "scam_tables.h"
#include "text/unicode.h"

namespace yelto::ScamCheck {

namespace {

using Words = ScamTables::Words;

// Every pattern of the text detectors, compiled once.
struct Patterns {
    Regex otpCode{R"re((?<!\d)\d{4,8}(?!\d))re"};
    Regex otpAsk{R"re((보내|알려|전달해|공유해|회신해|말해)(줘|주세요|주시면|주실|줄|요|라|$))re"};

    Regex familyEnglish{R"re(\b(mom|mum|dad|mother|father|grandma|grandpa|mommy|mummy)\b)re"};
    Regex newPhoneEnglish{
        R"re(\b(new|different|temporary|changed) (?:mobile |phone |cell )?(number|phone|sim)|(?:lost|broke|dropped|smashed).{0,12}phone|phone.{0,12}(broken|lost|stolen))re"};
    Regex moneyEnglish{
        R"re(\b(send|transfer|pay|wire|lend|borrow|cover|need)\b.{0,32}([£€$₩]\s*\d+|\d{2,}|money|cash|rent|bills?|funds|loan|payment|dollars|pounds)\b|gift card)re"};
    Regex moneyKorean{R"re((송금|입금|이체|결제|돈|\d+만?원|빌려|인증번호|신분증|카드|상품권|원격|주민등록증|카톡추가))re"};

    Regex actionDeadline{R"re(\d+\s*(시간|분|hours?|minutes?)|즉시|오늘까지|영구|immediately)re"};
    Regex urgent{R"re(즉시|오늘까지|기한|\d+\s*(시간|분|hours?|minutes?)|urgent|immediately)re"};
    Regex verify{R"re(본인인증|본인확인|재인증|로그인|verifyyour(identity|account)|signin|login)re"};
    Regex packageEnglish{R"re(\b(package|parcel|shipment|delivery)\b)re"};
    Regex feeEnglish{R"re(\b(pay|unpaid|customs fee|delivery fee)\b)re"};
    Regex investigatorEnglish{R"re(\b(police|prosecutor|detective|fbi)\b)re"};
    Regex secrecyLower{R"re(발설|누설|알리면|don't tell|don’t tell|do not tell|keep.{0,12}(secret|confidential))re"};
    Regex secrecyCompact{R"re((알리|말하|공유하|발설하)지마|보안유지|비밀유지|수사방해)re"};
    Regex authenticate{R"re(인증|본인확인|로그인|verify|authenticate|sign in)re"};
    Regex largeAmount{
        R"re(해외|국외|국제|\d{2,}만원|\d{3},?\d{3}원|\d+,?\d{3},?\d{3}원|[$£€]\d[\d,]{2,}|overseas)re"};
    Regex paymentWord{R"re(결제|승인|구매|사용|청구|charge|purchase|payment|transaction)re"};
    Regex paymentDenial{
        R"re(본인[이가]?(아니|아닌|아닐|아님|미사용)|미승인|부정사용|승인취소|결제취소|notyou|wasn['’]tyou|unauthori|didnot|didn['’]t|don['’]trecognize)re"};
    Regex contactWord{R"re(연락|문의|전화|신고|고객센터|상담|call|contact|dial)re"};

    Regex prize{R"re(당첨|경품|무료증정|무료지급|\b(won|winner|prize|congratulations|claim your|free gift)\b)re"};
    Regex claim{R"re(수령|받기|신청|지급|증정|상품권|claim|redeem|gift card|expires)re"};
    Regex delivery{R"re(택배|배송|송장|\b(parcel|package|shipment|delivery|courier)\b)re"};
    Regex delivered{R"re(배송완료|배달완료|배송이완료|delivered|deliverycomplete)re"};

    Regex seedWords{
        R"re(시드(문구|구문|단어|키|프레이즈)|복구(문구|구문|단어)|개인키|seedphrase|recoveryphrase|privatekey|mnemonic)re"};
    Regex shareVerb{R"re(입력|공유|전송|보내|제출|알려|\b(enter|submit|provide|share|send|type|verify)\b)re"};
    Regex warningCompact{R"re((입력|공유|전송|제출|연결|연동)하?지(마|말|않)|보내지마|알려주지마|공유금지|입력금지)re"};
    Regex warningLower{R"re(\b(never|do not|don['’]t) (?:ever )?(enter|share|send|provide|connect|submit|type)\b)re"};
    Regex walletConnect{R"re(지갑[을과]?(연결|연동)|connect(your|a)?(crypto|digital)?wallet|walletconnect)re"};
    Regex reward{R"re(에어드[랍롭]|airdrop|무료|당첨|보상|지급|claim|reward|bonus|free tokens)re"};

    Regex guarantee{R"re((수익률?|원금|이익).{0,15}(보장|확정)|guaranteed?\s+(?:\d+%\s+)?(?:returns?|profits?))re"};
    Regex noGuarantee{R"re(보장[이가을]?(하지|되지|할수없|없|안)|noguaranteed|notguaranteed)re"};
};

const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// The first match's text; none when there is no match or a limit stopped the search.
std::optional<std::string> search(const Regex& pattern, const RegexSubject& subject) {
    const RegexFirst first = pattern.findFirst(subject);
    if (first.status != RegexStatus::Complete || !first.match) return std::nullopt;
    return subject.slice(first.match->range);
}

bool found(const Regex& pattern, const RegexSubject& subject) { return search(pattern, subject).has_value(); }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The first word in list order that the text contains.
std::optional<std::string> firstIn(Words words, std::string_view text) {
    for (std::string_view w : words) {
        if (contains(text, w)) return std::string(w);
    }
    return std::nullopt;
}

bool anyIn(Words words, std::string_view text) { return firstIn(words, text).has_value(); }

bool hasKind(const std::vector<ScamSignal>& signals, ScamSignalKind kind) {
    return std::any_of(signals.begin(), signals.end(), [&](const ScamSignal& s) { return s.kind == kind; });
}

std::string joinFirst(const std::vector<std::string>& items, std::size_t count, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < count; ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

void add(std::vector<ScamSignal>& signals, ScamSignalKind kind, int weight, std::string matched, std::string reason) {
    signals.push_back(ScamSignal{kind, weight, std::move(matched), std::move(reason)});
}

void detectLinkLures(const TextForms& f, bool shortLink, std::vector<ScamSignal>& signals) {
    const Patterns& p = patterns();
    if (auto word = firstIn(ScamTables::eventWords(), f.compact)) {
        add(signals, ScamSignalKind::impersonation, 35, *word, "경조사 안내(" + *word + ")를 통해 외부 링크 접속을 유도함");
    }
    if (auto prize = search(p.prize, f.lowerSubject); prize && (shortLink || found(p.claim, f.lowerSubject))) {
        add(signals, ScamSignalKind::tooGoodOffer, 35, *prize, "당첨·경품을 내세워 외부 링크 접속을 유도함");
    }
    if (shortLink) {
        if (auto parcel = search(p.delivery, f.lowerSubject); parcel && !found(p.delivered, f.compactSubject)) {
            add(signals, ScamSignalKind::impersonation, 15, *parcel, "배송 안내에 목적지가 숨겨진 단축 링크 사용");
        }
    }
    if (anyIn(ScamTables::marketWords(), f.compact)) {
        if (auto word = firstIn(ScamTables::safePaymentWords(), f.compact)) {
            add(signals, ScamSignalKind::impersonation, 35, *word, "중고 거래·안전결제 명목으로 외부 링크 사용을 유도함");
        }
    }
}

}  // namespace

TextForms::TextForms(std::string linkFree)
    : text(std::move(linkFree)),
      lower(Unicode::toLower(text)),
      compact(withoutWhitespace(lower)),
      lowerSubject(lower),
      compactSubject(compact) {}

std::string withoutWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Unicode::forEachCodePoint(text, [&](char32_t cp, std::size_t offset, std::size_t length) {
        if (!Unicode::isWhitespace(cp)) out.append(text.substr(offset, length));
    });
    return out;
}

bool isLikelyLegitOTP(std::string_view text, bool hasURL) {
    if (hasURL || !anyIn(ScamTables::otpKeywords(), text)) return false;
    const Patterns& p = patterns();
    if (!found(p.otpCode, RegexSubject(text))) return false;
    const std::string bare = withoutWhitespace(text);
    if (anyIn(ScamTables::otpRequestPhrases(), bare)) return false;
    return !found(p.otpAsk, RegexSubject(bare));
}

std::vector<std::string> findUrgencyMatches(std::string_view text) {
    std::vector<std::string> matches;
    for (std::string_view word : ScamTables::urgencyWords()) {
        if (!contains(text, word)) continue;
        if (word == "정지" &&
            std::any_of(matches.begin(), matches.end(), [](const std::string& m) { return contains(m, "정지"); }))
            continue;
        matches.emplace_back(word);
    }
    return matches;
}

void addUrgencySignal(const std::vector<std::string>& matches, std::vector<ScamSignal>& signals) {
    if (matches.empty()) return;
    const std::size_t n = matches.size();
    const auto threats = ScamTables::threatWords();
    const auto t = std::count_if(matches.begin(), matches.end(), [&](const std::string& m) {
        return std::find(threats.begin(), threats.end(), m) != threats.end();
    });
    const int weight = t >= 2 && n >= 3 ? 28 : n >= 2 ? 22 : 12;
    const std::string shown = joinFirst(matches, 4, ", ");
    add(signals, ScamSignalKind::urgency, weight, shown, "긴급·불이익을 강조해 판단을 흐리는 표현(" + shown + ") 포함");
}

bool detectFamilyImpersonation(const TextForms& f, std::vector<ScamSignal>& signals) {
    const Patterns& p = patterns();
    if (auto family = search(p.familyEnglish, f.lowerSubject)) {
        if (found(p.newPhoneEnglish, f.lowerSubject) && found(p.moneyEnglish, f.lowerSubject)) {
            add(signals, ScamSignalKind::familyImpersonation, 45, *family,
                "가족을 사칭해 전화번호 변경이나 휴대폰 분실을 이유로 금전을 요구함");
            return true;
        }
    }
    const auto family = firstIn(ScamTables::familyWords(), f.compact);
    const auto trouble = firstIn(ScamTables::phoneTroubleWords(), f.compact);
    if (!family || !trouble || !found(p.moneyKorean, f.compactSubject)) return false;
    add(signals, ScamSignalKind::familyImpersonation, 45, *family + "/" + *trouble,
        "가족 사칭 메신저 피싱 패턴(" + *family + " + " + *trouble + ") 감지");
    return true;
}

bool detectInstitutionImpersonation(const TextForms& f, bool hasExternalLink, bool shortLink,
                                    std::vector<ScamSignal>& signals) {
    const Patterns& p = patterns();
    const std::size_t start = signals.size();

    if (hasExternalLink) {
        detectLinkLures(f, shortLink, signals);
        const auto lockWord = firstIn(ScamTables::accountLockWords(), f.compact);
        const bool actionNeeded = lockWord && (anyIn(ScamTables::accountActionWords(), f.lower) ||
                                               found(p.actionDeadline, f.lowerSubject));
        if (actionNeeded || (found(p.urgent, f.lowerSubject) && found(p.verify, f.compactSubject))) {
            add(signals, ScamSignalKind::impersonation, 35, lockWord.value_or("긴급 인증"),
                "계정 이상을 이유로 링크를 통한 인증을 유도함");
        } else if (auto parcel = search(p.packageEnglish, f.lowerSubject); parcel && found(p.feeEnglish, f.lowerSubject)) {
            add(signals, ScamSignalKind::impersonation, 35, *parcel, "배송 관련 비용 결제를 링크로 유도함");
        }
    }

    std::optional<std::string> investigator = firstIn(ScamTables::investigativeWords(), f.compact);
    if (!investigator) investigator = search(p.investigatorEnglish, f.lowerSubject);
    if (investigator) {
        const bool secrecy = found(p.secrecyLower, f.lowerSubject) || found(p.secrecyCompact, f.compactSubject);
        const bool linkContext = hasExternalLink || contains(f.compact, "링크") || contains(f.lower, "link");
        const int weight = secrecy || (linkContext && found(p.authenticate, f.lowerSubject)) ? 40 : 20;
        add(signals, ScamSignalKind::impersonation, weight, *investigator,
            "수사·금융기관(" + *investigator + ") 사칭 가능성");
    } else if (!hasKind(signals, ScamSignalKind::impersonation)) {
        if (auto body = firstIn(ScamTables::publicBodyWords(), f.text)) {
            add(signals, ScamSignalKind::impersonation, 12, *body, "공공기관(" + *body + ") 관련 안내 사칭 여부 확인 필요");
        }
    }

    if (auto courier = firstIn(ScamTables::courierWords(), f.text)) {
        if (auto problem = firstIn(ScamTables::deliveryProblemWords(), f.text)) {
            add(signals, ScamSignalKind::impersonation, hasExternalLink ? 30 : 18, *courier + "/" + *problem,
                "택배 문제(" + *problem + ")를 빌미로 한 스미싱 패턴");
        }
    }

    if (found(p.largeAmount, f.compactSubject) && found(p.paymentWord, f.lowerSubject) &&
        found(p.paymentDenial, f.compactSubject) && found(p.contactWord, f.lowerSubject)) {
        add(signals, ScamSignalKind::impersonation, 45, "결제 이의 문의",
            "해외·고액 결제를 빌미로 본인 여부 확인이나 취소 전화를 유도함");
    } else if (auto card = firstIn(ScamTables::cardBankWords(), f.lower)) {
        if (auto lure = firstIn(ScamTables::financialLureWords(), f.text)) {
            add(signals, ScamSignalKind::impersonation, 20, *card + "/" + *lure,
                "카드사·금융기관(" + *card + ") " + *lure + " 사칭 패턴");
        }
    } else if (auto phrase = firstIn(ScamTables::financialPhrases(), f.text)) {
        add(signals, ScamSignalKind::impersonation, 18, *phrase, "금융·결제 사칭에 자주 쓰이는 문구(" + *phrase + ") 포함");
    }

    return std::any_of(signals.begin() + static_cast<std::ptrdiff_t>(start), signals.end(),
                       [](const ScamSignal& s) { return s.kind == ScamSignalKind::impersonation; });
}

bool detectDangerousRequests(const TextForms& f, bool isLegitOTP, bool hasImpersonation, bool hasUrgency,
                             bool hasSuspiciousURL, std::vector<ScamSignal>& signals) {
    const Patterns& p = patterns();
    const std::size_t start = signals.size();

    const bool seedHit = found(p.seedWords, f.compactSubject);
    const bool seedShared = seedHit && found(p.shareVerb, f.lowerSubject);
    const bool walletLure = !seedShared && found(p.walletConnect, f.compactSubject) && found(p.reward, f.lowerSubject);
    if (seedShared || walletLure) {
        const bool warning = found(p.warningCompact, f.compactSubject) || found(p.warningLower, f.lowerSubject);
        if (!warning) {
            add(signals, ScamSignalKind::dangerousRequest, 45, seedHit ? "지갑 복구 정보" : "지갑 연결",
                "지갑 복구 정보 입력이나 보상을 미끼로 지갑 연결을 요구함");
        }
    }

    if (auto app = firstIn(ScamTables::appRemoteWords(), f.lower)) {
        add(signals, ScamSignalKind::dangerousRequest, 35, *app, "악성 앱 설치 또는 원격 제어(" + *app + ") 요구");
    }

    if (auto gift = firstIn(ScamTables::giftCardWords(), f.lower)) {
        const int weight = anyIn(ScamTables::giftActionWords(), f.lower) || hasImpersonation ? 35 : 15;
        add(signals, ScamSignalKind::dangerousRequest, weight, *gift, "상품권·핀번호 구매 또는 전달(" + *gift + ") 유도");
    }

    if (auto risky = firstIn(ScamTables::riskyTransferWords(), f.text)) {
        add(signals, ScamSignalKind::dangerousRequest, 35, *risky, "위험한 금전 이체·대신 결제(" + *risky + ") 요구");
    } else if (auto transfer = firstIn(ScamTables::transferWords(), f.text)) {
        add(signals, ScamSignalKind::dangerousRequest, hasUrgency || hasImpersonation || hasSuspiciousURL ? 30 : 18,
            *transfer, "계좌 이체·송금(" + *transfer + ") 요청 포함");
    }

    std::optional<std::string> sensitive;
    if (!isLegitOTP) sensitive = firstIn(ScamTables::otpKeywords(), f.lower);
    if (!sensitive) sensitive = firstIn(ScamTables::sensitiveDataWords(), f.lower);
    if (sensitive) {
        add(signals, ScamSignalKind::dangerousRequest, 30, *sensitive,
            "인증번호·민감한 개인·금융정보(" + *sensitive + ") 요구");
    }

    return signals.size() > start;
}

std::vector<std::string> findTooGoodMatches(std::string_view text) {
    std::vector<std::string> matches;
    for (std::string_view word : ScamTables::tooGoodWords()) {
        if (!contains(text, word)) continue;
        if (word == "환급" && std::find(matches.begin(), matches.end(), "환급금") != matches.end()) continue;
        matches.emplace_back(word);
    }
    return matches;
}

void applyOfferRule(const TextForms& f, std::vector<ScamSignal>& signals) {
    const Patterns& p = patterns();
    const bool guarantee = found(p.guarantee, f.lowerSubject) && !found(p.noGuarantee, f.compactSubject);
    const bool leadingRoom = contains(f.compact, "리딩방") && anyIn(ScamTables::leadingRoomWords(), f.compact);
    if (guarantee || leadingRoom) {
        add(signals, ScamSignalKind::tooGoodOffer, 40, guarantee ? "수익·원금 보장" : "리딩방 모집",
            "원금·수익을 보장하거나 투자 리딩방 참여를 유도함");
        return;
    }
    const std::vector<std::string> words = findTooGoodMatches(f.text);
    if (words.empty() || hasKind(signals, ScamSignalKind::tooGoodOffer)) return;
    const std::string shown = joinFirst(words, 3, ", ");
    add(signals, ScamSignalKind::tooGoodOffer, words.size() == 1 ? 15 : 25, shown,
        "당첨·환급·지원금 등 과도한 혜택 유인 표현(" + shown + ") 포함");
}

}  // namespace yelto::ScamCheck
