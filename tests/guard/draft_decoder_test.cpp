#include "guard/draft_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "guard/draft_tools.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

using Tokens = std::vector<std::string_view>;

TEST(DraftDecoder, Tokenize) {
    const std::vector<std::pair<std::string, Tokens>> cases = {
        {"hello world hello", {"hello", " ", "world", " ", "hello"}},
        {"a  \t\n\r\nb", {"a", "  \t\n\r\n", "b"}},
        {"x_1+=y2", {"x_1", "+", "=", "y2"}},
        {"caf\u0065\u0301 ok", {"caf\u0065\u0301", " ", "ok"}},
        {"한국어 문장!!", {"한국어", " ", "문장", "!", "!"}},
        {"\U0001F469\u200D\U0001F4BBx", {"\U0001F469\u200D\U0001F4BB", "x"}},
        {"", {}},
    };
    for (const auto& [text, tokens] : cases) EXPECT_EQ(DraftDecoder::tokenize(text), tokens) << text;
}

TEST(DraftDecoder, ContinuesFromTheContext) {
    const std::string context = "hello world hello";
    const DraftDecoder decoder(context, "");
    const DraftDecoder::DraftProposal p = decoder.draft("", 8);
    EXPECT_EQ(p.source, "context");
    EXPECT_EQ(p.draft, " world hello");
    EXPECT_EQ(p.tokens, (std::vector<std::string>{" ", "world", " ", "hello"}));
    EXPECT_EQ(p.sourceSpan, (DraftDecoder::DraftSpan{1, 5}));
    EXPECT_EQ(decoder.draft("", 2).sourceSpan, (DraftDecoder::DraftSpan{1, 3}));
    EXPECT_EQ(decoder.draft("x", 0).source, "none");
}

TEST(DraftDecoder, LongerMatchWinsAndTheGenerationIsSearched) {
    const std::string context = "a b c a b d";
    const DraftDecoder decoder(context, "");
    // The four-token key " a b" occurs once, before " d"; the shorter "b" also did before " c".
    const DraftDecoder::DraftProposal p = decoder.draft("x a b", 2);
    EXPECT_EQ(p.source, "context");
    EXPECT_EQ(p.draft, " d");
    const DraftDecoder::DraftProposal g = decoder.draft("zz qq zz", 3);
    EXPECT_EQ(g.source, "generated");
    EXPECT_EQ(g.sourceSpan, (DraftDecoder::DraftSpan{1, 4}));
    EXPECT_EQ(g.draft, " qq ");
}

// A generation cut inside a word goes on from where its last characters occur in the context.
TEST(DraftDecoder, ContinuesAWordCutShort) {
    const std::string context = "def compute_total(items):\n    return sum(items)\n\ntotal = compute_total(cart)\n";
    const DraftDecoder decoder(context, "");
    const DraftDecoder::DraftProposal p = decoder.draft("print(compute_to", 4);
    EXPECT_EQ(p.source, "context");
    EXPECT_EQ(p.draft, "tal(cart)");
    EXPECT_EQ(p.tokens, (std::vector<std::string>{"tal", "(", "cart", ")"}));
    // The last place wins, and a word the context holds whole is left to the token match.
    EXPECT_EQ(decoder.draft("    retu", 2).draft, "rn ");
    EXPECT_EQ(decoder.draft("x = sum", 3).draft, "(items)");
    // No place in the context: the old fallbacks.
    EXPECT_NE(decoder.draft("qqq", 3).source, "context");
}

// A generation cut inside an indentation goes on from the longest place its characters match,
// blanks included: the rest of the indentation, then the code after it.
TEST(DraftDecoder, ContinuesAnIndentationCutShort) {
    const std::string context =
        "class Buf:\n    def put(self, src):\n        self.extend(src)\n        return self\n\n"
        "    def get(self):\n        return self.data\n";
    const DraftDecoder decoder(context, "");
    const struct {
        std::string generated;
        std::string draft;
    } cases[] = {
        {"    def put(self, src):\n    ", "    self.extend("},
        {"    def put(self, src):\n      ", "  self.extend("},
        {"        self.extend(src)\n        ", "return self\n\n    def"},
        {"    def get(self):\n        ", "return self.data"},
    };
    for (const auto& c : cases) {
        const DraftDecoder::DraftProposal p = decoder.draft(c.generated, 5);
        EXPECT_EQ(p.source, "context") << c.generated;
        EXPECT_EQ(p.draft, c.draft) << c.generated;
    }
}

TEST(DraftDecoder, FallsBackToPredictions) {
    const std::string context = "the cat sat on the mat";
    const std::string corpus = "on the mat again";
    const DraftDecoder decoder(context, corpus);
    const DraftDecoder::DraftProposal p = decoder.draft("dog", 3);
    EXPECT_EQ(p.source, "ngram");
    EXPECT_FALSE(p.sourceSpan);
    EXPECT_EQ(p.tokens.size(), 3u);
    EXPECT_NE(p.tokens[0], " ");  // the empty key never predicts white space

    const std::string blank = " \n\t ";
    const DraftDecoder empty(blank, "");
    const DraftDecoder::DraftProposal none = empty.draft("", 8);
    EXPECT_EQ(none.source, "none");
    EXPECT_EQ(none.draft, "");
}

TEST(DraftDecoder, Simulate) {
    const std::string fox = "The quick brown fox jumps over the lazy dog. The quick brown fox";
    const DraftDecoder decoder(fox, "");
    const DraftDecoder::DraftMetrics m = decoder.simulate(" jumps over the lazy dog.");
    EXPECT_EQ(m.targetTokens, 11);
    EXPECT_EQ(m.verificationSteps, 2);
    EXPECT_EQ(m.proposedTokens, 10);
    EXPECT_EQ(m.acceptedTokens, 10);
    EXPECT_EQ(m.acceptanceRate, 1.0);
    EXPECT_EQ(m.averageAcceptedTokensPerStep, 5.0);
    EXPECT_EQ(m.estimatedSpeedup, 5.5);

    const std::string a = "a";
    const DraftDecoder one(a, "");
    const DraftDecoder::DraftMetrics single = one.simulate("a");
    EXPECT_EQ(single.verificationSteps, 1);
    EXPECT_EQ(single.proposedTokens, 1);
    EXPECT_EQ(single.acceptedTokens, 1);
    EXPECT_EQ(one.simulate("").verificationSteps, 0);

    // A decomposed letter is not the precomposed one the context holds.
    const std::string composed = "caf\u00e9 caf\u00e9";
    const DraftDecoder nfc(composed, "");
    EXPECT_EQ(nfc.simulate(" caf\u00e9").acceptedTokens, 2);
    EXPECT_EQ(nfc.simulate(" caf\u0065\u0301").acceptedTokens, 1);
}

TEST(DraftDecoder, AdaptiveK) {
    struct Case {
        std::int64_t k, accepted, proposed, next;
    };
    for (const Case c :
         {Case{4, 0, 0, 4}, Case{40, 0, 0, 32}, Case{4, 4, 4, 6}, Case{31, 31, 31, 32}, Case{0, 1, 1, 3},
          Case{8, 4, 8, 8}, Case{8, 3, 8, 4}, Case{1, 0, 1, 1}, Case{40, 1, 8, 16}}) {
        EXPECT_EQ(DraftDecoder::adaptiveK(c.k, c.accepted, c.proposed), c.next)
            << c.k << " " << c.accepted << "/" << c.proposed;
    }
}

TEST(DraftDecoder, TenMegabyteContextBuilds) {
    std::string context;
    context.reserve(10u << 20);
    for (unsigned i = 0; context.size() < (10u << 20); ++i)
        context += "word" + std::to_string(i % 5000) + " and " + std::to_string((i * 7919u) % 100000) + ", ";
    context += "needle thread";
    const DraftDecoder decoder(context, "");
    const DraftDecoder::DraftProposal p = decoder.draft("word42 and", 4);
    EXPECT_EQ(p.source, "context");
    EXPECT_EQ(p.tokens.size(), 4u);
}

JSONValue::Object args(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return *JSONValue::object(members).objectValue();
}

TEST(DraftTools, Answers) {
    const ToolList tools = draftTools();
    const MCPToolResult c = tools[0]->call(args({{"context", "hello world hello"}}));
    EXPECT_EQ(c.content, "출처 context [1, 5)\n world hello");
    ASSERT_TRUE(c.structured);
    EXPECT_EQ(*c.structured->get("source_span")->get("end")->numberValue(), 5);
    const MCPToolResult j =
        tools[0]->call(args({{"context", "hello world hello"}, {"format", "json"}, {"max_tokens", 8.0}}));
    EXPECT_EQ(parseJSON(j.content), j.structured);
    EXPECT_EQ(tools[0]->call(args({{"context", " "}})).content, "출처 none\n");

    const MCPToolResult s =
        tools[1]->call(args({{"context", "The quick brown fox jumps over the lazy dog. The quick brown fox"},
                             {"target", " jumps over the lazy dog."}}));
    EXPECT_EQ(s.content, "검증 2회 · 수락률 100.0% · 회당 5.00토큰 · 예상 5.50배");
    ASSERT_TRUE(s.structured);
    EXPECT_EQ(*s.structured->get("estimated_speedup")->numberValue(), 5.5);
    EXPECT_EQ(tools[1]->call(args({{"context", "x"}, {"target", ""}})).content,
              "검증 0회 · 수락률 0.0% · 회당 0.00토큰 · 예상 0.00배");
}

TEST(DraftTools, ArgumentErrors) {
    const ToolList tools = draftTools();
    const std::string range = "max_tokens는 1~4096입니다.";
    for (const JSONValue& bad : {JSONValue(0), JSONValue(4097), JSONValue(2.5), JSONValue(-3)})
        EXPECT_EQ(test::callError(*tools[0], args({{"max_tokens", bad}})).message(), range);
    EXPECT_EQ(test::callError(*tools[0], args({{"max_tokens", "8"}})).message(),
              "max_tokens는 숫자여야 합니다.");
    EXPECT_EQ(test::callError(*tools[0], args({{"max_tokens", 4096}})).message(), "context가 필요합니다.");
    EXPECT_EQ(tools[0]->call(args({{"context", "a b"}, {"max_tokens", 1}})).content.substr(0, 7), "출처 ");
    EXPECT_EQ(test::callError(*tools[1], args({})).message(), "target이 필요합니다.");
    EXPECT_EQ(test::callError(*tools[1], args({{"target", "x"}})).message(), "context가 필요합니다.");
    EXPECT_EQ(test::callError(*tools[1], args({{"target", "x"}, {"context", 3}})).message(),
              "context는 문자열이어야 합니다.");
}

}  // namespace
}  // namespace yelto
