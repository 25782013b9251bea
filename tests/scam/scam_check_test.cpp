#include "scam/scam_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scam_printers.h"

using namespace yelto;
using namespace yelto::ScamCheck;

namespace {

using Strings = std::vector<std::string>;
using Kinds = std::set<ScamSignalKind>;
using K = ScamSignalKind;

constexpr const char* kSafeAdvice =
    "뚜렷한 피싱·스미싱 징후는 발견되지 않았습니다. 다만 출처가 불분명한 링크나 개인정보 요구에는 항상 주의하세요.";
constexpr const char* kLinkAdvice =
    "메시지 속 링크를 누르지 말고, 알 수 없는 앱(.apk)이나 원격 제어 프로그램을 설치하지 마세요.";
constexpr const char* kFamilyAdvice = "가족 본인에게 기존에 저장된 전화번호로 직접 통화해 사실 여부를 확인하세요.";
constexpr const char* kOfficialAdvice = "해당 기관·회사의 공식 대표번호나 공식 앱에서 직접 사실 여부를 확인하세요.";
constexpr const char* kSecretsAdvice = "인증번호·비밀번호·신분증 사진·상품권 핀번호를 절대 전달하거나 송금하지 마세요.";
constexpr const char* kReportAdvice = "피해가 의심되면 경찰청(112), 금융감독원(1332), KISA(118)에 즉시 신고하세요.";
constexpr const char* kVerifyAdvice = "발신자 신원을 공식 경로로 다시 확인하기 전까지 응답하거나 링크를 열지 마세요.";

Kinds kindsOf(const ScamCheckResult& r) {
    Kinds out;
    for (const ScamSignal& s : r.signals) out.insert(s.kind);
    return out;
}

bool hasKind(const ScamCheckResult& r, ScamSignalKind kind) { return kindsOf(r).count(kind) > 0; }

TEST(ScamCheckMessages, LevelsAndSignals) {
    const struct {
        const char* text;
        const char* sender;
        ScamRiskLevel level;
        Kinds mustHave;
    } cases[] = {
        // Delivery.
        {"[CJ대한통운] 고객님의 택배가 주소 불일치로 반송 예정입니다. 주소 수정: https://cj-delivery.top/k2", nullptr,
         ScamRiskLevel::danger, {K::suspiciousTLD, K::senderLinkMismatch, K::impersonation}},
        {"[우체국택배] 배송 불가(주소지 오류). 재배송 신청 https://han.gl/aB3x", nullptr, ScamRiskLevel::danger,
         {K::urlShortener, K::impersonation, K::senderLinkMismatch}},
        // Family.
        {"엄마 나 폰 액정 깨져서 수리 맡겼어 이 번호로 문자해줘. 급하게 결제할 게 있는데 문화상품권 50만원만 사줘",
         nullptr, ScamRiskLevel::danger, {K::familyImpersonation, K::dangerousRequest, K::riskyCombination}},
        {"아빠 나 휴대폰 분실해서 임시폰으로 연락해 급하게 인증번호랑 신분증 사진 보내줘", nullptr,
         ScamRiskLevel::danger, {K::familyImpersonation, K::dangerousRequest, K::riskyCombination}},
        // Institutions.
        {"[대검찰청] 귀하의 명의가 범죄에 도용되어 사건번호 2024-0123 조사 중입니다. 외부에 발설 시 처벌받을 수 "
         "있으니 02-1234-5678로 즉시 연락 바랍니다.",
         nullptr, ScamRiskLevel::danger, {K::urgency, K::impersonation, K::riskyCombination}},
        {"[정부24] 재난지원금 신청 대상자입니다. 신청: https://gov24-support.com/apply", nullptr, ScamRiskLevel::danger,
         {K::lookalikeDomain, K::nonKrAgencyDomain, K::senderLinkMismatch, K::impersonation, K::tooGoodOffer}},
        {"[국민건강보험] 건강검진 결과 확인 https://nhis-check.xyz/r", nullptr, ScamRiskLevel::danger,
         {K::nonKrAgencyDomain, K::senderLinkMismatch, K::suspiciousTLD}},
        {"[KB국민은행] 저금리 대환대출 승인 대상. 한도 조회 https://kbstar-loan.com", nullptr, ScamRiskLevel::danger,
         {K::lookalikeDomain, K::senderLinkMismatch, K::impersonation}},
        {"[국제발신] 해외결제 승인 USD 982.50 본인 아닌 경우 고객센터 070-8012-3456로 연락 바랍니다", nullptr,
         ScamRiskLevel::danger, {K::internationalPhone, K::voipPhone, K::impersonation}},
        {"[Web발신] 교통법규 위반(신호위반) 고지서 발송. 확인 https://han.gl/aBcD", nullptr, ScamRiskLevel::danger,
         {K::urlShortener, K::nonKrAgencyDomain, K::riskyCombination}},
        {"[KB국민카드] 고객님 명의로 카드가 발급되었습니다. 본인이 아니면 상담원 02-1234-5678 연결", nullptr,
         ScamRiskLevel::caution, {K::riskyCombination}},
        {"고객님 계정이 비정상 로그인으로 잠겼습니다. 24시간 내 본인인증 하지 않으면 영구 정지 "
         "http://naver-secure.xyz/login",
         nullptr, ScamRiskLevel::danger, {K::lookalikeDomain, K::urgency, K::impersonation, K::riskyCombination}},
        // A fake payment notice with a Seoul line to call back: the area-code number counts as a phone.
        {"[Web발신] 쿠팡 결제 1,290,000원 승인완료. 본인 아니면 신고 02-123-4567", nullptr, ScamRiskLevel::danger,
         {K::impersonation, K::riskyCombination}},
        // One-time codes.
        {"[Web발신] 고객님 본인확인을 위해 발송된 인증번호 6자리를 상담원에게 알려주세요. 인증번호: 538201", nullptr,
         ScamRiskLevel::caution, {K::dangerousRequest}},
        {"택배 기사입니다. 방금 받으신 인증번호 6자리 알려주시면 배송 처리됩니다", "070-4321-8765",
         ScamRiskLevel::caution, {K::voipPhone, K::dangerousRequest}},
        // Investment.
        {"[VIP 리딩방] 원금 보장! 하루 1시간 투자로 월 300% 고수익. 무료체험 참여: https://bit.ly/vip-room 선착순 지급",
         nullptr, ScamRiskLevel::danger, {K::urlShortener, K::tooGoodOffer, K::riskyCombination}},
        // An open chat room is anybody's page under the messenger's domain: no official-link credit.
        {"[VIP 리딩방] 원금 보장! 무료체험 참여: https://open.kakao.com/o/abc123", nullptr, ScamRiskLevel::caution,
         {K::tooGoodOffer}},
        {"(광고) 하루 1시간 재택 부업 일 30만원 보장! 등록비 3만원 입금 후 시작 https://open.kakao.com/o/abc", nullptr,
         ScamRiskLevel::caution, {K::riskyCombination}},
        {"재택 부업 등록비 5만원 선입금하면 바로 시작", nullptr, ScamRiskLevel::caution, {K::riskyCombination}},
        // Invitations and obituaries.
        {"[모바일 부고] 부친상 장례식장 안내 https://me2.do/xYz12", nullptr, ScamRiskLevel::danger,
         {K::urlShortener, K::impersonation, K::riskyCombination}},
        // A user-made site under the portal's domain, the usual dress of invitation lures.
        {"청첩장 보내드립니다. 꼭 와주세요 ^^ m.site.naver.com/1abc", nullptr, ScamRiskLevel::danger,
         {K::impersonation, K::riskyCombination}},
        // Sender addresses.
        {"[네이버] 새로운 기기에서 로그인되었습니다 https://nid.naver.com/user2/help", "help@naver-security.com",
         ScamRiskLevel::caution, {K::senderLinkMismatch}},
    };
    for (const auto& c : cases) {
        const auto sender = c.sender ? std::optional<std::string>(c.sender) : std::nullopt;
        const ScamCheckResult r = check(c.text, sender);
        EXPECT_EQ(r.level, c.level) << c.text << " (score " << r.score << ")";
        const Kinds found = kindsOf(r);
        for (ScamSignalKind k : c.mustHave) EXPECT_TRUE(found.count(k)) << c.text << ": no " << rawValue(k);
        EXPECT_EQ(r.isScam, r.level != ScamRiskLevel::safe) << c.text;
    }
}

TEST(ScamCheckMessages, OrdinaryMessagesStaySafe) {
    const struct {
        const char* text;
        const char* sender;
    } cases[] = {
        {"내일 오후 3시 회의 자료는 공유 드라이브에 올려두었습니다.", nullptr},
        {"[카카오] 인증번호 [482913]을 입력해주세요.", nullptr},
        {"[카카오] 인증번호 [482913]을 입력해주세요.", "1588-1234"},
        {"오늘 저녁 7시에 강남역 2번 출구에서 만나요! 늦으면 010-1234-5678로 전화해", nullptr},
        {"[네이버] 이번 주 공지사항: https://www.naver.com/notice", nullptr},
        {"쿠팡 주문하신 상품이 배송완료되었습니다. 문의 1577-7011", nullptr},
        {"회원님, 3월 관리비 125,000원이 자동이체 되었습니다.", nullptr},
        {"엄마 폰고장나서 수리 맡겼어. 저녁에 집 전화로 할게", nullptr},
        {"주문하신 책은 내일 도착 예정입니다. 감사합니다.", "store@example.com"},
        {"Hi team, the quarterly report is attached. See you on Monday.", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto sender = c.sender ? std::optional<std::string>(c.sender) : std::nullopt;
        const ScamCheckResult r = check(c.text, sender);
        EXPECT_EQ(r.level, ScamRiskLevel::safe) << c.text << " (score " << r.score << ")";
        EXPECT_FALSE(r.isScam) << c.text;
        EXPECT_EQ(r.advice, Strings{kSafeAdvice}) << c.text;
    }
}

TEST(ScamCheckScoring, EmptyMessage) {
    const ScamCheckResult r = check("");
    EXPECT_EQ(r, (ScamCheckResult{0, ScamRiskLevel::safe, false, {}, {kSafeAdvice}, {}, {}, {}}));
    EXPECT_EQ(render(r), std::string("위험도: 0/100 (안전)\n탐지 사유: 없음\n대응 안내:\n- ") + kSafeAdvice);
}

TEST(ScamCheckScoring, ShortenerAloneThenWithAThreat) {
    ScamCheckResult r = check("https://bit.ly/x");
    EXPECT_EQ(r.score, 22);
    EXPECT_EQ(r.level, ScamRiskLevel::safe);

    // 22 + 12 urgency + 30 combination + 10 suspicious link with a lure + 10 three kinds.
    r = check("https://bit.ly/x 압류");
    EXPECT_EQ(r.score, 84);
    EXPECT_EQ(r.level, ScamRiskLevel::danger);
    EXPECT_EQ(r.reasons, (Strings{"단축 URL(bit.ly)로 실제 이동 주소를 숨김", "긴급·불이익을 강조해 판단을 흐리는 표현(압류) 포함",
                                  "공식이 아닌 링크와 정지·압류·기한 위협"}));
    EXPECT_EQ(r.advice, (Strings{kLinkAdvice, kReportAdvice}));
}

TEST(ScamCheckScoring, DistinctKindsBonus) {
    // Three impersonation signals: one kind, no bonus.
    ScamCheckResult r = check("경찰청 택배 주소 불일치 신한카드 해외결제");
    EXPECT_EQ(r.signals.size(), 3u);
    EXPECT_EQ(r.score, 20 + 18 + 20);
    // Two more kinds (urgency 12, internet telephony 18) bring the bonus.
    r = check("경찰청 택배 주소 불일치 신한카드 해외결제 즉시 070-1234-5678");
    EXPECT_EQ(r.score, 20 + 18 + 20 + 12 + 18 + 10);
}

TEST(ScamCheckScoring, ClampsAndClosingSignals) {
    // A legitimate code notice from a representative number: -25 points, score 0.
    ScamCheckResult r = check("[카카오] 인증번호 [482913]을 입력해주세요.", "1588-1234");
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(r.level, ScamRiskLevel::safe);
    EXPECT_EQ(r.signals, (std::vector<ScamSignal>{
                             {K::legitPhone, -10, "1588-1234", "정상 대표번호(1588-1234) 형식 확인"}}));
    EXPECT_TRUE(r.reasons.empty());
    EXPECT_EQ(r.phones, Strings{"1588-1234"});

    // Every link official and nothing else: a -10 signal that is not among the reasons.
    r = check("공지 https://WWW.Naver.com/notice");
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(r.signals,
              (std::vector<ScamSignal>{{K::officialDomain, -10, "www.naver.com", "공식 도메인(www.naver.com) 확인"}}));
    EXPECT_TRUE(r.reasons.empty());
    // Pages anybody publishes under an official domain earn no such credit, nor make links official;
    // a deeper host of the same company still does.
    for (const char* link : {"https://open.kakao.com/o/x", "https://m.site.naver.com/1abc",
                             "http://blog.naver.com/u/1", "https://M.Blog.Naver.com/u/1"})
        EXPECT_TRUE(check(std::string("공지 ") + link).signals.empty()) << link;
    EXPECT_EQ(check("공지 https://nid.naver.com/user2").signals.size(), 1u);

    // Far above 100.
    r = check("[정부24] 재난지원금 신청 대상자입니다. 즉시 신청: https://gov24-support.xyz/apply.apk");
    EXPECT_EQ(r.score, 100);
    EXPECT_EQ(r.level, ScamRiskLevel::danger);
}

TEST(ScamCheckScoring, Combinations) {
    const struct {
        const char* text;
        std::optional<ScamSignal> combination;
    } cases[] = {
        {"결제 정보 업데이트 https://example.com/update",
         ScamSignal{K::riskyCombination, 30, "공식이 아닌 링크에서 결제·개인정보를 요구", "공식이 아닌 링크에서 결제·개인정보를 요구"}},
        {"https://bit.ly/x 압류 당첨",
         ScamSignal{K::riskyCombination, 40, "공식이 아닌 링크와 정지·압류·기한 위협 · 공식이 아닌 링크와 당첨·보상 유인",
                    "공식이 아닌 링크와 정지·압류·기한 위협, 공식이 아닌 링크와 당첨·보상 유인"}},
        {"모바일 초대장 https://example.com/card",
         ScamSignal{K::riskyCombination, 30, "모르는 링크로 초대장·부고 열람 유도", "모르는 링크로 초대장·부고 열람 유도"}},
        {"Mom this is my new number, can you pay the bill?",
         ScamSignal{K::riskyCombination, 30, "가족 사칭(새 번호)과 돈·카드정보 요구", "가족 사칭(새 번호)과 돈·카드정보 요구"}},
        {"[검찰청] 계좌 압류 예정, 즉시 연락 바랍니다 010-1234-5678",
         ScamSignal{K::riskyCombination, 30, "기관 사칭 위협과 전화 유도", "기관 사칭 위협과 전화 유도"}},
        {"IRS notice: your account is locked. Call now",
         ScamSignal{K::riskyCombination, 30, "기관 사칭 위협과 전화 유도", "기관 사칭 위협과 전화 유도"}},
        {"결제 1,290,000원 승인. 본인 아닌 경우 전화 주세요",
         ScamSignal{K::riskyCombination, 30, "모르는 결제 알림 후 전화 유도", "모르는 결제 알림 후 전화 유도"}},
        {"재택 부업 등록비 5만원 선입금",
         ScamSignal{K::riskyCombination, 30, "고수익 부업과 선입금 요구", "고수익 부업과 선입금 요구"}},
        // A legitimate representative number anywhere suppresses the call combinations.
        {"[검찰청] 계좌 압류 예정, 즉시 연락 바랍니다 1588-1234", std::nullopt},
        {"결제 1,290,000원 승인. 본인 아닌 경우 전화 주세요 1588-1234", std::nullopt},
        // Official links are not external.
        {"결제 정보 확인 https://www.coupang.com/np/mycoupang", std::nullopt},
    };
    for (const auto& c : cases) {
        const ScamCheckResult r = check(c.text);
        std::optional<ScamSignal> found;
        for (const ScamSignal& s : r.signals) {
            if (s.kind == K::riskyCombination) found = s;
        }
        EXPECT_EQ(found, c.combination) << c.text;
    }
    // The representative number may also come with the sender.
    EXPECT_FALSE(hasKind(check("[검찰청] 계좌 압류 예정, 즉시 연락 바랍니다 010-1234-5678", "1588-1234"),
                         K::riskyCombination));
}

TEST(ScamCheckAdvice, Lines) {
    const auto signal = [](ScamSignalKind kind) { return ScamSignal{kind, 30, "x", "y"}; };
    const struct {
        ScamRiskLevel level;
        std::vector<ScamSignal> signals;
        bool hasURL;
        Strings advice;
    } cases[] = {
        {ScamRiskLevel::safe, {signal(K::dangerousRequest)}, true, {kSafeAdvice}},
        {ScamRiskLevel::caution, {signal(K::voipPhone)}, false, {kVerifyAdvice}},
        {ScamRiskLevel::caution, {signal(K::voipPhone)}, true, {kLinkAdvice}},
        {ScamRiskLevel::caution, {signal(K::executableLink)}, false, {kLinkAdvice}},
        {ScamRiskLevel::caution, {signal(K::familyImpersonation)}, false, {kFamilyAdvice}},
        {ScamRiskLevel::caution, {signal(K::senderLinkMismatch)}, false, {kOfficialAdvice}},
        {ScamRiskLevel::caution, {signal(K::nonKrAgencyDomain)}, false, {kOfficialAdvice}},
        {ScamRiskLevel::caution, {signal(K::dangerousRequest)}, false, {kLinkAdvice, kSecretsAdvice}},
        {ScamRiskLevel::danger, {signal(K::voipPhone)}, false, {kReportAdvice}},
        {ScamRiskLevel::danger,
         {signal(K::impersonation), signal(K::familyImpersonation), signal(K::dangerousRequest)},
         false,
         {kLinkAdvice, kFamilyAdvice, kOfficialAdvice, kSecretsAdvice, kReportAdvice}},
    };
    for (const auto& c : cases) EXPECT_EQ(buildAdvice(c.level, c.signals, c.hasURL), c.advice);
}

TEST(ScamCheckReport, RenderAndJSON) {
    const ScamCheckResult r = check("[국외발신] 택배 주소 불일치 https://bit.ly/x 즉시 확인 010-1234-5678");
    EXPECT_EQ(render(r),
              "위험도: 100/100 (위험)\n"
              "탐지 사유:\n"
              "- 단축 URL(bit.ly)로 실제 이동 주소를 숨김\n"
              "- 국외발신 표기가 포함된 메시지\n"
              "- 긴급·불이익을 강조해 판단을 흐리는 표현(즉시) 포함\n"
              "- 배송 안내에 목적지가 숨겨진 단축 링크 사용\n"
              "- 택배 문제(주소 불일치)를 빌미로 한 스미싱 패턴\n"
              "추출 링크: https://bit.ly/x\n"
              "추출 번호: 010-1234-5678\n"
              "대응 안내:\n"
              "- " + std::string(kLinkAdvice) + "\n"
              "- " + kOfficialAdvice + "\n"
              "- " + kReportAdvice);

    const JSONValue json = r.toJSON();
    for (const char* key : {"score", "level", "is_scam", "reasons", "advice", "signals", "urls", "phones"})
        EXPECT_NE(json.get(key), nullptr) << key;
    EXPECT_EQ(json.objectValue()->size(), 8u);
    EXPECT_EQ(*json.get("level"), JSONValue("위험"));
    EXPECT_EQ(*json.get("is_scam"), JSONValue(true));
    EXPECT_EQ(ScamCheckResult::fromJSON(json), r);
}

TEST(ScamCheckText, LinkFreeTextMatchesReplacingOneLinkAfterAnother) {
    const auto naive = [](std::string text, const Strings& urls) {
        for (const std::string& link : urls) {
            std::string out;
            std::size_t from = 0;
            for (std::size_t pos = text.find(link); pos != std::string::npos; pos = text.find(link, from)) {
                out += text.substr(from, pos - from) + " ";
                from = pos + link.size();
            }
            text = out + text.substr(from);
        }
        return text;
    };
    EXPECT_EQ(linkFreeText("https://bit.ly/x 와 bit.ly/x", {"https://bit.ly/x", "bit.ly/x"}), "  와  ");
    // The other order: the shorter link is taken out of the longer one first.
    EXPECT_EQ(linkFreeText("https://bit.ly/x 와 bit.ly/x", {"bit.ly/x", "https://bit.ly/x"}), "https://  와  ");
    EXPECT_EQ(linkFreeText("aaaa", {"aaa"}), " a");

    std::mt19937 random(20240607);
    const std::string alphabet = "ab./";
    const auto word = [&](std::size_t maxLength) {
        std::string w(1 + random() % maxLength, 'a');
        for (char& c : w) c = alphabet[random() % alphabet.size()];
        return w;
    };
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = 0; i < 12; ++i) text += word(6) + (random() % 3 == 0 ? " " : "");
        Strings urls;
        for (int i = 0; i < 4; ++i) {
            std::string u = word(4);
            if (std::find(urls.begin(), urls.end(), u) == urls.end()) urls.push_back(u);
        }
        ASSERT_EQ(linkFreeText(text, urls), naive(text, urls)) << text;
    }
}

TEST(ScamCheckText, CanonicallyEquivalentTextsAgree) {
    // "택배 주소 불일치" with its syllables decomposed into jamo.
    const std::string decomposed = "\u1110\u1162\u11a8\u1107\u1162 \u110c\u116e\u1109\u1169 "
                                   "\u1107\u116e\u11af\u110b\u1175\u11af\u110e\u1175";
    const ScamCheckResult a = check(decomposed + " https://bit.ly/x");
    const ScamCheckResult b = check("택배 주소 불일치 https://bit.ly/x");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(hasKind(a, K::impersonation));
}

TEST(ScamCheckText, LongDottedRunStillAnswers) {
    // Past about a million characters the bare-host scan stops at its limit and finds nothing,
    // so the bare host before the run is not listed; the scheme link and the rest still count.
    std::string run;
    while (run.size() < (std::size_t{2} << 20)) run += "a.";
    const ScamCheckResult r = check("www.example.com https://bit.ly/x 압류 " + run + "1");
    EXPECT_EQ(r.urls, Strings{"https://bit.ly/x"});
    EXPECT_EQ(r.score, 84);
    EXPECT_EQ(r.level, ScamRiskLevel::danger);
}

TEST(ScamCheckText, CutAtCharacterBoundary) {
    EXPECT_EQ(cutAtCharacterBoundary("abc", 5), "abc");
    EXPECT_EQ(cutAtCharacterBoundary("가나다", 7), "가나");  // not inside the third syllable
    EXPECT_EQ(cutAtCharacterBoundary("ab\u0301c", 3), "a");  // not between a letter and its mark
    EXPECT_EQ(cutAtCharacterBoundary("a👍🏽b", 6), "a");      // not inside an emoji with its modifier
    EXPECT_EQ(cutAtCharacterBoundary("a👍🏽b", 9), "a👍🏽");
    // One cluster longer than the limit: cut at a code point boundary instead of judging nothing.
    EXPECT_EQ(cutAtCharacterBoundary("e\u0301\u0301\u0301", 4), "e\u0301");
}

}  // namespace
