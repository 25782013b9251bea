#include "privacy/secret_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "support/secret_forms.h"

namespace yelto {
namespace {

struct MaskCase {
    std::string text;
    std::string masked;
};

TEST(SecretScanner, HidesKeysPasswordsAndPrivateKeysOnly) {
    const MaskCase cases[] = {
        {"", ""},
        {"const retries = 3;", "const retries = 3;"},
        {"key = \"AKIAIOSFODNN7EXAMPLE\"", "key = \"[비밀값]\""},
        {"deploy with key AKIAIOSFODNN7EXAMPLE and secret wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "deploy with key [비밀값] and secret [비밀값]"},
        {"password: hunter22 // 로그인", "password: [비밀값] // 로그인"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----", "[비밀값]"},
        // Personal data that is not a secret stays: previews of code rarely hold it, and hiding
        // it would change what the caller searches for.
        {"mail kim@example.com 010-1234-5678", "mail kim@example.com 010-1234-5678"},
        {"ghp_abcdefghijklmnopqrstuvwxyz0123456789 and 한글 뒤", "[비밀값] and 한글 뒤"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(SecretScanner::mask(c.text), c.masked) << c.text;
}

TEST(SecretScanner, FindsEveryFormAndMasksItWhole) {
    for (const test::SecretForm& form : test::secretForms()) {
        EXPECT_TRUE(SecretScanner::holdsSecret(form.text)) << form.why;
        const std::string masked = SecretScanner::mask(form.text);
        EXPECT_EQ(masked.find(form.secret), std::string::npos) << form.why << ": " << masked;
        EXPECT_NE(masked.find(SecretScanner::marker), std::string::npos) << form.why;
    }
    for (const std::string& text : test::secretNearMisses()) {
        EXPECT_FALSE(SecretScanner::holdsSecret(text)) << text;
        EXPECT_EQ(SecretScanner::mask(text), text);
    }
}

TEST(SecretScanner, MaskedTextHoldsNothingTheScannerFinds) {
    for (const test::SecretForm& form : test::secretForms()) {
        const std::string masked = SecretScanner::mask(form.text);
        EXPECT_FALSE(SecretScanner::holdsSecret(masked)) << form.why << ": " << masked;
        EXPECT_FALSE(SecretScanner::holdsGuarded(SecretScanner::maskGuarded(form.text))) << form.why;
    }
    // The reproducer of the offered masked text: the key is hidden and the password beside it too.
    EXPECT_EQ(SecretScanner::mask("use ghp_1234567890abcdefghijklmnopqrstuvwxyzAB and password Hunter2Secret!"),
              "use [비밀값] and password [비밀값]!");
    EXPECT_EQ(SecretScanner::mask("the password is \"Hunter2 Secret\" now"), "the password is \"[비밀값]\" now");
}

TEST(SecretScanner, StoresGuardPersonalNumbersToo) {
    const MaskCase cases[] = {
        {"resident 900101-1234568 and card 4556 7375 8689 9855", "resident [비밀값] and card [비밀값]"},
        {"카드 4556-7375-8689-9855, 국민은행 123456-01-234567", "카드 [비밀값], 국민은행 [비밀값]"},
        {"redis://:R3disPw0rd77@cache.internal:6379/0", "redis://:[비밀값]@cache.internal:6379/0"},
        // Phones and mail are not guarded.
        {"call 010-1234-5678 or kim@example.com", "call 010-1234-5678 or kim@example.com"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(SecretScanner::maskGuarded(c.text), c.masked) << c.text;
        EXPECT_EQ(SecretScanner::holdsGuarded(c.text), c.masked != c.text) << c.text;
    }
    // The secret kinds alone leave the numbers: code previews and commit warnings are about keys.
    EXPECT_FALSE(SecretScanner::holdsSecret("resident 900101-1234568"));
}

TEST(SecretScanner, PasswordsNamedInWordsAndTheirNearMisses) {
    const struct {
        std::string text;
        bool secret;
    } cases[] = {
        {"the password is 'Tr0ub4dor&3'", true},
        {"password was set to Kx81!mzq", true},
        {"passphrase correct-horse-battery-9", true},
        {"login with PASSWORD Hunter2Secret", true},
        {"비번 qwer1234!", true},
        {"비밀번호를 Zx9!qw로 바꿨어", true},
        {"암호 SeCrEt77", true},
        {"the password Manager opens", false},
        {"password hashing uses argon2id", false},
        {"password (see the vault)", false},
        {"password [비밀값]", false},
        {"passwords 12345678 in a list", false},
        {"reset the password to Hunter2Secret", true},
        {"my pw is Hunter2Secret", true},
        {"비밀 번호 Qw3rty!9 로 로그인", true},
        {"전화번호 010-1234-5678", false},
        {"the passphrase is \"correct horse battery staple\"", true},
        {"password: 'my dog Rex 2019'", true},
        {"the password is 'required'", false},
        {"Das Passwort ist Geheim42!", true},
        {"la contraseña es Hunter2Secret", true},
        {"le mot de passe: Tr0ub4dor", true},
        {"パスワードはHunter2Secretです", true},
        {"密码是Qw3rty!9", true},
        {"the password to the server", false},
        {"das Passwort ist falsch", false},
        {"パスワードを忘れました", false},
        {"비밀번호를 잊었어요", false},
        {"암호화 AES256", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretScanner::holdsSecret(c.text), c.secret) << c.text;
}

TEST(SecretScanner, URLPasswordsWhateverTheUser) {
    const struct {
        std::string text;
        bool secret;
    } cases[] = {
        {"redis://:pw@host", true},
        {"redis://:R3disPw0rd77@cache.internal:6379/0", true},
        {"rediss://default:a1@cache.internal", true},
        {"mongodb://:p%40ss@[fd00::5]:27017/db", true},
        {"postgres://user:${PGPASSWORD}@db/prod", false},
        {"postgres://user:$PGPASS@db/prod", false},
        {"postgres://user:password@localhost/db", false},
        {"redis://:***@host", false},
        {"redis://host:6379", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretScanner::holdsSecret(c.text), c.secret) << c.text;
}

TEST(SecretScanner, AuthorizationHeaders) {
    const struct {
        std::string text;
        bool secret;
    } cases[] = {
        // admin:Hunter2Secret! and, URL-safe without padding, me:s3cr3t?>
        {"Authorization: Basic YWRtaW46SHVudGVyMlNlY3JldCE=", true},
        {"-H \"authorization: basic bWU6czNjcjN0Pz4\"", true},
        {"{\"Proxy-Authorization\": \"Basic YWRtaW46SHVudGVyMlNlY3JldCE=\"}", true},
        // user:password, the documentation's own example, and a value that is no pair.
        {"Authorization: Basic dXNlcjpwYXNzd29yZA==", false},
        {"Authorization: Basic bm90LWEtcGFpcg==", false},
        {"Authorization: Bearer 7f3kQ9zLm2VwX8pR4tYb1nC6", true},
        {"Authorization: Bearer ${TOKEN}", false},
        {"Authorization: Token 9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b", true},
        {"basic setup of the server", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SecretScanner::holdsSecret(c.text), c.secret) << c.text;
}

TEST(SecretScanner, FragmentsOfSecretsCountToo) {
    const MaskCase cases[] = {
        // A key pasted without its end line: everything from its opening line on is key.
        {"see\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC", "see\n[비밀값]"},
        {"-----BEGIN RSA PRIVATE KEY", "[비밀값]"},
        {"slack xoxb- then xoxp-123", "slack [비밀값] then [비밀값]"},
        // A whole key block is one hit, not a fragment beside the hits inside it.
        {"-----BEGIN PRIVATE KEY-----\nsk-proj-Ab3dEf6hIj9lMn2pQr5t\n-----END PRIVATE KEY----- after",
         "[비밀값] after"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(SecretScanner::mask(c.text), c.masked) << c.text;
}

TEST(SecretScanner, Base64RunsPastTheCapOrBelowTheFloorAreNotDecoded) {
    // Base64 runs past the cap are data and are not decoded; short ones below the floor neither.
    const std::string big(70 * 1024, 'A');
    EXPECT_FALSE(SecretScanner::holdsSecret(big));
    EXPECT_FALSE(SecretScanner::holdsSecret("c2stcHJv"));
}

}  // namespace
}  // namespace yelto
