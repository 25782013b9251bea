#include "eval/bulk_labeler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "eval/bulk_label_tool.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/korean_words.h"

namespace yelto {
namespace {

namespace F = BulkFeatureExtractor;
using Features = std::map<std::string, double>;

TEST(BulkFeatures, TokensStemsAndFeatures) {
    EXPECT_EQ(F::tokenize("Don't stop world-2024"), (std::vector<std::string>{"don", "t", "stop", "world", "2024"}));
    EXPECT_TRUE(F::tokenize("").empty());
    const std::vector<std::pair<std::string, std::optional<std::string>>> stems = {
        {"running", "run"},  {"planned", "plan"}, {"stopped", "stop"}, {"studies", "study"}, {"carried", "carry"},
        {"boxes", "box"},    {"labels", "label"}, {"added", "add"},    {"tables", "tabl"},   {"hopping", "hop"},
        {"runs", std::nullopt}, {"café", std::nullopt}, {"bring", std::nullopt}};
    for (const auto& [word, stem] : stems) EXPECT_EQ(F::lightEnglishStem(word), stem) << word;
    EXPECT_EQ(F::extractFeatures("play played"), (Features{{"w:play", 1.5}, {"w:played", 1}, {"wb:play_played", 1}}));
    EXPECT_EQ(F::extractFeatures("the cat sat"), (Features{{"w:cat", 1}, {"w:sat", 1}, {"wb:cat_sat", 1}}));
    EXPECT_EQ(F::extractFeatures("배송이"), (Features{{"w:배송이", 1}, {"c2:배송", 1}, {"c2:송이", 1}, {"c3:배송이", 1}}));
    EXPECT_EQ(F::extractFeatures("및"), (Features{{"w:및", 1}}));
    EXPECT_EQ(F::extractFeatures("2024 a1 x"), (Features{{"w:2024", 1}, {"w:a1", 1}}));
    EXPECT_TRUE(KoreanWords::holdsHangul("ai상담"));
    EXPECT_EQ(KoreanWords::stripParticle("배송에서는"), "배송");
    EXPECT_EQ(KoreanWords::stripParticle("환불은"), "환불");
    EXPECT_EQ(KoreanWords::stripParticle("이메일로"), "이메일");
    EXPECT_EQ(KoreanWords::stripParticle("가방"), "가방");
}

TEST(BulkFeatures, KeywordRulesAndScores) {
    const F::RuleLists rules = F::buildKeywordRules({{"환불 요청", std::nullopt, {}}, {"배송 요청", std::nullopt, {}}});
    EXPECT_EQ(rules, (F::RuleLists{{{"요청", true, 0.5}, {"환불", true, 1.0}}, {{"배송", true, 1.0}, {"요청", true, 0.5}}}));
    const std::vector<double> scores = F::keywordScores("무료배송이 늦어요", rules);
    EXPECT_EQ(scores[0], 0);
    EXPECT_NEAR(scores[1], 0.5034, 1e-4);
    EXPECT_EQ(F::keywordScores("", rules), (std::vector<double>{0, 0}));
    EXPECT_TRUE(F::keywordScores("x", {}).empty());
}

TEST(BulkMath, SparseAndDense) {
    EXPECT_TRUE(SparseMath::normalize({{3, 0.0}}).empty());
    EXPECT_EQ(SparseMath::dot({}, {{1, 1.0}}), 0);
    const std::vector<float> zeros{0, 0};
    const std::vector<float> other{1, 0, 0};
    EXPECT_EQ(DenseMath::centroid({{&zeros, 1.0}, {&other, 1.0}}), (std::vector<float>{0, 0}));
    EXPECT_TRUE(BulkLabeler::softmax({}, 10).empty());
}

std::vector<BulkLabelSpec> refundAndDelivery() {
    return {{"환불", std::nullopt, {"환불해 주세요", "돈 돌려주세요"}}, {"배송", std::nullopt, {"배송이 늦어요", "언제 도착하나요"}}};
}

TEST(BulkLabelerPipeline, Cases) {
    const BulkLabelReport none = BulkLabeler::label(refundAndDelivery(), {}, BulkLabelOptions(false), nullptr);
    EXPECT_EQ(none.labelCounts, (std::map<std::string, std::int64_t>{{"배송", 0}, {"환불", 0}}));
    EXPECT_EQ(none.csv, "id,labels,confidence,margin,text");
    EXPECT_EQ(none.looAccuracy, 0);

    const BulkLabelReport one =
        BulkLabeler::label({{"a", std::nullopt, {"x y", "y z"}}}, {{"1", "q"}, {"2", "x"}}, BulkLabelOptions(false), nullptr);
    for (const auto& item : one.items) {
        EXPECT_EQ(item.labels, std::vector<std::string>{"a"});
        EXPECT_EQ(item.confidence, 1);
        EXPECT_EQ(item.margin, 1);
    }
    EXPECT_EQ(one.looAccuracy, 1);

    // Ties in an empty text: uniform probabilities, the first label wins.
    const BulkLabelReport tie = BulkLabeler::label(refundAndDelivery(), {{"1", ""}}, BulkLabelOptions(false), nullptr);
    EXPECT_EQ(tie.items[0].labels, std::vector<std::string>{"환불"});
    EXPECT_EQ(tie.items[0].scores, (std::map<std::string, double>{{"배송", 0.5}, {"환불", 0.5}}));

    std::vector<BulkLabelItem> many;
    for (int i = 0; i < 25; ++i) many.push_back({std::to_string(i + 1), i % 2 ? "배송 언제" : "환불 요청"});
    EXPECT_EQ(BulkLabeler::label(refundAndDelivery(), many, BulkLabelOptions(false), nullptr).uncertain.size(), 20u);

    const BulkLabelReport described = BulkLabeler::label(
        {{"환불", std::nullopt, {"환불해 주세요", "돈 돌려주세요"}}, {"배송", std::string("배송 지연 문의"), {}}},
        {{"1", "배송 지연"}}, BulkLabelOptions(false), nullptr);
    EXPECT_EQ(described.items[0].labels, std::vector<std::string>{"배송"});

    const auto message = [](std::vector<BulkLabelSpec> labels, double threshold = 0.35) {
        return test::errorOf([&] { BulkLabeler::label(labels, {}, BulkLabelOptions(false, threshold), nullptr); }).message();
    };
    EXPECT_EQ(message({}), "라벨이 하나 이상 필요합니다.");
    EXPECT_EQ(message({{" ", std::nullopt, {"a"}}}), "라벨 이름은 비어 있을 수 없습니다.");
    EXPECT_EQ(message({{"a", std::nullopt, {"a"}}, {" a ", std::nullopt, {"b"}}}), "중복된 라벨 이름이 있습니다:  a ");
    EXPECT_EQ(message({{"a", std::string(" "), {" "}}}), "라벨 'a'에 예시 또는 설명이 필요합니다.");
    EXPECT_EQ(message({{"a", std::nullopt, {"a"}}}, 1.5), "threshold는 0과 1 사이여야 합니다.");
    EXPECT_NO_THROW(BulkLabeler::label({{"a", std::nullopt, {"a"}}}, {}, BulkLabelOptions(false, 1.0), nullptr));
}

// Short messages, about 87 % everyday chat and 13 % spam, from a fixed seed: the same number of
// examples for each label, as a user gives them, though the items are skewed.
struct SkewedSet {
    std::vector<BulkLabelSpec> labels;
    std::vector<BulkLabelItem> items;
    std::vector<std::string> truth;
};

SkewedSet hamAndSpam(std::uint64_t seed, int examplesPerLabel, int itemCount) {
    static const std::vector<std::string> ham = {
        "ok", "see", "you", "later", "home", "tonight", "lunch", "call", "me", "when", "get", "sorry", "love",
        "going", "now", "tomorrow", "work", "dinner", "miss", "meet", "haha", "good", "night", "morning", "class",
        "bus", "wait", "done", "text", "pick", "mum", "sure", "fine", "thanks", "sleep", "coming", "movie"};
    static const std::vector<std::string> spam = {
        "free", "win", "won", "prize", "claim", "call", "txt", "cash", "urgent", "reply", "mobile", "award",
        "guaranteed", "now", "stop", "offer", "ringtone", "voucher", "selected", "customer", "draw", "entry",
        "150p", "nokia", "chat", "weekly", "code", "contact", "bonus", "holiday"};
    static const std::vector<std::string> shared = {"call", "now", "text", "u", "ur", "you", "your", "to", "get", "the"};
    std::uint64_t state = seed;
    const auto next = [&](std::uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    const auto message = [&](bool isSpam) {
        const auto& own = isSpam ? spam : ham;
        const auto& other = isSpam ? ham : spam;
        std::string out;
        const std::size_t words = 4 + next(11);
        for (std::size_t w = 0; w < words; ++w) {
            const std::size_t r = next(100);
            const auto& pick = r < 60 ? own : r < 92 ? shared : other;
            out += (out.empty() ? "" : " ") + pick[next(pick.size())];
        }
        return out;
    };
    SkewedSet set;
    set.labels = {{"ham", std::nullopt, {}}, {"spam", std::nullopt, {}}};
    for (int i = 0; i < examplesPerLabel; ++i) {
        set.labels[0].examples.push_back(message(false));
        set.labels[1].examples.push_back(message(true));
    }
    for (int i = 0; i < itemCount; ++i) {
        const bool isSpam = next(100) < 13;
        set.items.push_back({std::to_string(i + 1), message(isSpam)});
        set.truth.push_back(isSpam ? "spam" : "ham");
    }
    return set;
}

// The plain baseline: cosine to each label's mean word-count vector, the counts optionally
// weighed by the smoothed inverse document frequency over examples and items (TF-IDF).
std::vector<std::string> nearestCentroid(const SkewedSet& set, bool weighByIdf = false) {
    using Counts = std::map<std::string, double>;
    Counts idf;
    if (weighByIdf) {
        std::map<std::string, double> documents;
        double total = 0;
        const auto add = [&](const std::string& text) {
            std::vector<std::string> words = F::tokenize(text);
            std::sort(words.begin(), words.end());
            words.erase(std::unique(words.begin(), words.end()), words.end());
            for (const std::string& w : words) documents[w] += 1;
            total += 1;
        };
        for (const BulkLabelSpec& label : set.labels)
            for (const std::string& e : label.examples) add(e);
        for (const BulkLabelItem& item : set.items) add(item.text);
        for (const auto& [w, n] : documents) idf[w] = std::log((1 + total) / (1 + n)) + 1;
    }
    const auto counts = [&](const std::string& text) {
        Counts c;
        for (const std::string& w : F::tokenize(text)) c[w] += weighByIdf ? idf.at(w) : 1;
        double norm = 0;
        for (const auto& [w, v] : c) norm += v * v;
        for (auto& [w, v] : c) v /= std::sqrt(norm);
        return c;
    };
    std::vector<Counts> centroids;
    for (const BulkLabelSpec& label : set.labels) {
        Counts sum;
        for (const std::string& e : label.examples)
            for (const auto& [w, v] : counts(e)) sum[w] += v;
        centroids.push_back(std::move(sum));
    }
    std::vector<std::string> out;
    for (const BulkLabelItem& item : set.items) {
        const Counts c = counts(item.text);
        std::size_t best = 0;
        double bestScore = -1;
        for (std::size_t j = 0; j < centroids.size(); ++j) {
            double dot = 0, norm = 0;
            for (const auto& [w, v] : centroids[j]) norm += v * v;
            for (const auto& [w, v] : c)
                if (const auto it = centroids[j].find(w); it != centroids[j].end()) dot += v * it->second;
            if (const double score = dot / std::sqrt(norm); score > bestScore) {
                bestScore = score;
                best = j;
            }
        }
        out.push_back(set.labels[best].name);
    }
    return out;
}

double accuracyOf(const std::vector<std::string>& answers, const std::vector<std::string>& truth) {
    std::size_t right = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) right += answers[i] == truth[i];
    return static_cast<double>(right) / static_cast<double>(truth.size());
}

TEST(BulkLabelerQuality, SkewedItemsFromBalancedExamples) {
    // Balanced examples once made the labeller call far too many items spam: below both the
    // majority class and a plain nearest centroid, with a held-out figure that promised more.
    for (const int perLabel : {10, 50})
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            const SkewedSet set = hamAndSpam(seed, perLabel, 1500);
            const BulkLabelReport r = BulkLabeler::label(set.labels, set.items, BulkLabelOptions(false), nullptr);
            std::vector<std::string> answers;
            for (const auto& item : r.items) answers.push_back(item.labels.at(0));
            const double accuracy = accuracyOf(answers, set.truth);
            const double majority = accuracyOf(std::vector<std::string>(set.truth.size(), "ham"), set.truth);
            const double centroid = accuracyOf(nearestCentroid(set), set.truth);
            SCOPED_TRACE(::testing::Message() << perLabel << " examples, seed " << seed << ": " << accuracy << " loo "
                                              << r.looAccuracy << " majority " << majority << " centroid " << centroid);
            EXPECT_GE(accuracy, majority);
            EXPECT_GE(accuracy, centroid - 0.01);
            if (perLabel == 50) {
                EXPECT_NEAR(r.looAccuracy, accuracy, 0.03);
            }
        }
}

// The generators' random draws: a fixed 64-bit LCG, the same on every machine.
struct Draws {
    std::uint64_t state;
    std::size_t next(std::uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % bound);
    }
    std::string pick(const std::vector<std::string>& from) { return from[next(from.size())]; }
};

// Each label's examples in turn, then the items, each with its label drawn before its text.
template <class Comment, class DrawLabel>
SkewedSet generatedSet(const std::vector<std::string>& names, int examplesPerLabel, int itemCount, Comment comment,
                       DrawLabel drawLabel) {
    SkewedSet set;
    for (std::size_t j = 0; j < names.size(); ++j) {
        BulkLabelSpec spec{names[j], std::nullopt, {}};
        for (int i = 0; i < examplesPerLabel; ++i) spec.examples.push_back(comment(j));
        set.labels.push_back(std::move(spec));
    }
    for (int i = 0; i < itemCount; ++i) {
        const std::size_t label = drawLabel();
        set.items.push_back({std::to_string(i + 1), comment(label)});
        set.truth.push_back(names[label]);
    }
    return set;
}

// Shop comments in three labels (half praise), words carrying particles and endings.
SkewedSet koreanComments(std::uint64_t seed, int examplesPerLabel, int itemCount) {
    static const std::vector<std::string> names = {"칭찬", "불만", "문의"};
    static const std::vector<std::vector<std::string>> words = {
        {"좋아요", "만족", "최고", "친절", "추천", "빠르", "예쁘", "튼튼", "재구매", "감사"},
        {"별로", "실망", "늦", "불친절", "환불", "고장", "최악", "느리", "파손", "짜증"},
        {"언제", "어떻게", "가능한가요", "궁금", "문의", "재입고", "교환", "알려주세요", "되나요", "있나요"}};
    static const std::vector<std::string> nouns = {"배송", "포장", "가격", "제품", "색상", "사이즈", "상품", "주문", "기사님", "상담"};
    static const std::vector<std::string> particles = {"", "이", "가", "은", "는", "도", "을", "를", "의", "에", "에서", "으로"};
    static const std::vector<std::string> endings = {"", "요", "네요", "어요", "습니다", "해요", "했어요", "합니다"};
    Draws d{seed};
    const auto comment = [&](std::size_t label) {
        std::string out;
        const std::size_t count = 3 + d.next(6);
        for (std::size_t w = 0; w < count; ++w) {
            const std::size_t r = d.next(100);
            const std::string word = r < 45 ? d.pick(nouns) + d.pick(particles)
                                     : r < 90 ? d.pick(words[label]) + d.pick(endings)
                                              : d.pick(words[d.next(3)]) + d.pick(endings);
            out += (out.empty() ? "" : " ") + word;
        }
        return out;
    };
    return generatedSet(names, examplesPerLabel, itemCount, comment, [&] {
        const std::size_t r = d.next(100);
        return std::size_t{r < 50 ? 0u : r < 80 ? 1u : 2u};
    });
}

// One single-label run over a generated set, scored against its truth and against answering
// every item with the first (most common) label.
struct ScoredRun {
    BulkLabelReport report;
    double accuracy = 0;
    double majority = 0;
};

ScoredRun scoredRun(const SkewedSet& set) {
    ScoredRun out;
    out.report = BulkLabeler::label(set.labels, set.items, BulkLabelOptions(false), nullptr);
    std::vector<std::string> answers;
    for (const auto& item : out.report.items) answers.push_back(item.labels.at(0));
    out.accuracy = accuracyOf(answers, set.truth);
    out.majority = accuracyOf(std::vector<std::string>(set.truth.size(), set.labels[0].name), set.truth);
    return out;
}

TEST(BulkLabelerQuality, HeldOutFigureComesWithItsRange) {
    // Ten examples a label cannot pin the held-out figure to a few points; the report says how
    // far it may be off, and the accuracy on the items lies inside that range.
    for (const bool korean : {false, true})
        for (const int perLabel : {10, 50})
            for (const std::uint64_t seed : {1u, 2u, 3u}) {
                const SkewedSet set = korean ? koreanComments(seed, perLabel, 1000) : hamAndSpam(seed, perLabel, 1000);
                const auto [r, accuracy, majority] = scoredRun(set);
                SCOPED_TRACE(::testing::Message() << (korean ? "Korean " : "English ") << perLabel << " examples, seed "
                                                  << seed << ": " << accuracy << " loo " << r.looAccuracy << " ["
                                                  << r.looLow << ", " << r.looHigh << "]");
                EXPECT_LE(r.looLow, r.looAccuracy);
                EXPECT_GE(r.looHigh, r.looAccuracy);
                EXPECT_LT(r.looLow, r.looHigh);
                EXPECT_GE(accuracy, majority);
                if (korean) {
                    EXPECT_GE(accuracy, accuracyOf(nearestCentroid(set), set.truth) - 0.01);
                }
                if (perLabel == 10) {
                    EXPECT_LE(r.looLow, accuracy);
                    EXPECT_GE(r.looHigh, accuracy);
                    // Thirty held-out examples leave a range of more than ten points.
                    EXPECT_GT(r.looHigh - r.looLow, 0.1);
                }
            }
}

TEST(BulkLabelerQuality, AtLeastATFIDFCentroidAndKnowsItsAccuracy) {
    // Both sets once fell short: English with 50 examples a label below a TF-IDF nearest centroid
    // on the same examples (0.93 against 0.96), and a held-out figure up to 12 points under the
    // real accuracy on the Korean set, loose at 10 examples a label on both.
    for (const bool korean : {false, true})
        for (const int perLabel : {10, 50})
            for (const std::uint64_t seed : {1u, 2u, 3u}) {
                const SkewedSet set = korean ? koreanComments(seed, perLabel, 1500) : hamAndSpam(seed, perLabel, 1500);
                const auto [r, accuracy, majority] = scoredRun(set);
                const double centroid = accuracyOf(nearestCentroid(set, true), set.truth);
                SCOPED_TRACE(::testing::Message() << (korean ? "Korean " : "English ") << perLabel << " examples, seed "
                                                  << seed << ": " << accuracy << " loo " << r.looAccuracy << " ["
                                                  << r.looLow << ", " << r.looHigh << "] centroid " << centroid);
                EXPECT_GE(accuracy, centroid);
                EXPECT_GE(accuracy, majority);
                EXPECT_NEAR(r.looAccuracy, accuracy, 0.03);
                EXPECT_LE(r.looLow, accuracy);
                EXPECT_GE(r.looHigh, accuracy);
                EXPECT_GT(r.pseudoLabeledCount, 0);
            }
}

// Korean comments whose words hardly ever recur whole: each is a label's two-syllable stem with
// one of many endings, so only the stems tell the labels apart.
SkewedSet stemsWithManyEndings(std::uint64_t seed, int examplesPerLabel, int itemCount) {
    static const std::vector<std::string> names = {"칭찬", "불만"};
    static const std::vector<std::vector<std::string>> stems = {{"만족", "친절", "추천", "감사", "튼튼", "최고"},
                                                                {"실망", "환불", "고장", "파손", "짜증", "최악"}};
    static const std::vector<std::string> shared = {"배송", "포장", "가격", "제품", "색상", "상품"};
    static const std::vector<std::string> first = {"했", "하", "스럽", "되", "해", "이", "입", "인", "같", "임"};
    static const std::vector<std::string> second = {"어요", "네요", "습니다", "지만", "는데", "고요", "더라", "거든요", "군요", "죠"};
    Draws d{seed};
    const auto comment = [&](std::size_t label) {
        std::string out;
        const std::size_t count = 2 + d.next(4);
        for (std::size_t w = 0; w < count; ++w) {
            const std::string stem = d.next(100) < 55 ? d.pick(stems[label]) : d.pick(shared);
            out += (out.empty() ? "" : " ") + stem + d.pick(first) + d.pick(second);
        }
        return out;
    };
    return generatedSet(names, examplesPerLabel, itemCount, comment, [&] { return std::size_t{d.next(100) < 70 ? 0u : 1u}; });
}

// Short movie reviews, as rated ones read: two to six words, sentiment stems with endings, film
// names, negated praise. The examples name other films than the items, as a user's own do.
SkewedSet shortReviews(std::uint64_t seed, int examplesPerLabel, int itemCount) {
    static const std::vector<std::string> names = {"긍정", "부정"};
    static const std::vector<std::vector<std::string>> stems = {
        {"재밌", "최고", "감동", "명작", "강추", "좋았", "웃겼", "대박", "볼만", "훌륭", "인생영화", "여운"},
        {"지루", "노잼", "별로", "최악", "실망", "아깝", "졸았", "유치", "뻔하", "어이없", "돈아깝", "시간낭비"}};
    static const std::vector<std::string> endings = {"", "다", "어요", "네요", "음", "ㅋㅋ", "ㅠㅠ", "습니다", "던", "고", "!!", ".."};
    static const std::vector<std::string> shared = {"영화", "진짜", "너무", "그냥", "정말", "완전", "좀", "연기", "스토리", "배우", "결말", "ost"};
    static const std::vector<std::string> exampleFilms = {"괴물", "올드보이", "살인의추억", "베테랑", "극한직업", "기생충"};
    static const std::vector<std::string> itemFilms = {"명량", "신과함께", "국제시장", "암살", "부산행", "택시운전사", "범죄도시", "서울의봄"};
    Draws d{seed};
    int made = 0;
    const int examples = 2 * examplesPerLabel;
    const auto comment = [&](std::size_t label) {
        const auto& films = made++ < examples ? exampleFilms : itemFilms;
        std::string out;
        bool own = false;
        const std::size_t count = 2 + d.next(5);
        for (std::size_t w = 0; w < count; ++w) {
            const std::size_t r = d.next(100);
            std::string word;
            if (r < 35) {
                word = d.pick(stems[label]) + d.pick(endings);
                own = true;
            } else if (r < 75) {
                word = d.pick(shared);
            } else if (r < 85) {
                word = d.pick(films);
            } else if (r < 93 && label == 1) {
                word = "안 " + d.pick(stems[0]) + d.pick(endings);
            } else {
                word = d.pick(stems[1 - label]) + d.pick(endings);
            }
            out += (out.empty() ? "" : " ") + word;
        }
        if (!own) out += " " + d.pick(stems[label]) + d.pick(endings);
        return out;
    };
    return generatedSet(names, examplesPerLabel, itemCount, comment, [&] { return std::size_t{d.next(100) < 55 ? 0u : 1u}; });
}

TEST(BulkLabelerQuality, ShortReviewsFromOtherFilmsKeepToTheExamplesEvidence) {
    // Refined over items unlike the examples, the answers once ran to one label (1,984 of 2,000
    // reviews negative) and scored under the plain TF-IDF answers, while the held-out range
    // promised far more than the real accuracy.
    for (const int perLabel : {10, 20, 50})
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            const SkewedSet set = shortReviews(seed * 100 + static_cast<std::uint64_t>(perLabel), perLabel, 1500);
            const auto [r, accuracy, majority] = scoredRun(set);
            const double centroid = accuracyOf(nearestCentroid(set, true), set.truth);
            SCOPED_TRACE(::testing::Message() << perLabel << " examples, seed " << seed << ": " << accuracy << " loo "
                                              << r.looAccuracy << " [" << r.looLow << ", " << r.looHigh << "] centroid "
                                              << centroid << " " << r.labelCounts.at("긍정") << "/" << r.labelCounts.at("부정"));
            // Within a few points of a word-level TF-IDF centroid (it answered 0.45 where that gave 0.66).
            EXPECT_GE(accuracy, centroid - 0.08);
            EXPECT_GE(accuracy, majority);
            // Neither label is emptied: the truth holds 55 % and 45 %.
            for (const auto& [name, n] : r.labelCounts) EXPECT_GT(n, 1500 / 10) << name;
            // The range reaches down to the real accuracy, or near it where both readers err alike.
            EXPECT_LE(r.looLow, accuracy + 0.05);
            EXPECT_GE(r.looHigh, accuracy);
        }
}

TEST(BulkLabelerQuality, RefinementThatRunsAwayFallsBackToTheCharacterModel) {
    // Reviews where refinement ran away from the examples' evidence: the fallback to the TF-IDF
    // answers scored under a character 2-4-gram TF-IDF + logistic regression fitted on the same
    // examples (scikit-learn's figures beside each set; 0.644 and 0.673 before).
    const struct {
        std::uint64_t seed;
        int perLabel;
        double characterModel;
    } cases[] = {{3 * 7919 + 5, 10, 0.660}, {6 * 7919 + 5, 20, 0.706}, {15 * 7919 + 5, 10, 0.619}};
    for (const auto& c : cases) {
        const SkewedSet set = shortReviews(c.seed, c.perLabel, 1000);
        const auto [r, accuracy, majority] = scoredRun(set);
        SCOPED_TRACE(::testing::Message() << c.perLabel << " examples, seed " << c.seed << ": " << accuracy << " loo "
                                          << r.looAccuracy << " [" << r.looLow << ", " << r.looHigh << "]");
        EXPECT_GE(accuracy, c.characterModel - 0.0005);
        EXPECT_GT(accuracy, majority);
        EXPECT_LE(r.looLow, accuracy);
        EXPECT_GE(r.looHigh, accuracy);
    }
}

TEST(BulkLabelerQuality, WordsThatNeverRecurKeepTheStemFeatures) {
    // Plain words fit these comments badly (below the majority class, 0.52-0.55), though
    // examples held out one at a time, with the items they had pulled to their label, looked
    // right; folds fitted without their examples show it, and the labeller keeps its own features.
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        const SkewedSet set = stemsWithManyEndings(seed, 10, 600);
        const auto [r, accuracy, majority] = scoredRun(set);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << accuracy << " loo " << r.looAccuracy << " ["
                                          << r.looLow << ", " << r.looHigh << "]");
        EXPECT_GE(accuracy, majority + 0.05);
        EXPECT_GE(accuracy, accuracyOf(nearestCentroid(set, true), set.truth));
        EXPECT_LE(r.looLow, accuracy);
        EXPECT_GE(r.looHigh, accuracy);
    }
}

TEST(BulkLabelToolTest, ExampleAnswers) {
    const BulkLabelTool tool(nullptr);
    JSONValue::Object args = *parseJSON(
        R"({"labels":[{"name":"환불","examples":["환불해 주세요","돈 돌려주세요"]},{"name":"배송","examples":["배송이 늦어요","언제 도착하나요"]}],"items":["환불 요청합니다","배송이 언제 되나요"]})")
                                  ->objectValue();
    const MCPToolResult text = tool.call(args);
    EXPECT_TRUE(text.content.starts_with("총 2건 분류 (단일 라벨, 기준 0.35, LOO 정확도 ")) << text.content;
    EXPECT_NE(text.content.find("\n라벨별 집계: 배송 1건, 환불 1건"), std::string::npos) << text.content;
    args["format"] = "CSV";
    const MCPToolResult csv = tool.call(args);
    EXPECT_TRUE(csv.content.starts_with("id,labels,confidence,margin,text\n1,환불,")) << csv.content;
    ASSERT_TRUE(csv.structured);
    EXPECT_NE(csv.structured->get("label_counts"), nullptr);
    EXPECT_EQ(*csv.structured->get("csv")->stringValue(), csv.content);
}

TEST(BulkLabelToolTest, ItemForms) {
    const test::TempDir dir;
    const std::string file = dir.path() + "/items.csv";
    std::ofstream(file) << " ID ,Body,Text\n7,b1,첫째\n ,b2,둘째\n";
    const auto items = [](JSONValue::Object args) {
        return BulkLabelTool::parseItems(Args(args), args, Args(args).string("text_column"), Args(args).string("id_column"));
    };
    JSONValue::Array mixed{JSONValue("a"), JSONValue::object({{"id", 7}, {"text", "b"}}),
                           JSONValue::object({{"id", 2.5}, {"text", "c"}}), JSONValue::object({{"id", true}, {"text", "d"}})};
    std::vector<std::string> ids;
    for (const auto& item : items({{"items", JSONValue(mixed)}})) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "7", "2.5", "4"}));
    EXPECT_EQ(items({{"items", file}}), (std::vector<BulkLabelItem>{{"7", "첫째"}, {"2", "둘째"}}));
    EXPECT_EQ(items({{"path", file}, {"text_column", "BODY"}}), (std::vector<BulkLabelItem>{{"7", "b1"}, {"2", "b2"}}));
    EXPECT_EQ(items({{"items", "text\n가\n나"}}), (std::vector<BulkLabelItem>{{"1", "가"}, {"2", "나"}}));
    EXPECT_EQ(items({{"items", R"([{"text":"x","id":"a"}])"}}), (std::vector<BulkLabelItem>{{"a", "x"}}));
    EXPECT_EQ(items({{"items", JSONValue::object({{"text", "x,y\n1,2"}})}, {"text_column", "y"}}),
              (std::vector<BulkLabelItem>{{"1", "2"}}));
    EXPECT_EQ(test::errorOf([&] { items({{"items", "한 문장만 있는 글"}}); }).message(), "파일이 없습니다: 한 문장만 있는 글");
    EXPECT_EQ(test::errorOf([&] { items({{"items", 3}}); }).message(), "items는 배열, 문자열 또는 파일 경로여야 합니다.");
    EXPECT_EQ(test::errorOf([&] { items({{"items", "a,b\n1,2"}}); }).message(),
              "text 열을 찾을 수 없습니다. text_column으로 열 이름을 지정하세요.");
    EXPECT_EQ(test::errorOf([&] { items({{"items", "text\nx"}, {"id_column", "no"}}); }).message(), "ID 열 'no'을 찾을 수 없습니다.");
    EXPECT_EQ(test::errorOf([&] { items({}); }).message(), "text 또는 path가 필요합니다.");

    const BulkLabelTool tool(nullptr);
    JSONValue::Array labels{JSONValue::object({{"name", "a"}, {"examples", JSONValue::array({"x"})}})};
    EXPECT_EQ(test::callError(tool, {{"labels", JSONValue(labels)}, {"path", "/nonexistent.csv"}, {"format", "xml"}}).message(),
              "파일이 없습니다: /nonexistent.csv");
    EXPECT_EQ(test::callError(tool, {{"labels", JSONValue(labels)}, {"items", JSONValue::array()}, {"format", "xml"}}).message(),
              "format은 text, csv 또는 json이어야 합니다.");
    JSONValue::Array badExamples{JSONValue::object({{"name", "a"}, {"examples", "x"}})};
    EXPECT_EQ(test::callError(tool, {{"labels", JSONValue(badExamples)}}).message(), "라벨 'a'의 examples는 문자열 배열이어야 합니다.");
    EXPECT_EQ(test::callError(tool, {{"labels", JSONValue::array()}}).message(), "labels 배열이 비어 있거나 올바르지 않습니다.");
}

}  // namespace
}  // namespace yelto
