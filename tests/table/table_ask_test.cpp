#include "table/table_ask.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "core/error.h"
#include "gpu/http_gpu_backend.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"
#include "table/local_table_planner.h"
#include "table/table_io.h"

namespace yelto {
namespace {

const Table& regions() {
    static const Table table = TableIO::parse("지역,매출\n서울,100\n부산,200\n서울,50\n");
    return table;
}

std::vector<TableOp> ops(std::string_view json) { return TableOps::readList(parseJSON(json).value()); }

// A planner that answers by script and remembers what it was shown.
class ScriptedPlanner final : public TablePlanner {
public:
    explicit ScriptedPlanner(std::function<std::vector<TableOp>()> script) : script_(std::move(script)) {}
    std::vector<TableOp> plan(std::string_view question, const std::vector<std::string>& header,
                              const std::vector<ColumnType>& types,
                              const std::vector<TableRow>& sample) const override {
        const std::lock_guard lock(mutex_);
        seen = {std::string(question), header, types, sample};
        return script_();
    }
    struct Seen {
        std::string question;
        std::vector<std::string> header;
        std::vector<ColumnType> types;
        std::vector<TableRow> sample;
    };
    mutable Seen seen;

private:
    std::function<std::vector<TableOp>()> script_;
    mutable std::mutex mutex_;
};

constexpr std::string_view kFallback = "모델 계획이 실패해 규칙 계획을 씀";

TEST(TableAskTest, RulePlanAnswerAndItsRendering) {
    const TableAnswer a = TableAsk::ask("서울 매출 합계", regions(), std::nullopt, nullptr, 20);
    EXPECT_EQ(a.answer, "매출 합계: 150");
    EXPECT_EQ(a.planner, "rules");
    EXPECT_EQ(a.rowsScanned, 3u);
    EXPECT_EQ(a.totalRows, 1u);
    EXPECT_EQ(TableAsk::render(a),
              "답: 매출 합계: 150\n(3행에서 계산, 결과 1행, 계획: 규칙)\n가정·메모: 지역 = 서울\n연산: "
              R"([{"cmp":"=","column":"지역","op":"filter","value":"서울"},{"aggregates":[{"column":"매출","function":"sum","name":"매출 합계"}],"columns":[],"op":"groupBy"}])");
}

TEST(TableAskTest, RowLimitsAndOneLineAnswers) {
    struct Case {
        std::string question;
        std::optional<std::string> ops;
        std::size_t maxRows;
        std::size_t shown, total;
        std::optional<std::string> answer;
    };
    const std::vector<Case> cases = {
        {"아무 말", std::nullopt, 2, 2, 3, std::nullopt},
        {"q", "[]", 20, 3, 3, std::nullopt},
        {"q", "[]", 0, 0, 3, std::nullopt},
        // A top-1 rule plan answers with its whole row; a caller's one-row result does not.
        {"지역별 매출이 가장 높은 곳", std::nullopt, 20, 1, 2, "지역 부산, 매출 합계 200"},
        {"q", R"([{"op":"filter","column":"지역","cmp":"=","value":"부산"}])", 20, 1, 1, std::nullopt},
        {"q", R"([{"op":"select","columns":["매출"]},{"op":"filter","column":"매출","cmp":">","value":"150"}])", 20, 1,
         1, "매출: 200"},
    };
    for (const Case& c : cases) {
        const auto given = c.ops ? std::optional(ops(*c.ops)) : std::nullopt;
        const TableAnswer a = TableAsk::ask(c.question, regions(), given, nullptr, c.maxRows);
        EXPECT_EQ(a.result.rows.size(), c.shown) << c.question;
        EXPECT_EQ(a.totalRows, c.total) << c.question;
        EXPECT_EQ(a.answer, c.answer) << c.question;
        EXPECT_EQ(a.planner, c.ops ? "caller" : "rules");
    }
    const TableAnswer cut = TableAsk::ask("아무 말", regions(), std::nullopt, nullptr, 2);
    EXPECT_NE(TableAsk::render(cut).find("(3행에서 계산, 결과 3행, 앞 2행만 보임, 계획: 규칙)"), std::string::npos);
}

TEST(TableAskTest, NotesBeginWithInputWarningsAndEndWithNoRows) {
    const Table padded = TableIO::parse("지역,매출\n서울\n부산,200\n");
    const TableAnswer a = TableAsk::ask("q", padded, ops(R"([{"op":"filter","column":"매출","cmp":">","value":"900"}])"),
                                        nullptr, 20);
    ASSERT_FALSE(a.notes.empty());
    EXPECT_EQ(a.notes.front(), padded.warnings.at(0));
    EXPECT_EQ(a.notes.back(), "조건에 맞는 행이 없습니다");
    EXPECT_EQ(a.totalRows, 0u);
}

TEST(TableAskTest, CallerOperationsThatDoNotApplyFail) {
    EXPECT_THROW(TableAsk::ask("q", regions(), ops(R"([{"op":"select","columns":["없음"]}])"), nullptr, 20),
                 YeltoError);
}

TEST(TableAskTest, PlannerPlansAreUsedOnlyWhenTheyYieldRows) {
    const auto good = [] { return ops(R"([{"op":"filter","column":"지역","cmp":"=","value":"부산"}])"); };
    const auto none = [] { return std::vector<TableOp>{}; };
    const auto noRows = [] { return ops(R"([{"op":"filter","column":"지역","cmp":"=","value":"제주"}])"); };
    const auto badColumn = [] { return ops(R"([{"op":"select","columns":["없음"]}])"); };
    const auto throws = []() -> std::vector<TableOp> { throw std::runtime_error("model gone"); };
    struct Case {
        std::string name;
        std::function<std::vector<TableOp>()> script;
        std::string planner;
    };
    const std::vector<Case> cases = {{"good", good, "model"},        {"empty", none, "rules"},
                                     {"no rows", noRows, "rules"},   {"bad column", badColumn, "rules"},
                                     {"throws", throws, "rules"}};
    for (const Case& c : cases) {
        const ScriptedPlanner planner(c.script);
        const TableAnswer a = TableAsk::ask("서울 매출 합계", regions(), std::nullopt, &planner, 20);
        EXPECT_EQ(a.planner, c.planner) << c.name;
        // The rule plan's notes are there either way; the fallback note only after a failure.
        EXPECT_EQ(a.notes.front(), "지역 = 서울") << c.name;
        const bool fellBack = std::find(a.notes.begin(), a.notes.end(), kFallback) != a.notes.end();
        EXPECT_EQ(fellBack, c.planner == "rules") << c.name;
        if (c.planner == "model") {
            EXPECT_EQ(a.answer, std::nullopt);  // one row of two columns from a model plan
            EXPECT_NE(TableAsk::render(a).find("계획: 온디바이스 모델"), std::string::npos);
        } else {
            EXPECT_EQ(a.answer, "매출 합계: 150") << c.name;
        }
        EXPECT_EQ(planner.seen.question, "서울 매출 합계");
        EXPECT_EQ(planner.seen.header, (std::vector<std::string>{"지역", "매출"}));
        EXPECT_EQ(planner.seen.types, (std::vector<ColumnType>{ColumnType::text, ColumnType::integer}));
        EXPECT_EQ(planner.seen.sample.size(), 3u);
    }
}

TEST(TableAskTest, PlannerSeesAtMostThreeCleanedRows) {
    const ScriptedPlanner planner([] { return std::vector<TableOp>{}; });
    TableAsk::ask("q", TableIO::parse("a,b\n 1 ,x\n2,y\n\n3,z\n4,w\n"), std::nullopt, &planner, 20);
    EXPECT_EQ(planner.seen.sample, (std::vector<TableRow>{{"1", "x"}, {"2", "y"}, {"3", "z"}}));
}

TEST(LocalTablePlannerTest, PromptLayout) {
    EXPECT_EQ(LocalTablePlanner::prompt("질문?", {"금액", "지역", "남는 열"}, {ColumnType::currency, ColumnType::text},
                                        {{"1000", "서울", "x"}, {"2000", "부산", "y"}}),
              "열: 금액 (currency), 지역 (text)\n예시 행:\n1000 | 서울 | x\n2000 | 부산 | y\n질문: 질문?");
    EXPECT_EQ(LocalTablePlanner::prompt("q", {"a"}, {ColumnType::integer}, {}), "열: a (integer)\n예시 행:\n\n질문: q");
}

TEST(LocalTablePlannerTest, RepliesAreReadBetweenTheOuterBrackets) {
    struct Case {
        std::string reply;
        std::optional<std::size_t> ops;  // none: the reply fails
    };
    const std::vector<Case> cases = {
        {"계획입니다:\n[{\"op\":\"select\",\"columns\":[\"지역\"]}]\n이상입니다.", 1},
        {"[{\"op\":\"select\",\"columns\":[\"a\"]}] 그리고 [{\"op\":\"select\",\"columns\":[\"b\"]}]", std::nullopt},
        {"괄호가 없다", 0},
        {"] 그리고 [", 0},
        {"[{\"op\":\"explode\"}]", std::nullopt},
        {"[1, 2]", std::nullopt},
    };
    for (const Case& c : cases) {
        try {
            const auto read = LocalTablePlanner::readReply(c.reply);
            ASSERT_TRUE(c.ops) << c.reply;
            EXPECT_EQ(read.size(), *c.ops) << c.reply;
        } catch (const YeltoError&) {
            EXPECT_FALSE(c.ops) << c.reply;
        }
    }
}

struct LocalFixture {
    test::StandInModelServer server;
    test::TempDir dir;
    std::shared_ptr<const LocalServerModel> model = std::make_shared<LocalServerModel>(
        std::make_shared<HTTPGPUBackend>(server.url(), 10), dir.path(), Environment{{"YELTO_GPU", "on"}});
    LocalTablePlanner planner{model};

    TableAnswer ask(std::string reply) {
        server.queue("generate", test::StandInReply::texts({std::move(reply)}));
        return TableAsk::ask("서울 매출 합계", regions(), std::nullopt, &planner, 20);
    }
};

TEST(LocalTablePlannerTest, AsksTheLocalModelServerWithTheFixedInstructions) {
    LocalFixture f;
    const TableAnswer a = f.ask("네, 다음과 같습니다.\n[{\"op\":\"filter\",\"column\":\"지역\",\"cmp\":\"=\",\"value\":\"서울\"}]\n끝.");
    EXPECT_EQ(a.planner, "model");
    EXPECT_EQ(a.result.rows.size(), 2u);
    const auto log = f.server.requestsTo("generate");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].lastUserMessage(), "열: 지역 (text), 매출 (integer)\n예시 행:\n서울 | 100\n부산 | 200\n서울 | 50\n질문: 서울 매출 합계");
    EXPECT_NE(log[0].body.find(writeJSON(JSONValue(LocalTablePlanner::instructions())).value()), std::string::npos);
    EXPECT_EQ(std::count(LocalTablePlanner::instructions().begin(), LocalTablePlanner::instructions().end(), '\n'), 5);
}

TEST(LocalTablePlannerTest, UnusableRepliesFallBackToTheRulePlan) {
    for (const std::string reply : {"[1] [2]", "아무 괄호도 없음", "[{\"op\":\"filter\",\"column\":\"지역\",\"cmp\":\"=\",\"value\":\"제주\"}]"}) {
        LocalFixture f;
        const TableAnswer a = f.ask(reply);
        EXPECT_EQ(a.planner, "rules") << reply;
        EXPECT_EQ(a.answer, "매출 합계: 150") << reply;
        EXPECT_EQ(a.notes.back(), kFallback) << reply;
    }
    // A server that fails falls back too.
    LocalFixture f;
    f.server.queue("generate", test::StandInReply::raw(500, "boom"));
    EXPECT_EQ(TableAsk::ask("서울 매출 합계", regions(), std::nullopt, &f.planner, 20).planner, "rules");
}

}  // namespace
}  // namespace yelto
