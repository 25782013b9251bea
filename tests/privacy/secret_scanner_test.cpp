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
