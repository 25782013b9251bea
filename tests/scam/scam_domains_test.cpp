#include "scam/scam_domains.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scam_printers.h"

using namespace yelto;
using namespace yelto::ScamCheck;

namespace {

TEST(ScamHosts, NormalizeHost) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  WWW.Naver.COM.:8080 \n", "www.naver.com"},  // trim, lower, port, then trailing dot
        {"naver.com...", "naver.com"},
        {"\tKAKAO.com", "kakao.com"},
        {"[::1]:443", "[::1]:443"},  // bracketed: everything after the first ":" is kept
        {"[2001:DB8::1]", "[2001:db8::1]"},
        {"example.com.:", "example.com"},
        {"ÑAVER.COM", "ñaver.com"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeHost(c.in), c.out) << c.in;
}

TEST(ScamHosts, IsIPHost) {
    const struct {
        const char* host;
        bool ip;
    } cases[] = {
        {"[::1]", true},          {"[2001:db8::1]", true}, {"1.2.3.4", true},          {"001.002.003.004", true},
        {"255.255.255.255", true}, {"256.1.1.1", false},   {"1.2.3", false},           {"1.2.3.4.5", false},
        {"1..3.4", false},         {"1.2.3.4.", false},    {"1.2.3.a", false},         {"1.2.3.-4", false},
        {"99999999999999999999.1.1.1", false},             {"naver.com", false},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isIPHost(c.host), c.ip) << c.host;
}

TEST(ScamHosts, LabelsAndRegistrableDomains) {
    EXPECT_EQ(tldOf("a.b.com"), "com");
    EXPECT_EQ(tldOf("com."), "com");
    EXPECT_EQ(tldOf("1.2.3.4"), std::nullopt);
    EXPECT_EQ(tldOf("..."), std::nullopt);
    EXPECT_EQ(tldOf(""), std::nullopt);

    const struct {
        const char* host;
        const char* reg;
    } cases[] = {
        {"www.police.go.kr", "police.go.kr"},
        {"go.kr", "go.kr"},  // a bare two-level suffix is its own registrable domain
        {"a.b.naver.com", "naver.com"},
        {"localhost", "localhost"},
        {"x.y.co.uk", "y.co.uk"},
        {"shop.x.com.cn", "x.com.cn"},
        {"a..naver.com.", "naver.com"},  // empty labels are dropped
        {"evil.co.kr.xyz", "kr.xyz"},
    };
    for (const auto& c : cases) EXPECT_EQ(registrableDomain(c.host), c.reg) << c.host;

    EXPECT_EQ(sldOf("naver.com"), "naver");
    EXPECT_EQ(sldOf(".naver.com"), "naver");
    EXPECT_EQ(sldOf(""), "");
}

TEST(ScamHosts, PunycodeAndOfficialDomains) {
    EXPECT_TRUE(isPunycode("xn--nver-53d.com"));
    EXPECT_TRUE(isPunycode(" WWW.XN--NVER-53D.COM. "));
    EXPECT_FALSE(isPunycode("naver.com"));
    EXPECT_FALSE(isPunycode("axn--b.com"));

    const struct {
        const char* host;
        bool official;
    } cases[] = {
        {"naver.com", true},          {"m.naver.com", true},        {"gov.kr", true},
        {"www.hometax.go.kr", true},  {"daangn.com", true},         {"card.nonghyup.com", true},
        {"xnaver.com", false},        {"naver.com.evil.xyz", false}, {"evilgov.kr", false},
        {"naver.co.kr", false},       {"NAVER.COM", false},  // callers normalise first
    };
    for (const auto& c : cases) EXPECT_EQ(isOfficialDomain(c.host), c.official) << c.host;
}

TEST(ScamHosts, IDNAForms) {
    EXPECT_EQ(idnaASCII("nаver.com"), "xn--nver-53d.com");  // Cyrillic а
    EXPECT_EQ(idnaASCII("naver.com"), "naver.com");
    EXPECT_EQ(idnaASCII("ｎａｖｅｒ.com"), "naver.com");  // full-width letters map to ASCII
    EXPECT_EQ(idnaASCII("ab--é.com"), "ab--é.com");      // not convertible: unchanged
    EXPECT_EQ(idnaUnicode("xn--nver-53d.com"), "nаver.com");
    EXPECT_EQ(idnaUnicode("xn--zzzzzzzz-9999.com"), "xn--zzzzzzzz-9999.com");  // invalid: unchanged
}

TEST(ScamHosts, HomoglyphSkeleton) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"PayPaI.com", "paypa1.com"},
        {"paypal.com", "paypa1.com"},
        {"c0upang", "coupang"},
        {"3p05t", "epost"},
        {"k4kao", "kakao"},
        {"corn", "com"},
        {"vvoori", "woor1"},
        {"clarn", "dam"},  // "rn" folds before "cl"
        {"rrn", "rm"},
        {"раураl", "paypa1"},           // Cyrillic р а у
        {"ναver", "vaver"},             // Greek ν
        {"rn\u0308", "rn\u0308"},       // n with a combining mark is another character
        {"l\u0301", "\u013A"},         // composed to ĺ, which is not "l"
    };
    for (const auto& c : cases) EXPECT_EQ(homoglyphSkeleton(c.in), c.out) << c.in;
}

TEST(ScamHosts, EditDistanceOverGraphemes) {
    const struct {
        const char* a;
        const char* b;
        int distance;
    } cases[] = {
        {"", "abc", 3},        {"abc", "", 3},          {"naver", "naver", 0},  {"naver", "nvaer", 1},
        {"kitten", "sitting", 3}, {"ca", "abc", 3},  // restricted: no edit after a transposition
        {"네이버", "네이브", 1},  {"👍🏽", "👍", 1},     {"é", "e\u0301", 0},    {"a\r\nb", "a\nb", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(ScamLookalike, Verdicts) {
    constexpr const char* kHomoglyph = "유사 문자(동형이의자) 위장 도메인";
    constexpr const char* kLabel = "유사 문자 위장 도메인";
    constexpr const char* kBrand = "브랜드명 포함 사칭 도메인";
    constexpr const char* kInstitution = "기관명 포함 사칭 도메인";
    const struct {
        const char* host;
        const char* target;
        int distance;
        std::string reason;
    } cases[] = {
        {"paypa1.com", "paypal.com", 0, kHomoglyph},
        {"www.paypa1.com", "paypal.com", 0, kHomoglyph},
        {"c0upang.com", "coupang.com", 0, kHomoglyph},
        {"naver.corn", "naver.com", 0, kHomoglyph},
        {"раураl.com", "paypal.com", 0, kHomoglyph},  // Cyrillic
        {"kakaobank.co", "kakaobank.com", 0, kLabel},
        {"epost.kr", "epost.go.kr", 0, kLabel},
        {"naverr.com", "naver.com", 1, "철자 유사 도메인(편집거리 1)"},
        {"nvaer.com", "naver.com", 1, "철자 유사 도메인(편집거리 1)"},
        {"kakabank.com", "kakaobank.com", 1, "철자 유사 도메인(편집거리 1)"},
        // An earlier brand embedding stays: no edit-distance candidate is below 1.
        {"kakaobnak.com", "kakao.com", 1, kBrand},
        {"cjlogistix.com", "cjlogistics.com", 2, "철자 유사 도메인(편집거리 2)"},
        {"boss.com", "toss.im", 1, "철자 유사 도메인(편집거리 1)"},
        {"gov.com", "gov.kr", 3, "기관 도메인 사칭(편집거리 3)"},
        {"nts-go.kr", "nts.go.kr", 1, "기관 도메인 사칭(편집거리 1)"},
        {"gov24-kr.com", "gov.kr", 1, kInstitution},
        {"govkr-login.net", "gov.kr", 1, kInstitution},
        {"hometax-kr.com", "nts.go.kr", 1, kInstitution},
        {"nts.go.kr.evil.com", "nts.go.kr", 1, kInstitution},
        {"www.naver-login.com", "naver.com", 1, kBrand},
        {"shinhan-bank.com", "shinhan.com", 1, kBrand},
        {"naver.com.login.info", "naver.com", 1, kBrand},  // the official domain as leading labels
        {"naver-kakao.com", "naver.com", 1, kBrand},       // a later embedding does not replace it
    };
    for (const auto& c : cases) {
        const auto m = detectLookalike(c.host);
        ASSERT_TRUE(m) << c.host;
        EXPECT_EQ(*m, (ScamDomainMatch{c.host, c.target, c.distance, c.reason})) << c.host;
    }
}

TEST(ScamLookalike, NoVerdict) {
    for (const char* host : {"", "naver", "1.2.3.4", "[::1]", "naver.com", "m.naver.com", "daum.net",
                             "hometax.go.kr", "google.com", "example.org", "ｎａｖｅｒ.com"}) {
        EXPECT_EQ(detectLookalike(host), std::nullopt) << host;
    }
}

TEST(ScamLookalike, UnicodeAndPunycodeFormsAgree) {
    const auto unicode = detectLookalike("nаver.com");
    const auto puny = detectLookalike("xn--nver-53d.com");
    ASSERT_TRUE(unicode);
    ASSERT_TRUE(puny);
    EXPECT_EQ(unicode->target, "naver.com");
    EXPECT_EQ(unicode->distance, 0);
    EXPECT_EQ(unicode->reason, "유사 문자(동형이의자) 위장 도메인");
    EXPECT_EQ(puny->target, unicode->target);
    EXPECT_EQ(puny->distance, unicode->distance);
    EXPECT_EQ(puny->reason, unicode->reason);
    EXPECT_EQ(puny->host, "xn--nver-53d.com");
    // The host is normalised before it is judged.
    EXPECT_EQ(detectLookalike(" NАVER.com. ")->host, "nаver.com");
}

TEST(ScamLookalike, MatchJSONRoundTrip) {
    const ScamDomainMatch m{"paypa1.com", "paypal.com", 0, "유사 문자(동형이의자) 위장 도메인"};
    EXPECT_EQ(m.toJSON(), JSONValue::object({{"host", "paypa1.com"},
                                             {"target", "paypal.com"},
                                             {"distance", 0},
                                             {"reason", "유사 문자(동형이의자) 위장 도메인"}}));
    EXPECT_EQ(ScamDomainMatch::fromJSON(m.toJSON()), m);
    EXPECT_EQ(ScamDomainMatch::fromJSON(JSONValue::object({{"host", "x"}})), std::nullopt);
}

}  // namespace
