#include "scam/scam_lures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scam_printers.h"

using namespace yelto;
using namespace yelto::ScamCheck;

namespace {

using Signals = std::vector<ScamSignal>;
using Strings = std::vector<std::string>;
constexpr auto kImpersonation = ScamSignalKind::impersonation;
constexpr auto kDangerous = ScamSignalKind::dangerousRequest;
constexpr auto kTooGood = ScamSignalKind::tooGoodOffer;

TEST(ScamLures, Urgency) {
    const struct {
        const char* text;
        Strings matches;
        int weight;
    } cases[] = {
        {"오늘까지 납부하지 않으면 계좌 정지", {"오늘까지", "계좌 정지"}, 22},  // "정지" is not listed again
        {"압류 및 과태료 즉시 납부", {"즉시", "과태료", "압류"}, 28},
        {"미납 요금 즉시 확인, 신속히 처리", {"즉시", "신속히", "미납"}, 22},  // one threat word
        {"즉시 확인", {"즉시"}, 12},
        {"이용이 정지됩니다", {"정지"}, 12},
        {"즉시 신속히 당일 차단 미납", {"즉시", "당일", "신속히", "차단", "미납"}, 28},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findUrgencyMatches(c.text), c.matches) << c.text;
        Signals signals;
        addUrgencySignal(c.matches, signals);
        ASSERT_EQ(signals.size(), 1u);
        Strings shown(c.matches.begin(), c.matches.begin() + std::min<std::size_t>(4, c.matches.size()));
        std::string joined;
        for (const auto& m : shown) joined += (joined.empty() ? "" : ", ") + m;
        EXPECT_EQ(signals[0], (ScamSignal{ScamSignalKind::urgency, c.weight, joined,
                                          "긴급·불이익을 강조해 판단을 흐리는 표현(" + joined + ") 포함"}))
            << c.text;
    }
    Signals none;
    addUrgencySignal(findUrgencyMatches("내일 뵙겠습니다"), none);
    EXPECT_TRUE(none.empty());
}

TEST(ScamLures, LegitimateOneTimeCode) {
    const struct {
        const char* text;
        bool hasURL;
        bool legit;
    } cases[] = {
        {"[카카오] 인증번호 [482913]을 입력해주세요.", false, true},
        {"확인 코드 1234 (3분 이내 입력)", false, true},
        {"[카카오] 인증번호 [482913]을 입력해주세요.", true, false},
        {"인증번호를 입력하세요", false, false},              // no code
        {"인증번호 482913 알려주세요", false, false},          // asks for it
        {"인증번호 482913 알 려 주 세 요", false, false},      // whatever the spacing
        {"인증번호 482913 보내요", false, false},              // the pattern of requests
        {"인증번호 482913 말해", false, false},
        {"주문번호 482913 입니다", false, false},              // no code word
        {"인증번호 12345678901", false, false},                // too many digits
    };
    for (const auto& c : cases) EXPECT_EQ(isLikelyLegitOTP(c.text, c.hasURL), c.legit) << c.text;
}

TEST(ScamLures, FamilyImpersonation) {
    const struct {
        const char* text;
        Signals signals;
    } cases[] = {
        {"엄마 나 폰고장나서 친구폰으로 연락해", {}},  // no money
        {"엄마 나 폰고장나서 친구폰으로 연락해. 50만원만 송금해줘",
         {{ScamSignalKind::familyImpersonation, 45, "엄마/폰고장", "가족 사칭 메신저 피싱 패턴(엄마 + 폰고장) 감지"}}},
        {"아빠 나 폰 액정 깨져서 임시폰이야 문화상품권 사줘",
         {{ScamSignalKind::familyImpersonation, 45, "아빠/액정", "가족 사칭 메신저 피싱 패턴(아빠 + 액정) 감지"}}},
        {"Hi Mum, I dropped my phone in the bath. This is my new number. Can you send me £200 for rent?",
         {{ScamSignalKind::familyImpersonation, 45, "mum",
           "가족을 사칭해 전화번호 변경이나 휴대폰 분실을 이유로 금전을 요구함"}}},
        {"Hi mum, new number, save it", {}},
        {"엄마 오늘 송금했어", {}},  // no phone trouble
    };
    for (const auto& c : cases) {
        Signals signals;
        EXPECT_EQ(detectFamilyImpersonation(TextForms(c.text), signals), !c.signals.empty()) << c.text;
        EXPECT_EQ(signals, c.signals) << c.text;
    }
}

TEST(ScamLures, InstitutionImpersonation) {
    const struct {
        const char* text;
        bool link;
        bool shortLink;
        Signals signals;
    } cases[] = {
        // Account lock, with and without a link.
        {"계정이 잠겼습니다. 즉시 로그인하여 해제하세요", true, false,
         {{kImpersonation, 35, "잠겼", "계정 이상을 이유로 링크를 통한 인증을 유도함"}}},
        {"계정이 잠겼습니다. 즉시 로그인하여 해제하세요", false, false, {}},
        {"24시간 내 본인인증을 완료하세요", true, false,
         {{kImpersonation, 35, "긴급 인증", "계정 이상을 이유로 링크를 통한 인증을 유도함"}}},
        {"Your package is on hold. Pay the delivery fee", true, false,
         {{kImpersonation, 35, "package", "배송 관련 비용 결제를 링크로 유도함"}}},
        // Investigators.
        {"서울중앙지검 수사관입니다. 명의도용 사건으로 연락드렸습니다. 외부에 발설하지 마세요.", false, false,
         {{kImpersonation, 40, "중앙지검", "수사·금융기관(중앙지검) 사칭 가능성"}}},
        {"경찰청입니다 확인 바랍니다", false, false, {{kImpersonation, 20, "경찰", "수사·금융기관(경찰) 사칭 가능성"}}},
        {"경찰청 사이버수사대 본인확인 필요, 링크 참조", false, false,
         {{kImpersonation, 40, "경찰", "수사·금융기관(경찰) 사칭 가능성"}}},
        {"This is the FBI. Do not tell anyone.", false, false,
         {{kImpersonation, 40, "fbi", "수사·금융기관(fbi) 사칭 가능성"}}},
        // Public bodies: only without an investigator and without another impersonation.
        {"국민건강보험 환급금 안내", false, false,
         {{kImpersonation, 12, "국민건강보험", "공공기관(국민건강보험) 관련 안내 사칭 여부 확인 필요"}}},
        {"검찰청과 법원 안내", false, false, {{kImpersonation, 20, "검찰", "수사·금융기관(검찰) 사칭 가능성"}}},
        {"[국세청] 계정 이용제한 해제 확인", true, false,
         {{kImpersonation, 35, "이용제한", "계정 이상을 이유로 링크를 통한 인증을 유도함"}}},
        // Couriers.
        {"CJ대한통운 택배 주소 불일치로 반송 예정", false, false,
         {{kImpersonation, 18, "택배/주소 불일치", "택배 문제(주소 불일치)를 빌미로 한 스미싱 패턴"}}},
        {"CJ대한통운 택배 주소 불일치로 반송 예정", true, false,
         {{kImpersonation, 30, "택배/주소 불일치", "택배 문제(주소 불일치)를 빌미로 한 스미싱 패턴"}}},
        // Cards and payments: the first rule that applies.
        {"[해외결제] 498,000원 승인. 본인 아닌 경우 고객센터 문의", false, false,
         {{kImpersonation, 45, "결제 이의 문의", "해외·고액 결제를 빌미로 본인 여부 확인이나 취소 전화를 유도함"}}},
        {"신한카드 저금리 대출 한도 승인 안내", false, false,
         {{kImpersonation, 20, "신한카드/저금리 대출", "카드사·금융기관(신한카드) 저금리 대출 사칭 패턴"}}},
        {"신한카드 이용 안내", false, false, {}},
        {"정부지원 대출 승인 안내", false, false,
         {{kImpersonation, 18, "정부지원 대출", "금융·결제 사칭에 자주 쓰이는 문구(정부지원 대출) 포함"}}},
        // Link lures.
        {"모바일 청첩장 보내드립니다", true, false,
         {{kImpersonation, 35, "청첩장", "경조사 안내(청첩장)를 통해 외부 링크 접속을 유도함"}}},
        {"모바일 청첩장 보내드립니다", false, false, {}},
        {"택배 배송 조회", true, true, {{kImpersonation, 15, "택배", "배송 안내에 목적지가 숨겨진 단축 링크 사용"}}},
        {"택배 배송완료 안내", true, true, {}},
        {"당근 거래 안전결제 링크로 진행해요", true, false,
         {{kImpersonation, 35, "안전결제", "중고 거래·안전결제 명목으로 외부 링크 사용을 유도함"}}},
    };
    for (const auto& c : cases) {
        Signals signals;
        const bool result = detectInstitutionImpersonation(TextForms(c.text), c.link, c.shortLink, signals);
        EXPECT_EQ(signals, c.signals) << c.text;
        EXPECT_EQ(result, !c.signals.empty()) << c.text;
    }
}

TEST(ScamLures, PrizeLureIsNoImpersonation) {
    Signals signals;
    EXPECT_FALSE(detectInstitutionImpersonation(TextForms("축하합니다 경품 당첨! 지금 수령하세요"), true, false, signals));
    EXPECT_EQ(signals, (Signals{{kTooGood, 35, "경품", "당첨·경품을 내세워 외부 링크 접속을 유도함"}}));
    // Without a claim word it needs a short link.
    signals.clear();
    detectInstitutionImpersonation(TextForms("경품 당첨 안내"), true, false, signals);
    EXPECT_TRUE(signals.empty());
    detectInstitutionImpersonation(TextForms("경품 당첨 안내"), true, true, signals);
    EXPECT_EQ(signals.size(), 1u);
}

TEST(ScamLures, DangerousRequests) {
    const struct {
        const char* text;
        bool legitOTP, impersonation, urgency, suspiciousURL;
        Signals signals;
    } cases[] = {
        {"지갑 복구 문구 12단어를 입력하세요", false, false, false, false,
         {{kDangerous, 45, "지갑 복구 정보", "지갑 복구 정보 입력이나 보상을 미끼로 지갑 연결을 요구함"}}},
        {"절대 복구 문구를 입력하지 마세요", false, false, false, false, {}},
        {"Never share your seed phrase with anyone", false, false, false, false, {}},
        {"지갑 연결하고 에어드랍 보상 받으세요", false, false, false, false,
         {{kDangerous, 45, "지갑 연결", "지갑 복구 정보 입력이나 보상을 미끼로 지갑 연결을 요구함"}}},
        {"보안앱 설치 후 원격 지원", false, false, false, false,
         {{kDangerous, 35, "앱 설치", "악성 앱 설치 또는 원격 제어(앱 설치) 요구"}}},
        {"문화상품권 10만원권 구매해서 핀번호 보내줘", false, false, false, false,
         {{kDangerous, 35, "문화상품권", "상품권·핀번호 구매 또는 전달(문화상품권) 유도"}}},
        {"상품권 증정 이벤트", false, false, false, false,
         {{kDangerous, 15, "상품권", "상품권·핀번호 구매 또는 전달(상품권) 유도"}}},
        {"상품권 증정 이벤트", false, true, false, false,
         {{kDangerous, 35, "상품권", "상품권·핀번호 구매 또는 전달(상품권) 유도"}}},
        {"안전계좌로 계좌이체 하세요", false, false, false, false,
         {{kDangerous, 35, "안전계좌", "위험한 금전 이체·대신 결제(안전계좌) 요구"}}},
        {"계좌이체 부탁드려요", false, false, false, false,
         {{kDangerous, 18, "계좌이체", "계좌 이체·송금(계좌이체) 요청 포함"}}},
        {"계좌이체 부탁드려요", false, false, true, false,
         {{kDangerous, 30, "계좌이체", "계좌 이체·송금(계좌이체) 요청 포함"}}},
        {"인증번호 알려주세요", false, false, false, false,
         {{kDangerous, 30, "인증번호", "인증번호·민감한 개인·금융정보(인증번호) 요구"}}},
        {"인증번호 알려주세요", true, false, false, false, {}},
        {"주민등록번호 입력", false, false, false, false,
         {{kDangerous, 30, "주민등록번호", "인증번호·민감한 개인·금융정보(주민등록번호) 요구"}}},
    };
    for (const auto& c : cases) {
        Signals signals;
        const bool result = detectDangerousRequests(TextForms(c.text), c.legitOTP, c.impersonation, c.urgency,
                                                    c.suspiciousURL, signals);
        EXPECT_EQ(signals, c.signals) << c.text;
        EXPECT_EQ(result, !c.signals.empty()) << c.text;
    }
}

TEST(ScamLures, OfferRule) {
    const struct {
        const char* text;
        Signals signals;
    } cases[] = {
        {"원금 보장 월 10% 수익", {{kTooGood, 40, "수익·원금 보장", "원금·수익을 보장하거나 투자 리딩방 참여를 유도함"}}},
        {"Guaranteed 30% returns every month",
         {{kTooGood, 40, "수익·원금 보장", "원금·수익을 보장하거나 투자 리딩방 참여를 유도함"}}},
        // A negated guarantee is none, though its words still count as a too-good phrase.
        {"원금 보장하지 않습니다",
         {{kTooGood, 15, "원금 보장", "당첨·환급·지원금 등 과도한 혜택 유인 표현(원금 보장) 포함"}}},
        {"주식 리딩방 무료체험 참여하세요", {{kTooGood, 40, "리딩방 모집", "원금·수익을 보장하거나 투자 리딩방 참여를 유도함"}}},
        {"환급금 및 지원금 지급", {{kTooGood, 25, "환급금, 지원금", "당첨·환급·지원금 등 과도한 혜택 유인 표현(환급금, 지원금) 포함"}}},
        {"당첨 환급 지원금 보조금", {{kTooGood, 25, "당첨, 환급, 지원금",
                                     "당첨·환급·지원금 등 과도한 혜택 유인 표현(당첨, 환급, 지원금) 포함"}}},
        {"회의 자료 공유드립니다", {}},
    };
    for (const auto& c : cases) {
        Signals signals;
        applyOfferRule(TextForms(c.text), signals);
        EXPECT_EQ(signals, c.signals) << c.text;
    }
    EXPECT_EQ(findTooGoodMatches("환급금 환급"), Strings{"환급금"});

    // A prize lure already counted: the too-good words add nothing.
    Signals signals{{kTooGood, 35, "경품", "당첨·경품을 내세워 외부 링크 접속을 유도함"}};
    applyOfferRule(TextForms("경품 당첨 환급금"), signals);
    EXPECT_EQ(signals.size(), 1u);
}

}  // namespace
