#include "scam/scam_signals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scam_printers.h"

using namespace yelto;
using namespace yelto::ScamCheck;

namespace {

using Strings = std::vector<std::string>;

std::vector<ScamSignal> linkSignals(const std::string& text, std::optional<std::string> sender = std::nullopt) {
    std::vector<ScamSignal> signals;
    runLinkStage(text, sender, signals);
    return signals;
}

TEST(ScamSignalKind, RawValuesRoundTrip) {
    EXPECT_EQ(rawValue(ScamSignalKind::urlShortener), "url_shortener");
    EXPECT_EQ(rawValue(ScamSignalKind::nonKrAgencyDomain), "non_kr_agency_domain");
    EXPECT_EQ(rawValue(ScamSignalKind::riskyCombination), "risky_combination");
    for (int k = 0; k <= static_cast<int>(ScamSignalKind::riskyCombination); ++k) {
        const auto kind = static_cast<ScamSignalKind>(k);
        EXPECT_EQ(scamSignalKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(scamSignalKind("urlShortener"), std::nullopt);

    const ScamSignal s{ScamSignalKind::legitPhone, -10, "1588-1234", "정상 대표번호(1588-1234) 형식 확인"};
    EXPECT_EQ(s.toJSON(), JSONValue::object({{"kind", "legit_phone"},
                                             {"weight", -10},
                                             {"matched", "1588-1234"},
                                             {"reason", "정상 대표번호(1588-1234) 형식 확인"}}));
    EXPECT_EQ(ScamSignal::fromJSON(s.toJSON()), s);
}

TEST(ScamLinks, TrimURLPunctuation) {
    EXPECT_EQ(trimURLPunctuation("https://bit.ly/abc)."), "https://bit.ly/abc");
    EXPECT_EQ(trimURLPunctuation("bit.ly/x?!\"'>"), "bit.ly/x");
    EXPECT_EQ(trimURLPunctuation("http://[::1]"), "http://[::1]");  // a bracketed host keeps its "]"
    EXPECT_EQ(trimURLPunctuation("http://[::1]/a]"), "http://[::1]/a]");
    EXPECT_EQ(trimURLPunctuation("a.com/x]"), "a.com/x");
    EXPECT_EQ(trimURLPunctuation("..."), "");
}

TEST(ScamLinks, ExtractURLs) {
    const struct {
        const char* text;
        Strings urls;
    } cases[] = {
        {"https://bit.ly/x 그리고 https://bit.ly/x", {"https://bit.ly/x"}},
        {"https://www.naver.com/a 참고", {"https://www.naver.com/a"}},  // the bare host inside is not listed
        {"https://bit.ly/x 또는 bit.ly/x", {"https://bit.ly/x", "bit.ly/x"}},
        {"HTTPS://BIT.LY/X", {"HTTPS://BIT.LY/X"}},
        {"(https://bit.ly/abc).", {"https://bit.ly/abc"}},
        {"https://bit.ly/x택배 확인", {"https://bit.ly/x"}},  // Hangul ends a link
        {"http://[::1]:8080/a 또는 http://[::1]", {"http://[::1]:8080/a", "http://[::1]"}},
        {"문의 john.doe@naver.com", {}},  // neither the local part nor the domain after "@"
        {"naver.corn 로그인", {"naver.corn"}},
        {"www.example.zz", {"www.example.zz"}},
        {"lnkd.in/abc kko.to/x", {"lnkd.in/abc", "kko.to/x"}},  // shorteners under other top-level labels
        {"xn--nver-53d.biz", {"xn--nver-53d.biz"}},
        {"paypa1.biz 와 example.biz", {"paypa1.biz"}},  // an unknown top-level label needs a lookalike
        {"report.pdf 파일과 v1.2 버전", {}},
        {"접속 192.168.0.1/login 또는 192.168.0.2", {"192.168.0.1/login"}},
        {"http://10.0.0.1/a", {"http://10.0.0.1/a"}},  // the IP pass skips what a scheme link holds
    };
    for (const auto& c : cases) EXPECT_EQ(extractURLs(c.text), c.urls) << c.text;
}

TEST(ScamLinks, ExtractHostAndPath) {
    EXPECT_EQ(extractHost("https://Naver.com:8080/x"), "Naver.com");
    EXPECT_EQ(extractHost("bit.ly/x"), "bit.ly");
    EXPECT_EQ(extractHost("http://[::1]/"), "[::1]");
    EXPECT_EQ(extractHost("http://0x7f.1/"), "127.0.0.1");  // the parser's IPv4 form
    EXPECT_EQ(extractHost("https://nаver.com/login"), "nаver.com");
    // The parser refuses it; the text fallback keeps what follows the last "@".
    EXPECT_EQ(extractHost("http://user@evil.com@Naver.com./x"), "naver.com");
    EXPECT_EQ(extractHost("http://@/x"), std::nullopt);

    EXPECT_EQ(extractPath("http://dl.example.com/app%2Eapk?x=1"), "/app.apk");
    EXPECT_EQ(extractPath("bit.ly/a.exe"), "/a.exe");
    EXPECT_EQ(extractPath("http://a b"), "");
}

TEST(ScamPhones, ExtractPhones) {
    EXPECT_EQ(extractPhones("010-1111-2222 1588-1234 070-3333-4444 +1 212 555 0100 00700-82-1234-5678 "
                            "010-1111-2222"),
              (Strings{"+1 212 555 0100", "00700-82-1234-5678", "070-3333-4444", "1588-1234", "010-1111-2222"}));
    EXPECT_EQ(extractPhones("번호 010.1234.5678 와 01012345678"), (Strings{"010.1234.5678", "01012345678"}));
    EXPECT_EQ(extractPhones("주문번호 20240101123456 / 1588-12345"), Strings{});  // no digits may touch
    EXPECT_EQ(phoneDigits("+82 10-1234-5678"), "821012345678");
    EXPECT_EQ(phoneDigits("１５８８-１２３４"), "15881234");

    EXPECT_TRUE(isLegitRepresentativeNumber("15881234"));
    EXPECT_TRUE(isLegitRepresentativeNumber("18001234"));
    EXPECT_FALSE(isLegitRepresentativeNumber("1588123"));
    EXPECT_FALSE(isLegitRepresentativeNumber("158812345"));
    EXPECT_FALSE(isLegitRepresentativeNumber("12341234"));
}

TEST(ScamSender, MismatchBetweenSenderAndLinks) {
    const struct {
        const char* text;
        std::optional<std::string> sender;
        Strings hosts;
        std::optional<std::string> matched;  // none: no mismatch
        std::string reason;
    } cases[] = {
        {"안내", "no-reply@naver-event.com", {"naver.com"}, "naver-event.com ≠ naver.com",
         "발신자 도메인(naver-event.com)과 본문 링크 도메인(naver.com)이 일치하지 않음"},
        {"안내", "support@naver.com", {"m.naver.com", "NAVER.com"}, std::nullopt, ""},
        // The brackets of a "Name <address>" sender are not part of its domain.
        {"결제 안내", "KB국민카드 <info@kbcard.com>", {"kbcard.com"}, std::nullopt, ""},
        {"[국세청] 환급금 조회", std::nullopt, {"nts.go.kr", "nts-refund.xyz"}, "국세청 ≠ nts-refund.xyz",
         "발신자(국세청)와 본문 링크 도메인(nts-refund.xyz)이 일치하지 않음"},
        {"[국세청] 신고 안내", std::nullopt, {"www.hometax.go.kr"}, std::nullopt, ""},
        // Same registrable domain as the sender, but the sender names a brand the link is not.
        {"이벤트", "toss@evil.com", {"evil.com"}, "토스 ≠ evil.com",
         "발신자(토스)와 본문 링크 도메인(evil.com)이 일치하지 않음"},
        {"[Web발신] 안내", "010-1234-5678", {"example.com"}, std::nullopt, ""},
        {"안내", std::nullopt, {"example.com"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto signal = checkSenderLinkMismatch(c.text, c.sender, c.hosts);
        if (!c.matched) {
            EXPECT_EQ(signal, std::nullopt) << c.text;
            continue;
        }
        EXPECT_EQ(signal, (ScamSignal{ScamSignalKind::senderLinkMismatch, 35, *c.matched, c.reason})) << c.text;
    }
}

TEST(ScamLinkStage, SignalsPerLink) {
    EXPECT_EQ(linkSignals("https://1.2.3.4/login"),
              (std::vector<ScamSignal>{
                  {ScamSignalKind::ipHost, 45, "1.2.3.4", "도메인 대신 IP 주소 링크(1.2.3.4)를 사용함"}}));
    EXPECT_EQ(linkSignals("https://evil.github.io/a.apk"),
              (std::vector<ScamSignal>{
                  {ScamSignalKind::freeHosting, 20, "evil.github.io", "무료 호스팅 도메인(github.io)을 사용함"},
                  {ScamSignalKind::executableLink, 40, "https://evil.github.io/a.apk",
                   "악성 앱·실행 파일(.apk/.exe/.scr) 직접 다운로드 링크 포함"}}));
    EXPECT_EQ(linkSignals("https://paypa1.xyz/a"),
              (std::vector<ScamSignal>{
                  {ScamSignalKind::lookalikeDomain, 45, "paypa1.xyz",
                   "공식 도메인(paypal.com)을 모방한 유사 문자 위장 도메인: paypa1.xyz"},
                  {ScamSignalKind::suspiciousTLD, 20, "paypa1.xyz", "피싱에 자주 악용되는 최상위 도메인(.xyz) 사용"}}));
}

TEST(ScamLinkStage, DeduplicationKeys) {
    // Per host.
    EXPECT_EQ(linkSignals("https://paypa1.com/a https://PAYPA1.com/b").size(), 1u);
    // Per registrable domain of a shortener, matched by the first link.
    const auto shortened = linkSignals("https://bit.ly/a https://bit.ly/b");
    ASSERT_EQ(shortened.size(), 1u);
    EXPECT_EQ(shortened[0],
              (ScamSignal{ScamSignalKind::urlShortener, 22, "https://bit.ly/a", "단축 URL(bit.ly)로 실제 이동 주소를 숨김"}));
    EXPECT_EQ(linkSignals("https://a.netlify.app https://b.netlify.app").size(), 1u);
    // Per link.
    EXPECT_EQ(linkSignals("http://dl.example.com/a.apk http://dl.example.com/b.APK").size(), 2u);
}

TEST(ScamLinkStage, FindingsFlags) {
    std::vector<ScamSignal> signals;
    LinkFindings f = runLinkStage("공지 https://www.naver.com/notice 와 https://m.kakao.com", std::nullopt, signals);
    EXPECT_EQ(f.urls, (Strings{"https://www.naver.com/notice", "https://m.kakao.com"}));
    EXPECT_EQ(f.hosts, (Strings{"www.naver.com", "m.kakao.com"}));
    EXPECT_TRUE(f.allLinksOfficial);
    EXPECT_FALSE(f.hasSuspiciousURL);
    EXPECT_TRUE(signals.empty());

    f = runLinkStage("공지 https://www.naver.com 와 https://example.com", std::nullopt, signals);
    EXPECT_FALSE(f.allLinksOfficial);
    EXPECT_FALSE(f.hasSuspiciousURL);

    f = runLinkStage("[네이버] 로그인 https://example.com", std::nullopt, signals);
    EXPECT_TRUE(f.hasSuspiciousURL);  // the sender check sets it
    ASSERT_FALSE(signals.empty());
    EXPECT_EQ(signals.back().kind, ScamSignalKind::senderLinkMismatch);
}

TEST(ScamLinkStage, ForeignDomainForKoreanAgency) {
    const auto nonKr = [](const std::string& text, std::optional<std::string> sender = std::nullopt) {
        int n = 0;
        for (const ScamSignal& s : linkSignals(text, sender)) n += s.kind == ScamSignalKind::nonKrAgencyDomain;
        return n;
    };
    EXPECT_EQ(nonKr("검찰청 사건 조회 https://spo-case.com/a"), 1);
    EXPECT_EQ(nonKr("사건 조회 https://spo-case.com/a", "대검찰청"), 1);  // named by the sender
    EXPECT_EQ(nonKr("경찰청 안내 https://www.naver.com"), 0);          // official outside .kr
    EXPECT_EQ(nonKr("경찰청 안내 https://police-report.co.kr"), 0);    // not official, but .kr
    EXPECT_EQ(nonKr("경찰청 안내 https://1.2.3.4/a"), 0);
    EXPECT_EQ(nonKr("사건 조회 https://spo-case.com/a"), 0);
}

TEST(ScamLinkStage, UnicodeHostCountsLikeItsPunycode) {
    const auto unicode = linkSignals("로그인 https://nаver.com/login");
    const auto puny = linkSignals("로그인 https://xn--nver-53d.com/login");
    EXPECT_EQ(unicode, puny);
    EXPECT_EQ(unicode, (std::vector<ScamSignal>{
                           {ScamSignalKind::punycode, 40, "xn--nver-53d.com",
                            "퓨니코드(xn--) 국제화 도메인(xn--nver-53d.com)으로 위장 가능성"},
                           {ScamSignalKind::lookalikeDomain, 45, "xn--nver-53d.com",
                            "공식 도메인(naver.com)을 모방한 유사 문자(동형이의자) 위장 도메인: xn--nver-53d.com"}}));
}

TEST(ScamPhoneStage, PhoneSignals) {
    const struct {
        const char* text;
        std::optional<std::string> sender;
        std::vector<ScamSignal> signals;
        bool legitRepresentative;
    } cases[] = {
        {"+82 10-1234-5678 또는 +1 212 555 0100", std::nullopt,
         {{ScamSignalKind::internationalPhone, 10, "+82 10-1234-5678", "국제 전화번호(+82 10-1234-5678) 포함"}},
         false},
        {"[국외발신] 문의 +1 212 555 0100", std::nullopt,
         {{ScamSignalKind::internationalPhone, 25, "국외발신", "국외발신 표기가 포함된 메시지"},
          {ScamSignalKind::internationalPhone, 20, "+1 212 555 0100", "국제 전화번호(+1 212 555 0100) 포함"}},
         false},
        {"(국제발신) 안내", std::nullopt,
         {{ScamSignalKind::internationalPhone, 25, "국외발신", "국외발신 표기가 포함된 메시지"}}, false},
        {"상담 070-1234-5678, 070-9999-8888", std::nullopt,
         {{ScamSignalKind::voipPhone, 18, "070-1234-5678", "인터넷 전화(070) 번호(070-1234-5678) 포함"}}, false},
        {"배송 안내", "1588-1234", {}, true},
        {"문의 010-1234-5678", std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<ScamSignal> signals;
        const PhoneFindings f = runPhoneStage(c.text, c.sender, signals);
        EXPECT_EQ(signals, c.signals) << c.text;
        EXPECT_EQ(f.hasLegitRepresentative, c.legitRepresentative) << c.text;
    }

    std::vector<ScamSignal> signals;
    const PhoneFindings f = runPhoneStage("문의 010-1234-5678", std::string("010-1234-5678"), signals);
    EXPECT_EQ(f.phones, Strings{"010-1234-5678"});  // the sender's copy is not listed again
}

TEST(ScamRegex, StoppedScansFindNothing) {
    EXPECT_TRUE(regexMatches("(", "text").empty());  // does not compile
    // Exponential backtracking runs into the time limit before the "x" at the end is reached.
    const Regex slow("^(a|aa)+$|x");
    const RegexSubject subject(std::string(60, 'a') + "b x");
    ASSERT_EQ(slow.findAll(subject).status, RegexStatus::TimedOut);
    EXPECT_TRUE(regexMatches(slow, subject).empty());
    const auto hits = regexMatches("\\d+", "a12b345");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].text, "345");
    EXPECT_EQ(hits[1].range, (RegexRange{4, 7}));
}

}  // namespace
