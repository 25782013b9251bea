#include "privacy/pii_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace yelto {
namespace {

using Found = std::vector<std::pair<std::string, std::string>>;  // kind raw value, value

Found found(const std::string& text, const std::vector<std::string>& names = {},
            const std::optional<PIIKindSet>& kinds = std::nullopt) {
    Found out;
    for (const PIIMatch& m : PIIScanner::scan(text, names, kinds))
        out.emplace_back(rawValue(m.kind), m.value);
    return out;
}

struct Case {
    std::string text;
    Found expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.expected) << c.text;
}

TEST(PIIKind, RawValuesTagsAndReaders) {
    ASSERT_EQ(allPIIKinds.size(), 11u);
    EXPECT_EQ(rawValue(PIIKind::privateKey), "private_key");
    EXPECT_EQ(tag(PIIKind::privateKey), "PRIVATE_KEY");
    EXPECT_EQ(rawValue(PIIKind::apiKey), "api_key");
    EXPECT_EQ(tag(PIIKind::name), "NAME");
    for (PIIKind k : allPIIKinds) {
        EXPECT_EQ(piiKindFromRawValue(rawValue(k)), k);
        EXPECT_EQ(piiKindFromTag(tag(k)), k);
    }
    EXPECT_EQ(piiKindFromRawValue("Email"), std::nullopt);
    EXPECT_EQ(piiKindFromRawValue("EMAIL"), std::nullopt);
    EXPECT_EQ(piiKindFromTag("email"), std::nullopt);
    EXPECT_EQ(piiKindFromTag(""), std::nullopt);
}

TEST(PIIScanner, RulesTableHasTwentySixRulesInKindOrder) {
    const auto& rules = PIIScanner::rules();
    ASSERT_EQ(rules.size(), 26u);
    const std::vector<PIIKind> kinds = {
        PIIKind::privateKey, PIIKind::password, PIIKind::password, PIIKind::password, PIIKind::password,
        PIIKind::apiKey,     PIIKind::password, PIIKind::apiKey,   PIIKind::apiKey,   PIIKind::password,
        PIIKind::rrn,        PIIKind::rrn,      PIIKind::card,     PIIKind::account,  PIIKind::account,
        PIIKind::phone,      PIIKind::email,    PIIKind::ip,       PIIKind::address,  PIIKind::name,
        PIIKind::name,       PIIKind::name,     PIIKind::name,     PIIKind::name,     PIIKind::name,
        PIIKind::name};
    for (std::size_t r = 0; r < rules.size(); ++r) EXPECT_EQ(rules[r].kind, kinds[r]) << r;
    EXPECT_EQ(PIIScanner::notNames().size(), 101u);
}

TEST(PIIScanner, SecretsAndPasswords) {
    expectCases({
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----",
         {{"private_key", "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----"}}},
        {"-----BEGIN PRIVATE KEY-----\na\n-----END PRIVATE KEY----- tail -----END PRIVATE KEY-----",
         {{"private_key", "-----BEGIN PRIVATE KEY-----\na\n-----END PRIVATE KEY-----"}}},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", {}},
        {"-----BEGIN PRIVATE KEY-----\nno end line", {}},
        // A password inside a URL beats the e-mail-like text around it.
        {"db postgres://app:S3cr3tPw@db.internal:5432/app", {{"password", "S3cr3tPw"}}},
        // A placeholder password is no password; what is left reads as an e-mail address.
        {"https://user:your_pw@host.com/x", {{"email", "your_pw@host.com"}}},
        {"curl -u admin:hunter22 https://x.example", {{"password", "hunter22"}}},
        {"curl -u admin:abc", {}},
        {"mysql -p s3cretpass", {{"password", "s3cretpass"}}},
        {"app --password=Passw0rd! run", {{"password", "Passw0rd!"}}},
        {"mysql -p 123456 -h db", {}},  // no letter
        {"export DB_PASSWORD=\"Tr0ub4dor\"", {{"password", "Tr0ub4dor"}}},
        {"  SERVICE_PWD : 'k9Lm2x'", {{"password", "k9Lm2x"}}},
        {"export API_TOKEN=abcdef1234567890", {{"api_key", "abcdef1234567890"}}},
        {"API_TOKEN=abc123", {}},
        {"the password is hunter2!", {{"password", "hunter2"}}},
        {"Passphrase was 'correct-horse'.", {{"password", "correct-horse"}}},
        {"password is 1234", {}},
        {"api_key: \"a1b2c3d4e5f6g7h8i9\"", {{"api_key", "a1b2c3d4e5f6g7h8i9"}}},
        {"client-secret=0123456789abcdefgh", {{"api_key", "0123456789abcdefgh"}}},
        {"토큰: abcdef1234567890abcd", {{"api_key", "abcdef1234567890abcd"}}},
        {"token=abcdefghijklmnopqr", {}},  // no digit
        {"비밀번호: qwer1234", {{"password", "qwer1234"}}},
        {"암호는 1q2w3e4r", {{"password", "1q2w3e4r"}}},
        {"비번는요 zx!9", {{"password", "zx!9"}}},
        {"비번은요 zx!9", {}},  // 은요 is no separator
        {"pw=true", {}},
        {"Password: Required", {}},
        // Brackets are password characters unless the value reads as code fetching it.
        {"password: Abc[123]xyz", {{"password", "Abc[123]xyz"}}},
        {"비밀번호: qwer!@#$[]", {{"password", "qwer!@#$[]"}}},
        {"pw=Tr0ub[4]dor", {{"password", "Tr0ub[4]dor"}}},
        {"password = os.environ[\"PW\"]", {}},
        {"pw=config[key]", {}},
        {"password = getenv(\"PW\")", {}},
        {"pw={PASSWORD}", {}},
    });
}

// The AWS secret key form matches its name case-insensitively, and case-insensitive matching
// takes "ſ", "ß" (for "ss") and the Kelvin sign as the letters they fold to: a name spelled with
// them still marks the key.
TEST(PIIScanner, AwsSecretKeyNamesSpelledWithFoldingCharactersAreFound) {
    const std::string key = "Xk9Lm2Qp7Rs4Tu1Vw8Yz3Ab6Cd0Ef5Gh2Ij9Kl4M";
    for (const std::string name : {"aws_secret_access_key", "aws_\u017Fecret_access_key",
                                   "aws_secret_acce\u00DF_key", "aws_secret_access_\u212Aey",
                                   "AW\u017F_SECRET_ACCE\u017F\u017F_\u212AEY"}) {
        EXPECT_EQ(found("set " + name + " = " + key + " and go"), (Found{{"api_key", key}})) << name;
    }
}

// A secret access key is found beside the word secret or right after its key id, not only after
// its variable name; commit hashes, base64 of text and UUIDs there stay.
TEST(PIIScanner, AwsSecretKeysBesideTheWordSecretOrTheirKeyId) {
    const std::string id = "AKIAIOSFODNN7EXAMPLE";
    const std::string key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    const std::string sha = "3f786850e387550fdab836ed7e6dc881de23001b";
    const std::string prose = "dGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVy";  // base64 of English
    expectCases({
        {"deploy with key " + id + " and secret " + key, {{"api_key", id}, {"api_key", key}}},
        {"secret key: " + key, {{"api_key", key}}},
        {"SECRET_KEY=\"" + key + "\"", {{"api_key", key}}},
        {"the secret is " + key + ".", {{"api_key", key}}},
        {"비밀 키: " + key, {{"api_key", key}}},
        {"비밀키는 " + key, {{"api_key", key}}},
        {id + " " + key, {{"api_key", id}, {"api_key", key}}},
        {id + ":" + key, {{"api_key", id}, {"api_key", key}}},
        {"aws_secret_access_key = " + key, {{"api_key", key}}},
        // Not a key: a commit, base64 of prose, a UUID, a longer run, a key id glued to a word.
        {"secret fix in " + sha, {}},
        {"secret " + sha, {}},
        {"secret " + prose, {}},
        {"secret 123e4567-e89b-12d3-a456-426614174000", {}},
        {"secret " + key + "AB", {}},
        {"the secret path /usr/local/share/applications/mimeinfo", {}},
        {"X" + id + " " + key, {}},
        {"commit " + key, {}},
    });
}

TEST(PIIScanner, PlaceholderSecretsAreRejectedByTheRulesThatCheckThem) {
    const auto& rules = PIIScanner::rules();
    // Rule 4 alone: a placeholder word or fewer than four distinct characters.
    for (const std::string text : {"DB_PASSWORD=your-password", "DB_PASSWORD=aaaa", "DB_PASSWORD=<secret>"}) {
        const RegexScan scan = rules[4].regex.findAll(text);
        ASSERT_EQ(scan.matches.size(), 1u) << text;
        const RegexSubject subject(text);
        EXPECT_FALSE(rules[4].validate(subject.slice(*scan.matches[0].groups[0]))) << text;
    }
    const std::vector<std::pair<std::string, bool>> values = {
        {"hunter22", true},   {"abcd", true},       {"aaab", false},      {"your_key_here", false},
        {"XXXXX1", false},    {"${SECRET}", false}, {"{{token}}", false}, {"****9999", false},
        {"REDACTED!", false}, {"dummy123", false},  {"Sample-1", false},  {"changeme", false},
        {"ex-ample", true},   {"가나다라", true},   {"가가나나", false},
    };
    for (const auto& [value, ok] : values) EXPECT_EQ(PIIScanner::placeholderSecret(value), ok) << value;
}

TEST(PIIScanner, TokenForms) {
    const std::vector<std::string> tokens = {
        "sk-ant-api03-abcdefghijklmnop",
        "sk-proj-ABCDEFGHIJKLMNOPqrst",
        "sk-0123456789abcdefghij",
        "ghp_abcdefghijklmnop1234",
        "gho_ABCDEFGHIJKLMNOP1234",
        "github_pat_11ABCDEFG0123456789_abcdef",
        "AKIAABCDEFGHIJKLMNOP",
        "ASIA0123456789ABCDEF",
        "xoxb-1234567890-abcdef",
        "AIzaSyA1234567890abcdefghijklmnopqrstu",
        "glpat-abcdefghij0123456789",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.abcdefghijk",
        "sk_live_abcdefghijklmnop1234",
        "pk_test_0123456789abcdef",
        "rk_live_0123456789ABCDEF",
        "hf_abcdefghijklmnopqrstuv",
        "npm_abcdefghijklmnopqrstuvwxyz0123456",
    };
    for (const std::string& token : tokens)
        EXPECT_EQ(found("key " + token + " end"), (Found{{"api_key", token}})) << token;
    // Near misses: glued to a word, too short, or an unknown kind letter.
    for (const std::string text : {"xsk-abcdefghijklmnopqrstu", "sk-short", "ghx_abcdefghijklmnop1234",
                                   "AKIA123", "xoxz-1234567890-abc", "hf_short"})
        EXPECT_EQ(found(text), Found{}) << text;
}

TEST(PIIScanner, EncodedSecretsAreFoundWhereverTheirRunStarts) {
    const std::string token = "Z2hwX2FiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6MDEyMzQ1Njc4OQ==";  // ghp_…
    const std::string phrase = "dG9rZW4gZ2hwX2FiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6MDEyMzQ1Njc4OSE=";
    // Short runs, a run one short of the floor and one at it, glued non-alphabet characters and
    // the end of the text just before or after the encoded run.
    const std::vector<Case> cases = {
        {token, {{"api_key", token}}},
        {"ab cd " + token + " ef", {{"api_key", token}}},
        {"abcdefghijklmnopqrs." + token, {{"api_key", token}}},
        {"abcdefghijklmnopqrst " + token, {{"api_key", token}}},
        {"한" + token + "한", {{"api_key", token}}},
        {"x=" + token, {{"api_key", token}}},
        {"log: " + phrase, {{"api_key", phrase}}},
        {"a b c d e f g h i j k l " + phrase.substr(0, phrase.size() - 1),
         {{"api_key", phrase.substr(0, phrase.size() - 1)}}},
        {token.substr(0, 19), {}},
        {"ab " + token.substr(0, 19) + " cd", {}},
    };
    expectCases(cases);
}

// Long runs are found through whole blocks of eight alphabet units: an encoded token must be
// found after any count of other characters and short runs, and a run one short of the floor
// never, wherever the blocks fall.
TEST(PIIScanner, EncodedSecretsAreFoundAtEveryOffsetFromTheBlocks) {
    const std::string token = "Z2hwX2FiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6MDEyMzQ1Njc4OQ==";  // ghp_…
    std::vector<Case> cases;
    for (const std::string filler : {" ", ".", "한", "=", "\n", "ab ", "abcdefghijklmnopqrs "}) {
        for (std::size_t k = 0; k <= 17; ++k) {
            std::string before;
            for (std::size_t j = 0; j < k; ++j) before += filler;
            cases.push_back({before + token + filler, {{"api_key", token}}});
            cases.push_back({before + token.substr(0, 19) + filler + before, {}});
        }
    }
    expectCases(cases);
}

TEST(PIIScanner, NumbersWithAndWithoutValidChecks) {
    expectCases({
        {"주민번호 900101-1234567", {{"rrn", "900101-1234567"}}},
        {"900101 - 1234567", {{"rrn", "900101 - 1234567"}}},
        {"900132-1234567", {}},   // day 32
        {"900101-9234567", {}},   // gender digit 9
        {"1900101-1234567", {}},  // seven digits before the hyphen
        {"9001011234567", {{"rrn", "9001011234567"}}},
        {"9001015234567", {}},  // bare form takes gender digits 1 to 4 only
        {"A9001011234567", {}},
        // Cards are reported by shape alone, without a checksum.
        {"4111 1111 1111 1112", {{"card", "4111 1111 1111 1112"}}},
        {"4111-1111-1111-1111", {{"card", "4111-1111-1111-1111"}}},
        {"4111111111111111", {{"card", "4111111111111111"}}},
        {"378282246310005", {{"card", "378282246310005"}}},
        {"3782-822463-10005", {{"card", "3782-822463-10005"}}},
        {"1234567890123456", {}},
        {"4111-1111-1111-11111", {}},
        {"국민은행 123-456-789012", {{"account", "123-456-789012"}}},
        {"신한 계좌번호: 110-123-456789", {{"account", "110-123-456789"}}},
        {"SC제일은행계좌：12-34-567890", {{"account", "12-34-567890"}}},
        {"계좌 1234567890", {{"account", "1234567890"}}},
        {"국민은행 123-456-789", {}},  // nine digits
        {"010-1234-5678", {{"phone", "010-1234-5678"}}},
        {"01012345678", {{"phone", "01012345678"}}},
        {"+82-10-1234-5678", {{"phone", "+82-10-1234-5678"}}},
        {"02-123-4567", {{"phone", "02-123-4567"}}},
        {"031)123-4567", {{"phone", "031)123-4567"}}},
        {"자택 (02) 312-4567", {{"phone", "02) 312-4567"}}},
        {"070.1234.5678", {{"phone", "070.1234.5678"}}},
        {"전화010-1234-5678", {}},  // glued to a word
        {"02-1234-56789", {}},
        {"0212345678", {}},  // area numbers need both separators
        {"kim.minsu@example.co.kr", {{"email", "kim.minsu@example.co.kr"}}},
        {"kim@localhost", {}},
        {"host 192.168.0.1 up", {{"ip", "192.168.0.1"}}},
        {"v1.2.3.4", {}},
        {"1.2.3.4.5", {}},
        {"256.1.1.1", {}},
    });
}

TEST(PIIScanner, AddressesAndNames) {
    expectCases({
        {"서울특별시 강남구 테헤란로 123", {{"address", "서울특별시 강남구 테헤란로 123"}}},
        {"경기도 성남시 분당구 판교역로 235, 101동 1203호",
         {{"address", "경기도 성남시 분당구 판교역로 235, 101동 1203호"}}},
        {"부산 해운대구 우동 1408-5", {{"address", "부산 해운대구 우동 1408-5"}}},
        {"서울 강남구 테헤란로", {}},  // no building number
        {"홍길동 과장 회의", {{"name", "홍길동"}}},
        {"김철수님 안녕하세요", {{"name", "김철수"}}},
        {"고객님", {}},     // 고객 is not a name
        {"이다 과장", {}},  // a sentence ending
        {"고객명: 홍길동", {{"name", "홍길동"}}},
        {"NAME: 박영희", {{"name", "박영희"}}},
        {"성명 이순신 님", {{"name", "이순신"}}},
        // A two-syllable surname after a label, with one or two syllables more.
        {"성명: 선우용녀", {{"name", "선우용녀"}}},
        {"예금주: 독고영", {{"name", "독고영"}}},
        {"담당자 정우성입니다", {{"name", "정우성"}}},
        {"이번 담당은 김민수입니다", {{"name", "김민수"}}},
        {"남궁민수 대리", {{"name", "남궁민수"}}},
        {"| 홍길동 | 영업", {{"name", "홍길동"}}},
        {"| 남궁민수 |", {{"name", "남궁민수"}}},
        {"James Smith joined", {{"name", "James Smith"}}},
        {"Mary Jane-Watson", {{"name", "Mary Jane-Watson"}}},
        {"John Doe Inc", {}},
        {"Tom Hanks Street", {}},
    });
}

TEST(PIIScanner, KindsLimitRulesAndNames) {
    const std::string text = "홍길동 과장 010-1234-5678 kim@example.com 김하늘";
    EXPECT_EQ(found(text, {"김하늘"}, PIIKindSet{}), Found{});
    EXPECT_EQ(found(text, {"김하늘"}, PIIKindSet{PIIKind::email}), (Found{{"email", "kim@example.com"}}));
    EXPECT_EQ(found(text, {"김하늘"}, PIIKindSet{PIIKind::name}),
              (Found{{"name", "홍길동"}, {"name", "김하늘"}}));
    EXPECT_EQ(found(""), Found{});
}

TEST(PIIScanner, ExtraNames) {
    // Trimmed, one character ignored, duplicates searched once, occurrences never overlap.
    EXPECT_EQ(found("Ada met Ada and X", {"  Ada\t", "Ada", "X"}), (Found{{"name", "Ada"}, {"name", "Ada"}}));
    EXPECT_EQ(found("aaaa", {"aa"}), (Found{{"name", "aa"}, {"name", "aa"}}));
    // Line breaks are not trimmed, so such a name is looked for with them.
    EXPECT_EQ(found("Ada Ada\n", {"Ada\n"}), (Found{{"name", "Ada\n"}}));
    // Case-sensitive; composed and decomposed forms are the same text.
    EXPECT_EQ(found("ada", {"Ada"}), Found{});
    const std::string composed = "Jos\xC3\xA9";     // é as one character
    const std::string decomposed = "Jose\xCC\x81";  // e and a combining acute accent
    const auto matches = PIIScanner::scan("hi " + decomposed + "!", {composed});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].value, composed);
    EXPECT_EQ(matches[0].range, (RegexRange{3, 8}));
    EXPECT_EQ(found("hi " + composed, {decomposed}), (Found{{"name", decomposed}}));
    // "e" alone is not inside the composed é.
    EXPECT_EQ(found(composed, {"Jose"}), Found{});
}

TEST(PIIScanner, OverlapsResolveByPriorityThenLength) {
    // A caller's name beats every rule, here an e-mail address around it.
    EXPECT_EQ(found("mail minsu@example.com", {"minsu"}), (Found{{"name", "minsu"}}));
    // Rule 4 (password variable) beats rule 9 (password label) over the same value.
    const auto m = PIIScanner::scan("export PASSWORD=Zq8!kd");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].value, "Zq8!kd");

    using C = PIIScanner::Candidate;
    auto cand = [](PIIKind k, std::size_t a, std::size_t b, int rule) {
        return C{{k, std::to_string(a) + "-" + std::to_string(b), {a, b}}, rule};
    };
    const std::vector<PIIMatch> kept = PIIScanner::resolveOverlaps({
        cand(PIIKind::email, 0, 10, 16),
        cand(PIIKind::phone, 5, 8, 15),  // higher priority, inside the e-mail
        cand(PIIKind::name, 20, 22, 19), cand(PIIKind::name, 18, 25, 19),  // same rule, longer wins
        cand(PIIKind::name, 30, 31, -1), cand(PIIKind::card, 30, 40, 12),  // the caller's name comes first
        cand(PIIKind::ip, 40, 44, 17),                                     // touching is not overlapping
        cand(PIIKind::ip, 44, 44, 17),                                     // empty ranges never count
    });
    const std::vector<std::string> values = [&] {
        std::vector<std::string> v;
        for (const auto& k : kept) v.push_back(k.value);
        return v;
    }();
    EXPECT_EQ(values, (std::vector<std::string>{"5-8", "18-25", "30-31", "40-44"}));
}

TEST(PIIScanner, OverlapSweepMatchesAPairwiseReference) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<PIIScanner::Candidate> candidates;
        for (int i = 0; i < 60; ++i) {
            const std::size_t a = rng() % 100;
            const std::size_t b = a + rng() % 12;
            candidates.push_back(
                {{PIIKind::name, std::to_string(i), {a, b}}, static_cast<int>(rng() % 5) - 1});
        }
        // The reference: the same priority order, then every kept range compared pairwise.
        std::vector<PIIScanner::Candidate> sorted = candidates;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
            if (x.rule != y.rule) return x.rule < y.rule;
            return x.match.range.end - x.match.range.start > y.match.range.end - y.match.range.start;
        });
        std::vector<PIIMatch> expected;
        for (const auto& c : sorted) {
            const RegexRange r = c.match.range;
            if (r.start >= r.end) continue;
            bool clash = false;
            for (const auto& k : expected) clash = clash || (r.start < k.range.end && k.range.start < r.end);
            if (!clash) expected.push_back(c.match);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const PIIMatch& x, const PIIMatch& y) { return x.range.start < y.range.start; });
        ASSERT_EQ(PIIScanner::resolveOverlaps(candidates), expected) << round;
    }
}

TEST(PIIScanner, RangesCountUTF16UnitsPastEmojiAndHangul) {
    const auto m = PIIScanner::scan("\xF0\x9F\x98\x80 김철수님 010-1234-5678 \xF0\x9F\x91\x8D kim@ex.com");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].kind, PIIKind::name);
    EXPECT_EQ(m[0].range, (RegexRange{3, 6}));  // the emoji is two units, then a space
    EXPECT_EQ(m[1].range, (RegexRange{8, 21}));
    EXPECT_EQ(m[1].value, "010-1234-5678");
    EXPECT_EQ(m[2].range, (RegexRange{25, 35}));
}

TEST(PIIScanner, PlausibleName) {
    const std::vector<std::pair<std::string, bool>> values = {
        {"홍길동", true},  {"", false},     {"고객", false}, {"고객사", false}, {"최근에", false},
        {"김한다", false}, {"이했", false}, {"박요", false}, {"정우", true},
    };
    for (const auto& [value, ok] : values) EXPECT_EQ(PIIScanner::plausibleName(value), ok) << value;
}

TEST(PIIScanner, ConcurrentScansAgree) {
    const std::string text = "홍길동 과장 010-1234-5678, kim@example.com, 900101-1234567";
    const auto expected = PIIScanner::scan(text);
    std::vector<std::thread> threads;
    std::vector<int> same(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) same[t] += PIIScanner::scan(text) == expected;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 50);
}

}  // namespace
}  // namespace yelto
