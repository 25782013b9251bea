#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "code/code_map.h"
#include "code/code_map_fixtures.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

using Terms = std::set<std::string, std::less<>>;

class CodeSearch : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir repo;
    std::shared_ptr<test::RecordingEmbedder> embedder = std::make_shared<test::RecordingEmbedder>();
    CodeMap map{embedder, data.path()};
};

TEST_F(CodeSearch, EmptyRootNeverCallsTheEmbedder) {
    repo.write("README", "nothing indexable\n");
    EXPECT_TRUE(map.find("anything", repo.path(), 8).empty());
    EXPECT_TRUE(embedder->batches().empty());
}

TEST_F(CodeSearch, OneLeadPerFileBeforeAnyFollower) {
    // The best file has two strong chunks; with limit 3 the answer is still three files.
    std::string best;
    for (int i = 0; i < 80; ++i) best += "parseConfig(config); // parse config again\n";
    repo.write("src/best.ts", best);
    for (int i = 0; i < 9; ++i)
        repo.write("src/f" + std::to_string(i) + ".ts",
                   "const x = 1;\n// parse config " + std::to_string(i) + "\n");
    const std::vector<CodeHit> hits = map.find("parse config", repo.path(), 3);
    ASSERT_EQ(hits.size(), 3u);
    std::set<std::string> paths;
    for (const CodeHit& h : hits) paths.insert(h.path);
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(hits[0].path, "src/best.ts");
    for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
}

TEST_F(CodeSearch, OneFileGivesNonOverlappingChunksBestFirst) {
    std::string text;
    for (int i = 1; i <= 200; ++i)
        text += i % 50 == 0 ? "retry payment now\n" : "// filler line " + std::to_string(i) + "\n";
    repo.write("pay.ts", text);
    const std::vector<CodeHit> hits = map.find("retry payment", repo.path(), 8);
    ASSERT_FALSE(hits.empty());
    EXPECT_LT(hits.size(), 8u);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].path, "pay.ts");
        EXPECT_EQ(std::round(hits[i].score * 1000), hits[i].score * 1000);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_TRUE(hits[i].endLine < hits[j].startLine || hits[j].endLine < hits[i].startLine)
                << i << " " << j;
    }
    EXPECT_EQ(hits[0].preview, "retry payment now");
}

// The score of one file's only chunk for a query, in a root of its own.
double scoreOf(const std::string& path, const std::string& text, const std::string& query,
               std::shared_ptr<const Embedder> embedder = std::make_shared<test::RecordingEmbedder>()) {
    test::TempDir data, repo;
    repo.write(path, text);
    CodeMap map(std::move(embedder), data.path());
    const std::vector<CodeHit> hits = map.find(query, repo.path(), 1);
    return hits.empty() ? -1 : hits[0].score;
}

TEST(CodeSearchFactors, TestAndDocumentPenaltiesAndTheirWaivingWords) {
    const std::string body = "function render() {}\n";
    // test paths of every form, halved unless the query asks for tests
    for (const std::string path : {"tests/a.ts", "test/a.ts", "src/tests/a.ts", "src/__tests__/a.ts",
                                   "a.test.ts", "a.spec.ts", "test_a.py", "Sources/ATests.swift"}) {
        EXPECT_TRUE(CodeMap::isTestPath(path)) << path;
    }
    for (const std::string path : {"src/a.ts", "latest/a.ts", "contest.ts", "attest_a.py"})
        EXPECT_FALSE(CodeMap::isTestPath(path)) << path;

    const double plain = scoreOf("src/zz/a.ts", body, "render widget");
    const double test = scoreOf("tests/zz/a.ts", body, "render widget");
    EXPECT_NEAR(test, plain * 0.5, 0.002);
    // Asked for tests, the test file keeps its whole score (the paths differ, so not exactly).
    EXPECT_GT(scoreOf("tests/zz/a.ts", body, "render widget test"),
              0.9 * scoreOf("src/zz/a.ts", body, "render widget test"));
    for (const std::string waiver : {"spec", "시험", "테스트"})
        EXPECT_GT(scoreOf("tests/zz/a.ts", body, "render " + waiver), test) << waiver;

    const double code = scoreOf("zz/a.txt.ts", "render widget notes\n", "render widget");
    const double doc = scoreOf("zz/a.txt", "render widget notes\n", "render widget");
    EXPECT_GT(doc, 0);
    EXPECT_LT(doc, code);
    for (const std::string waiver : {"readme", "문서", "doc", "설명서", "가이드"})
        EXPECT_GT(scoreOf("zz/a.txt", "render widget notes\n", "render widget " + waiver), doc) << waiver;
}

TEST(CodeSearchFactors, HashEmbedderWeightInAnyCase) {
    // No shared term and no bonus: the score is the weighted similarity alone.
    const std::string text = "xyzwv\n";
    HashEmbedder hash;
    const float sim = VectorMath::dot(hash.vector("xyzw"), hash.vector("a.ts \nxyzwv"));
    ASSERT_GT(sim, 0.05f);
    for (const auto& [id, weight] : std::vector<std::pair<std::string, double>>{
             {"hash-ngram-256", 0.35}, {"HASH", 0.35}, {"my-HaSh-model", 0.35}, {"neural-ko", 0.55}}) {
        EXPECT_DOUBLE_EQ(scoreOf("a.ts", text, "xyzw", std::make_shared<test::RecordingEmbedder>(id)),
                         std::round(weight * sim * 1000) / 1000)
            << id;
    }
}

TEST(CodeSearchFactors, EveryChunkScoredWithItsOwnVector) {
    // Seven chunks (similarities are taken four at a time, then the rest), no shared term and no
    // bonus: each score is the weighted similarity of its own file's text.
    test::TempDir data, repo;
    const std::vector<std::string> texts = {"xyzwa",           "xyzwa xyzwb",     "xyzwa xyzwb xyzwc",
                                            "xyzwa mmmm",      "xyzwa mmmm nnnn", "xyzwa mmmm nnnn pppp",
                                            "xyzwa xyzwb mmmm"};
    for (std::size_t i = 0; i < texts.size(); ++i)
        repo.write("a" + std::to_string(i) + ".ts", texts[i] + "\n");
    CodeMap map(std::make_shared<test::RecordingEmbedder>(), data.path());
    const std::vector<CodeHit> hits = map.find("xyzw", repo.path(), 7);
    ASSERT_EQ(hits.size(), texts.size());
    HashEmbedder hash;
    std::set<double> distinct;
    for (const CodeHit& h : hits) {
        distinct.insert(h.score);
        const std::string text = texts[static_cast<std::size_t>(h.path[1] - '0')];
        const float sim = VectorMath::dot(hash.vector("xyzw"), hash.vector(h.path + " \n" + text));
        EXPECT_DOUBLE_EQ(h.score, std::round(0.35 * sim * 1000) / 1000) << h.path;
    }
    EXPECT_EQ(distinct.size(), texts.size());  // a vector taken for another's shows
}

TEST(CodeSearchFactors, BonusesComeBeforeTheFactors) {
    // symbol parseConfig matches the compact query parseconfig; file name config is a query term
    const std::string text = "export function parseConfig() {}\n";
    const double withSymbol = scoreOf("src/other.ts", text, "parse_config");
    const double without = scoreOf("src/other.ts", "export function parseSettings() {}\n", "parse_config");
    EXPECT_GT(withSymbol - without, 0.2);
    const double fileName = scoreOf("src/config.ts", "export const x = 1;\n", "load config");
    const double otherName = scoreOf("src/abcdef.ts", "export const x = 1;\n", "load config");
    EXPECT_GT(fileName - otherName, 0.15);  // file-name and path bonuses
    const double testFile = scoreOf("tests/config.ts", "export const x = 1;\n", "load config");
    // (base + bonuses) × 0.5, not base × 0.5 + bonuses
    EXPECT_NEAR(testFile, fileName * 0.5, 0.03);
}

TEST(CodeSearchLines, BestLineAndPreview) {
    test::TempDir repo;
    const std::string long160(160, 'x'), long161 = std::string(160, 'x') + "y";
    repo.write("a.ts", "one\n  \tretry here\t \nretry again retry\nlast\n" + long160 + "\n" + long161 + "\n");
    CodeChunk chunk;
    chunk.path = "a.ts";
    chunk.startLine = 1;
    chunk.endLine = 40;  // beyond the file's end
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{"retry"}, {}),
              std::make_pair(std::int64_t{2}, std::string("retry here")));
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{"zzz"}, {}).first, 1);
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{"zzz"}, {{"last", "func", 4}}).first, 4);
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{"retry", "again"}, {}).first, 3);
    chunk.startLine = 5;
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{}, {}).second, long160);
    chunk.startLine = 6;
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{}, {}).second, std::string(159, 'x') + "…");
    chunk.startLine = 99;
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{}, {}),
              std::make_pair(std::int64_t{99}, std::string()));
    chunk.path = "gone.ts";
    EXPECT_EQ(CodeMap::bestLine(repo.path(), chunk, Terms{}, {}),
              std::make_pair(std::int64_t{99}, std::string()));
}

TEST(CodeSearchLines, PreviewsDropLineEndsAndHideSecrets) {
    const std::string preview = CodeMap::preview("  const password = \"hunter2-Secret9\";  ");
    EXPECT_EQ(preview.find("hunter2"), std::string::npos) << preview;
    EXPECT_NE(preview.find("[비밀값]"), std::string::npos) << preview;
    EXPECT_EQ(CodeMap::preview("\t plain line \t"), "plain line");
    EXPECT_EQ(CodeMap::preview("  func Start() {  \r"), "func Start() {");
    EXPECT_EQ(CodeMap::preview("\xEF\xBB\xBF"
                               "package main\r"),
              "package main");
    EXPECT_EQ(CodeMap::preview(std::string(159, 'a') + "가나"), std::string(159, 'a') + "…");
}

TEST_F(CodeSearch, KoreanQueryFindsTheEnglishCode) {
    repo.write("src/pay/retry.ts",
               "export class RetryPolicy {}\n\nexport function retry(payment) {\n  return payment;\n}\n");
    repo.write("src/util/strings.ts", "export function pad(s) {\n  return s;\n}\n");
    const std::vector<CodeHit> hits = map.find("결제 재시도 로직", repo.path(), 4);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].path, "src/pay/retry.ts");
    EXPECT_EQ(hits[0].symbols, (std::vector<std::string>{"RetryPolicy", "retry"}));
}

// Korean words of the question meet the Korean words of the code's comments without their
// particles and endings: the stem of a term is what the postings compare.
TEST(CodeSearchTerms, KoreanTermsMeetWithoutParticles) {
    EXPECT_EQ(CodeMap::stem("주문서를"), "주문서");
    EXPECT_EQ(CodeMap::stemParts("주문서에서").first, "주문서");
    EXPECT_EQ(CodeMap::stem("검증하는"), "검증");
    EXPECT_EQ(CodeMap::stem("retries"), "retry");
}

TEST_F(CodeSearch, TermsAndNamesMatchAsStemmedAndLowerCased) {
    // query, the file it must lead with and, for a name, the file holding the same word that the
    // symbol bonus puts it above: an inflected term, an ASCII and a non-ASCII name in another
    // case, a Korean term
    struct Case {
        std::string query, lead, decoy;
    };
    const std::vector<Case> cases = {
        {"retry", "pay/policy.ts", ""},      // "retries" stems to "retry"
        {"handled", "jobs/handler.ts", ""},  // "handled" and "handles" both stem to "handl"
        {"PARSECONFIG", "cfg/load.ts", "cfg/notes.ts"},
        {"ZAHLUNGSÜBERWEISUNG", "bank/transfer.ts", "bank/notes.ts"},
        {"결제를", "pay/결제.md", ""},
    };
    repo.write("pay/policy.ts", "// what retries do\nexport const limit = 3;\n");
    repo.write("jobs/handler.ts", "// which job handles it\nexport const queue = 1;\n");
    repo.write("cfg/load.ts", "export function ParseConfig() {}\n");
    repo.write("bank/transfer.ts", "export function Zahlungsüberweisung() {}\n");
    // the same words, not as names: only the symbol bonus puts the files above these
    repo.write("cfg/notes.ts", "// ParseConfig\n");
    repo.write("bank/notes.ts", "// Zahlungsüberweisung\n");
    repo.write("pay/결제.md", "# 결제를 다시\n");
    for (int i = 0; i < 6; ++i)
        repo.write("misc/f" + std::to_string(i) + ".ts", "export const v" + std::to_string(i) + " = 0;\n");

    // Each answer is the same from a map that met the other queries first, in either order.
    std::vector<std::vector<CodeHit>> forward, backward;
    CodeMap other(embedder, data.path());
    for (const Case& c : cases) {
        forward.push_back(map.find(c.query, repo.path(), 3));
        ASSERT_FALSE(forward.back().empty()) << c.query;
        EXPECT_EQ(forward.back()[0].path, c.lead) << c.query;
        if (c.decoy.empty()) continue;
        const auto decoy = std::find_if(forward.back().begin(), forward.back().end(),
                                        [&](const CodeHit& h) { return h.path == c.decoy; });
        ASSERT_NE(decoy, forward.back().end()) << c.query;
        EXPECT_GT(forward.back()[0].score - decoy->score, 0.2) << c.query;
    }
    for (auto it = cases.rbegin(); it != cases.rend(); ++it)
        backward.insert(backward.begin(), other.find(it->query, repo.path(), 3));
    EXPECT_EQ(forward, backward);
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(CodeMap(embedder, data.path()).find(cases[k].query, repo.path(), 3), forward[k])
            << cases[k].query;
}

TEST_F(CodeSearch, SymbolSearchOrderAndOutline) {
    repo.write("a.ts", "export function mapper() {}\n");
    repo.write("b.ts", "export class CodeMap {}\n");
    repo.write("c.ts", "export function other() {}\nexport function map() {}\nexport function MAPS() {}\n");
    repo.write("app/appconfig.ts", "export const a = () => 1;\n");
    repo.write("config.ts", "export const b = () => 1;\n");
    std::vector<std::string> got;
    for (const SymbolMatch& m : map.symbols(repo.path(), "Map", 30))
        got.push_back(m.path + ":" + m.symbol.name);
    EXPECT_EQ(got, (std::vector<std::string>{"c.ts:map", "a.ts:mapper", "b.ts:CodeMap", "c.ts:MAPS"}));
    EXPECT_EQ(map.symbols(repo.path(), "map", 2).size(), 2u);
    EXPECT_TRUE(map.symbols(repo.path(), "map", 0).empty());

    EXPECT_EQ(map.outline(repo.path(), "config.ts")->path, "config.ts");
    EXPECT_EQ(map.outline(repo.path(), "pconfig.ts")->path, "app/appconfig.ts");
    EXPECT_FALSE(map.outline(repo.path(), "nothing.ts"));
    // The root written out, or "./", still names the file; an empty path names none.
    const std::string whole = CodeMap::standardizedPath(repo.path()) + "/app/appconfig.ts";
    EXPECT_EQ(map.outline(repo.path(), whole)->path, "app/appconfig.ts");
    EXPECT_EQ(map.outline(repo.path(), "./config.ts")->path, "config.ts");
    EXPECT_FALSE(map.outline(repo.path(), ""));
}

}  // namespace
}  // namespace yelto
