#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/output.h"
#include "eval/bulk_labeler.h"
#include "support/chosen_embedder.h"

namespace yelto {
namespace {

// Three labels of three examples each (one label also described) and eight items, Korean and
// English mixed: the whole text report and every number of the JSON report.
std::vector<BulkLabelSpec> supportLabels() {
    return {{"환불", std::nullopt, {"환불해 주세요", "결제 취소하고 돈 돌려주세요", "refund my order please"}},
            {"배송", std::string("배송 지연과 도착 문의"), {"배송이 너무 늦어요", "택배 언제 도착하나요", "where is my package"}},
            {"계정", std::nullopt, {"비밀번호를 잊었어요", "로그인이 안 돼요", "reset my account password"}}};
}

std::vector<BulkLabelItem> supportItems() {
    return {{"1", "주문 환불 요청합니다"},     {"2", "택배가 아직 도착 안 했어요"}, {"3", "로그인 비밀번호 재설정"},
            {"4", "please refund the payment"}, {"5", "my package is late"},          {"6", "account locked password"},
            {"7", "배송 지연 보상으로 환불"},   {"8", "그냥 인사드립니다"}};
}

TEST(BulkLabelGolden, SmallLabelledSet) {
    const BulkLabelReport report = BulkLabeler::label(supportLabels(), supportItems(), BulkLabelOptions(false), nullptr);
    EXPECT_EQ(BulkLabeler::render(report),
              "총 8건 분류 (단일 라벨, 기준 0.35, LOO 정확도 56%, 자기학습 의사예시 6건)\n"
              "라벨별 집계: 계정 2건, 배송 3건, 환불 3건\n"
              "우선 검토(8건):\n"
              "- [7] 배송 (확신 0.54, 마진 0.09) 배송 지연 보상으로 환불\n"
              "- [8] 환불 (확신 0.43, 마진 0.15) 그냥 인사드립니다\n"
              "- [4] 환불 (확신 0.88, 마진 0.82) please refund the payment\n"
              "- [6] 계정 (확신 0.88, 마진 0.83) account locked password\n"
              "- [2] 배송 (확신 0.91, 마진 0.85) 택배가 아직 도착 안 했어요\n"
              "- [5] 배송 (확신 0.93, 마진 0.90) my package is late\n"
              "- [3] 계정 (확신 0.94, 마진 0.90) 로그인 비밀번호 재설정\n"
              "- [1] 환불 (확신 0.95, 마진 0.92) 주문 환불 요청합니다");
    EXPECT_EQ(report.csv,
              "id,labels,confidence,margin,text\n"
              "1,환불,0.9471,0.9207,주문 환불 요청합니다\n"
              "2,배송,0.9125,0.8472,택배가 아직 도착 안 했어요\n"
              "3,계정,0.9359,0.9038,로그인 비밀번호 재설정\n"
              "4,환불,0.8829,0.8244,please refund the payment\n"
              "5,배송,0.9335,0.9002,my package is late\n"
              "6,계정,0.8837,0.8256,account locked password\n"
              "7,배송,0.5390,0.0896,배송 지연 보상으로 환불\n"
              "8,환불,0.4308,0.1462,그냥 인사드립니다");
    // Five of the nine held-out examples are right; items 1 to 6 clear the threshold in the first pass.
    EXPECT_EQ(report.looAccuracy, 5.0 / 9.0);
    EXPECT_EQ(report.pseudoLabeledCount, 6);
    EXPECT_EQ(report.items[6].scores, (std::map<std::string, double>{{"계정", 0.0116}, {"배송", 0.539}, {"환불", 0.4494}}));
    EXPECT_EQ(report.items[7].scores, (std::map<std::string, double>{{"계정", 0.2846}, {"배송", 0.2846}, {"환불", 0.4308}}));
    const JSONValue json = BulkLabeler::toJSON(report);
    EXPECT_EQ(Output::json(*json.get("label_counts")), "{\n  \"계정\": 2,\n  \"배송\": 3,\n  \"환불\": 3\n}");
}

// Examples that share no words within a label: only the embeddings tell the labels apart, so
// calibration gives them weight and the items follow their vectors. One embed call carries the
// seeds and then the items; an answer with a vector missing is ignored.
TEST(BulkLabelGolden, ScriptedEmbedderDecidesWhatWordsCannot) {
    const std::vector<BulkLabelSpec> labels = {{"과일", std::nullopt, {"사과", "바나나", "포도"}},
                                               {"탈것", std::nullopt, {"자동차", "기차", "자전거"}}};
    const std::vector<BulkLabelItem> items = {{"a", "귤"}, {"b", "버스"}, {"c", "딸기"}, {"d", "트럭"}};
    std::map<std::string, std::vector<float>> vectors;
    for (const std::string text : {"사과", "바나나", "포도", "귤", "딸기"}) vectors[text] = test::atCosine(0.9f, 1);
    for (const std::string text : {"자동차", "기차", "자전거", "버스", "트럭"}) vectors[text] = test::atCosine(0.9f, 2);
    const auto embedder = std::make_shared<test::ChosenEmbedder>("chosen", vectors);

    const BulkLabelReport report = BulkLabeler::label(labels, items, BulkLabelOptions(false), embedder);
    std::vector<std::string> answers;
    for (const BulkLabeledItem& item : report.items) answers.push_back(item.labels.at(0));
    EXPECT_EQ(answers, (std::vector<std::string>{"과일", "탈것", "과일", "탈것"}));
    EXPECT_EQ(report.looAccuracy, 1);
    ASSERT_EQ(embedder->calls(), 1);
    EXPECT_EQ(embedder->batches()[0],
              (std::vector<std::string>{"사과", "바나나", "포도", "자동차", "기차", "자전거", "귤", "버스", "딸기", "트럭"}));

    embedder->setMissing(1);
    const BulkLabelReport without = BulkLabeler::label(labels, items, BulkLabelOptions(false), embedder);
    EXPECT_EQ(embedder->calls(), 2);
    EXPECT_EQ(without, BulkLabeler::label(labels, items, BulkLabelOptions(false), nullptr));
    EXPECT_LT(without.looAccuracy, 1);
}

}  // namespace
}  // namespace yelto
