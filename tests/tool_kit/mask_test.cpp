#include "tool_kit/mask.h"

#include <gtest/gtest.h>

#include <string>

namespace yelto {
namespace {

const std::string kKey = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";

TEST(Mask, SecretsAndExtraKinds) {
    struct Row {
        std::string text;
        PIIKindSet extra;
        std::string masked;
        std::size_t count;
    };
    for (const Row& row : {
             Row{"key " + kKey + " mail a.b@example.com", {}, "key [API_KEY] mail a.b@example.com", 1},
             Row{"key " + kKey + " mail a.b@example.com", {PIIKind::email}, "key [API_KEY] mail [EMAIL]", 2},
             Row{"한글 앞 " + kKey + " 🙂 " + kKey + " 끝", {}, "한글 앞 [API_KEY] 🙂 [API_KEY] 끝", 2},
             Row{"👩‍👩‍👧 " + kKey, {}, "👩‍👩‍👧 [API_KEY]", 1},
             Row{"nothing here", {}, "nothing here", 0},
             // Matches at both ends and side by side; the text between them is kept byte for byte.
             Row{kKey, {}, "[API_KEY]", 1},
             Row{kKey + "\n" + kKey + "\t\t" + kKey, {}, "[API_KEY]\n[API_KEY]\t\t[API_KEY]", 3},
             // Fragments (a cut key block, a bare Slack prefix) merged with the scanner's matches.
             Row{"tok xoxb-12 then " + kKey + " then\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow cut", {},
                 "tok [API_KEY] then [API_KEY] then\n[PRIVATE_KEY]", 3},
         }) {
        const Mask::Masked m = Mask::secrets(row.text, row.extra);
        EXPECT_EQ(m.text, row.masked) << row.text;
        EXPECT_EQ(m.count, row.count) << row.text;
    }
}

TEST(Overlap, WordsAndJaccard) {
    EXPECT_EQ(Overlap::words("A b cd 3"), (std::set<std::string>{"cd"}));
    EXPECT_EQ(Overlap::words("한국어 문장, Ünïcode-Word 42"),
              (std::set<std::string>{"한국어", "문장", "ünïcode", "word", "42"}));
    EXPECT_DOUBLE_EQ(Overlap::jaccard("alpha beta", "alpha beta"), 1.0);
    EXPECT_DOUBLE_EQ(Overlap::jaccard("alpha beta", ""), 0.0);
    EXPECT_DOUBLE_EQ(Overlap::jaccard("alpha beta", "beta gamma"), 1.0 / 3.0);
}

}  // namespace
}  // namespace yelto
