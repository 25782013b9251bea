#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "context/token_diet.h"
#include "core/error.h"

namespace yelto {
namespace {

// Answers fixed vectors: the query's first, then one per tool in order.
class ChosenVectors final : public Embedder {
public:
    explicit ChosenVectors(std::vector<std::vector<float>> vectors) : vectors_(std::move(vectors)) {}
    std::string id() const override { return "chosen"; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override {
        texts_ = texts;
        return vectors_;
    }
    mutable std::vector<std::string> texts_;

private:
    std::vector<std::vector<float>> vectors_;
};

JSONValue parsed(std::string_view text) { return parseJSON(text).value(); }

std::string usageMessage(auto&& call) {
    try {
        call();
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        return error.what();
    }
    ADD_FAILURE() << "no error";
    return "";
}

TEST(ToolSpec, ReadsTheThreeShapesAndKeepsTheOriginal) {
    const struct {
        const char* json;
        const char* name;
        const char* description;
        const char* schema;  // null: none
    } cases[] = {
        {R"({"name":"a","description":"d","inputSchema":{"type":"object"}})", "a", "d",
         R"({"type":"object"})"},
        {R"({"name":"a","description":"","input_schema":[1]})", "a", "", "[1]"},
        {R"({"type":"function","function":{"name":"f","description":"d","parameters":{"p":1}}})", "f", "d",
         R"({"p":1})"},
        {R"({"name":"f","description":"d","parameters":null})", "f", "d", "null"},
        // input_schema wins over the other two spellings.
        {R"({"name":"a","description":"d","parameters":1,"inputSchema":2,"input_schema":3})", "a", "d", "3"},
        // "type" function without "function": read from the top level.
        {R"({"type":"function","name":"t","description":"d"})", "t", "d", nullptr},
    };
    for (const auto& c : cases) {
        const ToolSpec spec = ToolSpec::fromJSON(parsed(c.json));
        EXPECT_EQ(spec.name, c.name) << c.json;
        EXPECT_EQ(spec.description, c.description) << c.json;
        EXPECT_EQ(spec.hasInputSchema, c.schema != nullptr) << c.json;
        if (c.schema) {
            EXPECT_EQ(spec.inputSchema, parsed(c.schema)) << c.json;
        }
        EXPECT_EQ(spec.original, parsed(c.json)) << c.json;
    }
    const ToolSpec made = ToolSpec::make("n", "d", parsed(R"({"type":"object"})"));
    EXPECT_EQ(made.original, parsed(R"({"name":"n","description":"d","inputSchema":{"type":"object"}})"));
    EXPECT_EQ(ToolSpec::make("n", "d").original, parsed(R"({"name":"n","description":"d"})"));
}

TEST(ToolSpec, RefusesDefinitionsWithoutNameAndDescription) {
    for (const char* json : {R"({"description":"d"})", R"({"name":"","description":"d"})", R"({"name":"a"})",
                             R"({"name":"a","description":5})", R"({"name":3,"description":"d"})", "[]",
                             "\"x\"", R"({"type":"function","function":"x","name":"a","description":"d"})"})
        EXPECT_EQ(usageMessage([&] { ToolSpec::fromJSON(parsed(json)); }),
                  "각 도구에 name과 description 문자열이 필요합니다.")
            << json;
}

TEST(ToolSelector, StemAndNameWords) {
    const std::pair<const char*, const char*> stems[] = {
        {"running", "runn"}, {"queries", "quer"},      {"files", "fil"},   {"using", "using"},
        {"tool", "tool"},    {"query", "query"},       {"tries", "tri"},   {"boxes", "box"},
        {"named", "nam"},    {"파일들을", "파일들"},   {"cafés", "cafés"}, {"house", "hous"},
        {"abcs", "abcs"},
    };
    for (const auto& [word, stem] : stems) EXPECT_EQ(ToolSelector::stem(word), stem) << word;

    const std::pair<const char*, std::vector<std::string>> names[] = {
        {"readXMLFile_v2.copy", {"read", "xml", "file", "v2", "copy"}},
        {"convert_to_json", {"convert", "to", "json"}},
        {"HTTPServer", {"http", "server"}},
        {"getURL", {"get", "url"}},
        {"v2Beta--x", {"v2", "beta", "x"}},
        {"__", {}},
    };
    for (const auto& [name, words] : names) EXPECT_EQ(ToolSelector::nameWords(name), words) << name;
}

std::vector<ToolSpec> specs(std::vector<std::pair<std::string, std::string>> tools) {
    std::vector<ToolSpec> out;
    for (auto& [name, description] : tools) out.push_back(ToolSpec::make(name, description));
    return out;
}

TEST(ToolSelector, ScoresMixEmbeddingAndRareWordOverlap) {
    // Task words: "convert", "json". Tool a has both in its name (weight 2), b has "json" in its
    // description (weight 1), c shares nothing. N = 3; df(convert) = 1, df(json) = 2.
    const auto tools = specs({{"convert_json", "x"}, {"b", "reads json"}, {"c", "plays music"}});
    const ChosenVectors embedder({{1, 0}, {0.5f, 0}, {0, 1}, {1, 0}});
    const ToolSelection result = ToolSelector::select("convert json", tools, embedder, 8, {});
    const double lexA = 2 * std::log(3.0 / 1 + 1) + 2 * std::log(3.0 / 2 + 1);
    const double lexB = 1 * std::log(3.0 / 2 + 1);
    EXPECT_DOUBLE_EQ(result.scores.at("convert_json"), 0.4 * 0.5 + 0.6);
    EXPECT_DOUBLE_EQ(result.scores.at("b"), 0.6 * lexB / lexA);
    EXPECT_DOUBLE_EQ(result.scores.at("c"), 0.4);
    // b is below 30 % of the best.
    EXPECT_EQ(result.selected, (std::vector<std::string>{"convert_json", "c"}));
    EXPECT_EQ(result.dropped, std::vector<std::string>{"b"});
    EXPECT_EQ(embedder.texts_,
              (std::vector<std::string>{"convert json", "convert_json x", "b reads json", "c plays music"}));
}

TEST(ToolSelector, ChoiceCutsLimitsAndKeepsAlwaysTools) {
    // Embedding only (no shared word): scores are 0.4 × the first coordinate.
    const auto tools = specs({{"t1", "q"}, {"t2", "q"}, {"t3", "q"}, {"t4", "q"}, {"t5", "q"}});
    const ChosenVectors embedder({{1}, {0.2f}, {1}, {0.5f}, {0.9f}, {0.1f}});
    const struct {
        const char* name;
        std::int64_t limit;
        std::vector<std::string> always;
        std::vector<std::string> selected;
    } cases[] = {
        // Scores 0.08, 0.4, 0.2, 0.36, 0.04: t1 and t5 fall below 30 % of the best.
        {"cut at 30 %", 8, {}, {"t2", "t4", "t3"}},
        {"limit", 2, {}, {"t2", "t4"}},
        {"zero limit keeps only always tools", 0, {"t5", "missing"}, {"t5"}},
        {"always beyond the limit, by score", 1, {"t5", "t1", "t3"}, {"t3", "t1", "t5"}},
        {"always counts against the limit", 3, {"t5"}, {"t5", "t2", "t4"}},
        {"negative limit", -4, {}, {}},
    };
    for (const auto& c : cases) {
        const ToolSelection result = ToolSelector::select("zzz", tools, embedder, c.limit, c.always);
        EXPECT_EQ(result.selected, c.selected) << c.name;
        EXPECT_EQ(result.selected.size() + result.dropped.size(), tools.size()) << c.name;
    }
}

TEST(ToolSelector, EqualScoresKeepTheGivenOrder) {
    const auto tools = specs({{"b", "q"}, {"a", "q"}, {"c", "q"}});
    const ChosenVectors embedder({{1}, {1}, {1}, {1}});
    EXPECT_EQ(ToolSelector::select("zzz", tools, embedder, 8, {}).selected,
              (std::vector<std::string>{"b", "a", "c"}));
}

TEST(ToolSelector, StopWordsCountInNamesOnly) {
    // "to" from the name weighs 2; the description's "to" is a stop word. Only the first tool
    // has the term, so df = 1 and N = 2.
    const auto tools = specs({{"convert_to_json", "x"}, {"other", "to be"}});
    const ChosenVectors embedder({{}, {}, {}});
    const ToolSelection result = ToolSelector::select("to", tools, embedder, 8, {});
    EXPECT_DOUBLE_EQ(result.scores.at("convert_to_json"), 0.6);
    EXPECT_DOUBLE_EQ(result.scores.at("other"), 0.0);
    // Stems differ: "queries" → quer, "query" stays.
    const auto query = specs({{"x", "query"}});
    EXPECT_DOUBLE_EQ(ToolSelector::select("queries", query, ChosenVectors({{}, {}}), 8, {}).scores.at("x"),
                     0.0);
}

TEST(ToolSelector, KoreanTaskTermsAddStemmedEnglishWords) {
    // "이미지변환" (and "이미지", "변환") expand to English words; the tool's "converting" and
    // "images" meet the stems of "convert" and "image".
    const auto tools = specs({{"pic", "converting images"}, {"other", "plays music"}});
    const ChosenVectors embedder({{}, {}, {}});
    const ToolSelection result = ToolSelector::select("이미지변환 해줘", tools, embedder, 8, {});
    EXPECT_EQ(embedder.texts_.front(), "이미지변환 해줘 convert image image picture convert transform");
    EXPECT_DOUBLE_EQ(result.scores.at("pic"), 0.6);
    EXPECT_EQ(result.selected, std::vector<std::string>{"pic"});
}

TEST(ToolSelector, KoreanWordsMeetWithoutTheirParticlesAndEndings) {
    // "스미싱인지" and "문자가" meet "스미싱" and "문자를" of the scam tool's description.
    const auto tools = specs({{"scam_check", "문자를 보고 스미싱·보이스피싱 신호를 찾는다"}, {"other", "plays music"}});
    const ChosenVectors embedder({{}, {}, {}});
    const ToolSelection result = ToolSelector::select("스마트폰 문자가 스미싱인지 봐줘", tools, embedder, 8, {});
    EXPECT_EQ(result.selected, std::vector<std::string>{"scam_check"});
    EXPECT_GT(result.scores.at("scam_check"), 0.5);
}

TEST(ToolSelector, Errors) {
    const auto tools = specs({{"a", "x"}, {"a", "y"}});
    EXPECT_EQ(usageMessage([&] {
                  ToolSelector::select("t", tools, ChosenVectors({{}, {}, {}}), 8, {});
              }),
              "중복 도구 이름: a");
    EXPECT_EQ(usageMessage([&] {
                  ToolSelector::select("t", tools, ChosenVectors({{}, {}}), 8, {});
              }),
              "임베딩 결과 개수가 맞지 않습니다.");
}

TEST(ToolSelector, TokensCountCompactSortedJSONOfTheOriginals) {
    const ToolSelection empty =
        ToolSelector::select("t", {}, ChosenVectors(std::vector<std::vector<float>>(1)), 8, {});
    EXPECT_TRUE(empty.selected.empty() && empty.dropped.empty() && empty.scores.empty() &&
                empty.tools.empty());
    EXPECT_EQ(empty.tokensBefore, 1);
    EXPECT_EQ(empty.tokensAfter, 1);

    const JSONValue wrapped = parsed(R"({"type":"function","function":{"name":"f","description":"a/b"}})");
    const std::vector<ToolSpec> tools = {ToolSpec::fromJSON(wrapped), ToolSpec::make("g", "zzzz")};
    const ToolSelection result = ToolSelector::select("f", tools, ChosenVectors({{1}, {1}, {0}}), 1, {});
    ASSERT_EQ(result.tools, std::vector<JSONValue>{wrapped});
    EXPECT_EQ(ToolSelector::compactJSON(JSONValue(JSONValue::Array{wrapped})),
              R"([{"function":{"description":"a/b","name":"f"},"type":"function"}])");
    // 65 ASCII characters: ceil(65 / 4).
    EXPECT_EQ(result.tokensAfter, 17);
    EXPECT_GT(result.tokensBefore, result.tokensAfter);
}

}  // namespace
}  // namespace yelto
