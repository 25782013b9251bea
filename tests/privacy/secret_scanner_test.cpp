#include "privacy/secret_scanner.h"

#include <gtest/gtest.h>

#include <string>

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
        {"password: hunter22 // 로그인", "password: [비밀값] // 로그인"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----",
         "[비밀값]"},
        // Personal data that is not a secret stays: previews of code rarely hold it, and hiding
        // it would change what the caller searches for.
        {"mail kim@example.com 010-1234-5678", "mail kim@example.com 010-1234-5678"},
        {"ghp_abcdefghijklmnopqrstuvwxyz0123456789 and 한글 뒤", "[비밀값] and 한글 뒤"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(SecretScanner::mask(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace yelto
