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
        // No cue at all: nothing is listed.
        {"아무 말", std::nullopt, 2, 0, 0, std::nullopt},
        {"q", "[]", 20, 3, 3, std::nullopt},
        {"q", "[]", 0, 0, 3, std::nullopt},
        // A top-1 rule plan answers with its whole row; a caller's one-row result does not.
        {"지역별 매출이 가장 높은 곳", std::nullopt, 20, 1, 2, "지역 부산, 매출 합계 200"},
        {"q", R"([{"op":"filter","column":"지역","cmp":"=","value":"부산"}])", 20, 1, 1, std::nullopt},
        {"q",
         R"([{"op":"select","columns":["매출"]},{"op":"filter","column":"매출","cmp":">","value":"150"}])",
         20, 1, 1, "매출: 200"},
    };
    for (const Case& c : cases) {
        const auto given = c.ops ? std::optional(ops(*c.ops)) : std::nullopt;
        const TableAnswer a = TableAsk::ask(c.question, regions(), given, nullptr, c.maxRows);
        EXPECT_EQ(a.result.rows.size(), c.shown) << c.question;
        EXPECT_EQ(a.totalRows, c.total) << c.question;
        EXPECT_EQ(a.answer, c.answer) << c.question;
        EXPECT_EQ(a.planner, c.ops ? "caller" : "rules");
    }
    const TableAnswer cut = TableAsk::ask("q", regions(), ops("[]"), nullptr, 2);
    EXPECT_NE(TableAsk::render(cut).find("(3행에서 계산, 결과 3행, 앞 2행만 보임, 계획: 호출자)"),
              std::string::npos);
}

// Days of weather with Korean headers: July 2014 has five days, two of them rainy; the coldest
// night is 2014-12-24.
Table weather() {
    return TableIO::parse(
        "날짜,강수량,최고기온,최저기온,풍속,날씨\n"
        "2014-06-30,0,28.0,15.0,3.1,sun\n"
        "2014-07-01,0,30.5,18.1,2.0,sun\n"
        "2014-07-02,5.1,24.0,16.0,4.2,rain\n"
        "2014-07-03,0,32.0,19.5,1.5,sun\n"
        "2014-07-04,12.3,22.5,14.0,5.0,rain\n"
        "2014-07-05,0,33.5,20.0,2.2,sun\n"
        "2014-08-01,2.0,29.0,17.0,3.0,drizzle\n"
        "2014-12-24,0,5.0,-3.2,6.1,snow\n"
        "2014-12-25,0,4.0,-2.0,5.0,fog\n");
}

// Cars: two with 8 cylinders (3504 and 3693 lbs), three with 4 (95, 88 and 90 hp).
Table cars() {
    return TableIO::parse(
        "Name,Miles_per_Gallon,Cylinders,Displacement,Horsepower,Weight_in_lbs,Acceleration,Year,Origin\n"
        "chevrolet chevelle malibu,18,8,307,130,3504,12,1970-01-01,USA\n"
        "buick skylark 320,15,8,350,165,3693,11.5,1970-01-01,USA\n"
        "toyota corona,24,4,113,95,2372,15,1970-01-01,Japan\n"
        "datsun pl510,27,4,97,88,2130,14.5,1970-01-01,Japan\n"
        "audi 100 ls,24,4,107,90,2430,14.5,1970-01-01,Europe\n"
        "ford maverick,21,6,200,85,2587,16,1970-01-01,USA\n"
        "mazda rx2,19,3,70,97,2330,13.5,1972-01-01,Japan\n");
}

// Orders: 서울 4, 부산 3, 대전 1; three products; three notes; three sales of 50000 or more.
Table orders() {
    return TableIO::parse(
        "주문일,지역,상품,수량,단가,매출,비고\n"
        "2024-01-02,서울,사과,3,1000,3000,\n"
        "2024-01-03,부산,배,2,2000,4000,긴급\n"
        "2024-01-05,대전,사과,1,1000,1000,\n"
        "2024-01-07,서울,포도,10,5000,50000,반품\n"
        "2024-01-09,서울,배,30,2000,60000,\n"
        "2024-01-11,부산,사과,5,1000,5000,\n"
        "2024-01-12,부산,포도,12,5000,60000,긴급\n"
        "2024-01-15,서울,사과,2,1000,2000,\n");
}

TEST(TableAskTest, QuestionsAnsweredExactlyOrNotAtAll) {
    struct Case {
        std::string question;
        Table table;
        std::optional<std::string> answer;
        std::optional<std::string> cannot;
    };
    const std::vector<Case> cases = {
        // A cue inside a column name (최고기온) is no cue: the average is asked for.
        {"2014년 7월 최고기온 평균", weather(), "최고기온 평균: 28.5", std::nullopt},
        {"2014년 7월 최고기온이 가장 높은 값", weather(), "최고기온 최대: 33.5", std::nullopt},
        // Counts of the filtered rows.
        {"최고기온이 30 이상인 날 수", weather(), "개수: 3", std::nullopt},
        {"날씨가 rain인 날 수", weather(), "개수: 2", std::nullopt},
        {"매출이 50000 이상인 주문 수", orders(), "개수: 3", std::nullopt},
        {"비고가 있는 주문 수", orders(), "개수: 3", std::nullopt},
        {"비고가 없는 주문은 몇 건", orders(), "개수: 5", std::nullopt},
        {"how many cars with 8 Cylinders", cars(), "개수: 2", std::nullopt},
        // Distinct counts.
        {"상품은 몇 종류?", orders(), "상품 고유 개수: 3", std::nullopt},
        {"how many kinds of Origin", cars(), "Origin 고유 개수: 3", std::nullopt},
        {"지역이 몇 개", orders(), "지역 수: 3", std::nullopt},
        // Numeric equality is a filter.
        {"average Weight_in_lbs for cars with 8 Cylinders", cars(), "Weight_in_lbs 평균: 3598.5",
         std::nullopt},
        {"Cylinders가 4인 차의 평균 Horsepower", cars(), "Horsepower 평균: 91", std::nullopt},
        {"average Horsepower where Cylinders is 6", cars(), "Horsepower 평균: 85", std::nullopt},
        // The row count of each value, and the value with its day.
        {"주문이 가장 적은 지역", orders(), "지역 대전, 개수 1", std::nullopt},
        {"주문이 가장 많은 지역", orders(), "지역 서울, 개수 4", std::nullopt},
        {"최저기온이 가장 낮은 날", weather(), "날짜 2014-12-24, 최저기온 -3.2", std::nullopt},
        {"풍속이 가장 높은 날은 언제", weather(), "날짜 2014-12-24, 풍속 6.1", std::nullopt},
        // Honest refusals.
        {"강수량과 풍속의 상관계수", weather(), std::nullopt, "지원하지 않는 계산입니다: 상관계수"},
        {"what is the weather in Seoul", weather(), std::nullopt,
         "질문에서 조건·집계·정렬을 찾지 못했습니다"},
        {"최고기온의 중앙값", weather(), std::nullopt, "지원하지 않는 계산입니다: 중앙값"},
        // A whole date is that day, not its month.
        {"2014-07-03 최고기온 평균", weather(), "최고기온 평균: 32", std::nullopt},
        {"몇 종류?", TableIO::parse("a\n1\n"), std::nullopt, "서로 다른 값을 셀 열을 찾지 못했습니다"},
        // One-letter and short names are words of their own: "b" is named, the "a" and "age"
        // inside "average" are not, and the article "a" is no column.
        {"sum of b", TableIO::parse("a,b\n1,10\n2,20\n3,30\n"), "b 합계: 60", std::nullopt},
        {"average of b", TableIO::parse("a,b\n1,10\n2,20\n3,30\n"), "b 평균: 20", std::nullopt},
        {"b 합계", TableIO::parse("a,b\n1,10\n2,20\n3,30\n"), "b 합계: 60", std::nullopt},
        {"give me a sum of b", TableIO::parse("a,b\n1,10\n2,20\n3,30\n"), "b 합계: 60", std::nullopt},
        {"average age", TableIO::parse("age,score\n20,1\n40,3\n"), "age 평균: 30", std::nullopt},
        {"average score", TableIO::parse("age,score\n20,1\n40,3\n"), "score 평균: 2", std::nullopt},
        {"sum of prices", TableIO::parse("id,price\n1,5\n2,7\n"), "price 합계: 12", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        const TableAnswer a = TableAsk::ask(c.question, c.table, std::nullopt, nullptr, 20);
        EXPECT_EQ(a.answer, c.answer) << c.question;
        EXPECT_EQ(a.cannot, c.cannot) << c.question;
        if (c.cannot) {
            EXPECT_TRUE(a.result.rows.empty()) << c.question;
            EXPECT_TRUE(a.ops.empty()) << c.question;
        }
    }
}

// Public-data tables as they come: units in the headers, blank cells, 0/1 and yes/no columns,
// station names with 역 after them. Each answer is what sqlite3 gives for the same question.
TEST(TableAskTest, PublicDataQuestionsGetSQLiteAnswers) {
    const Table weather = TableIO::parse(
        "날짜,지점,평균기온(℃),최저기온(℃),최고기온(℃),강수량(mm)\n"
        "2000-01-01,108,-2.1,-6.0,2.5,\n"
        "2000-01-02,108,0.4,-3.1,4.0,1.5\n"
        "2000-01-15,108,-5.3,-9.8,-1.0,0.0\n"
        "2017-08-01,108,26.1,22.5,30.2,12.5\n"
        "2017-08-02,108,27.3,23.0,31.5,\n"
        "2017-08-03,108,28.2,24.1,33.0,40.5\n"
        "2017-09-01,108,22.0,18.2,27.4,3.0\n");
    const Table subway = TableIO::parse(
        "날짜,역명,유임승차,무임승차\n"
        "2019-01-01,강남,100,5\n2019-01-01,서울역,80,9\n2019-01-01,역삼,60,2\n"
        "2019-01-02,강남,120,7\n2019-01-02,서울역,90,8\n2019-01-02,역삼,70,3\n"
        "2019-01-03,강남,110,6\n2019-01-03,서울역,85,9\n2019-01-03,역삼,65,1\n");
    const Table titanic = TableIO::parse(
        "who,class,survived,alive\nman,First,0,no\nwoman,First,1,yes\nchild,Third,1,yes\n"
        "man,Third,1,yes\nwoman,Second,1,yes\nman,Second,0,no\n");
    const Table tips = TableIO::parse(
        "total_bill,tip,smoker,day\n16.99,1.01,No,Sun\n10.34,1.66,No,Sun\n21.01,3.5,Yes,Sat\n"
        "23.68,3.31,No,Sat\n24.59,3.61,Yes,Sun\n");
    const Table scores = TableIO::parse("이름,점수\n가,5\n나,\n다,-1\n라,3\n");
    const Table monthly = TableIO::parse(
        "사용월,호선명,지하철역,유임승차인원,무임승차인원\n202301,2호선,강남,1000,50\n202301,2호선,역삼,500,30\n"
        "202301,신분당선,강남,700,20\n202301,1호선,서울역,800,90\n");
    const Table cars = TableIO::parse(
        "모델,연료,CO2배출량(g_km),금액(원)\n아반떼,휘발유,120,20000000\n쏘나타,휘발유,140,28000000\n"
        "아이오닉,전기,0,45000000\n");
    const struct {
        const char* question;
        const Table& table;
        std::optional<std::string> answer;
    } cases[] = {
        // A header's unit is no part of the name a question uses.
        {"2017년 8월 평균기온 평균", weather, "평균기온(℃) 평균: 27.2"},
        {"CO2배출량 평균", cars, "CO2배출량(g_km) 평균: 86.666667"},
        {"휘발유 금액 합계", cars, "금액(원) 합계: 48000000"},
        // A measure the question does not name is never the station code 108.
        {"2017년 8월 평균", weather, "평균기온(℃) 평균: 27.2"},
        // A full Korean date is that day.
        {"2000년 1월 1일 최저기온 평균", weather, "최저기온(℃) 평균: -6"},
        {"2019년 1월 2일 유임승차 합계", subway, "유임승차 합계: 280"},
        // Blank cells are outside every comparison and sort last.
        {"강수량이 1 미만인 날 수", weather, "개수: 1"},
        {"점수가 0 미만인 사람 수", scores, "개수: 1"},
        {"점수가 가장 높은 사람", scores, "이름 가, 점수 5"},
        {"점수가 가장 낮은 사람", scores, "이름 다, 점수 -1"},
        {"최고기온이 가장 높은 날", weather, "날짜 2017-08-03, 최고기온(℃) 33"},
        // A top N answers with the rows' days.
        {"강수량 상위 2일", weather, "2017-08-03 (40.5), 2017-08-01 (12.5)"},
        // A station named with 역, 의 or 인 after it.
        {"강남역 유임승차 합계", subway, "유임승차 합계: 330"},
        {"강남의 유임승차 합계", subway, "유임승차 합계: 330"},
        {"서울역 유임승차 합계", subway, "유임승차 합계: 255"},
        {"역삼역 무임승차 합계", subway, "무임승차 합계: 6"},
        {"유임승차가 가장 많은 역", subway, "역명 강남, 유임승차 합계 330"},
        // The city's own file names its columns 유임승차인원: the count without its 인원.
        {"강남역 유임승차 합계", monthly, "유임승차인원 합계: 1700"},
        // "man" inside "many" is no filter; "how many X" over 0/1 or yes/no counts the yes rows.
        {"how many passengers survived", titanic, "개수: 4"},
        {"how many survived", titanic, "개수: 4"},
        {"how many smokers", tips, "개수: 2"},
        {"how many man survived", titanic, "개수: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        const TableAnswer a = TableAsk::ask(c.question, c.table, std::nullopt, nullptr, 20);
        EXPECT_EQ(a.answer, c.answer) << TableAsk::render(a);
    }
}

TEST(TableAskTest, NoMeasureButACodeColumnIsNoAnswer) {
    const Table stations = TableIO::parse("날짜,지점\n2017-08-01,108\n2017-08-02,108\n");
    const TableAnswer a = TableAsk::ask("2017년 8월 평균", stations, std::nullopt, nullptr, 20);
    EXPECT_EQ(a.answer, std::nullopt);
    EXPECT_EQ(a.cannot, "평균을 낼 숫자 열을 찾지 못했습니다");
}

TEST(TableAskTest, BestRowsThatTieAreAllShownWithoutAOneLineAnswer) {
    const Table hot =
        TableIO::parse("날짜,최고기온\n2014-07-01,30\n2014-07-02,33\n2014-07-03,33\n2014-07-04,31\n");
    const TableAnswer a = TableAsk::ask("최고기온이 가장 높은 날", hot, std::nullopt, nullptr, 20);
    EXPECT_EQ(a.answer, std::nullopt);
    EXPECT_EQ(a.result.rows, (std::vector<TableRow>{{"2014-07-02", "33"}, {"2014-07-03", "33"}}));
    EXPECT_EQ(a.notes.back(), "같은 값 1행을 함께 보임");
    const TableAnswer top = TableAsk::ask("최고기온 상위 1개", hot, std::nullopt, nullptr, 20);
    EXPECT_EQ(top.result.rows.size(), 2u);
}

TEST(TableAskTest, GroupsByANumberColumnWhenAsked) {
    const TableAnswer a = TableAsk::ask("count of cars by Cylinders", cars(), std::nullopt, nullptr, 20);
    EXPECT_EQ(a.answer, std::nullopt);
    EXPECT_EQ(a.result.header, (std::vector<std::string>{"Cylinders", "개수"}));
    EXPECT_EQ(a.result.rows, (std::vector<TableRow>{{"3", "1"}, {"4", "3"}, {"6", "1"}, {"8", "2"}}));
    // "sort by" orders the rows instead of grouping them.
    const TableAnswer sorted = TableAsk::ask("cars sorted by Horsepower", cars(), std::nullopt, nullptr, 20);
    EXPECT_EQ(sorted.totalRows, 7u);
}

TEST(TableAskTest, APartThatBecomesNoOperationIsNamedAndGetsNoOneLineAnswer) {
    struct Case {
        std::string question;
        Table table;
        std::string part;
    };
    const std::vector<Case> cases = {
        {"average Weight_in_lbs for cars with 8 doors", cars(), "8"},
        // A place the table does not hold.
        {"average 최고기온 in Seoul", weather(), "in Seoul"},
    };
    for (const Case& c : cases) {
        const TableAnswer a = TableAsk::ask(c.question, c.table, std::nullopt, nullptr, 20);
        EXPECT_EQ(a.answer, std::nullopt) << c.question;
        EXPECT_EQ(a.result.rows.size(), 1u) << c.question;
        EXPECT_NE(std::find(a.notes.begin(), a.notes.end(), "연산으로 바꾸지 못한 부분: " + c.part),
                  a.notes.end())
            << c.question;
    }
}

TEST(TableAskTest, RefusalsRenderTheirReasonWithoutATable) {
    const TableAnswer a = TableAsk::ask("강수량과 풍속의 상관계수", weather(), std::nullopt, nullptr, 20);
    EXPECT_EQ(TableAsk::render(a),
              "답할 수 없습니다: 지원하지 않는 계산입니다: 상관계수\n(9행을 읽음, 계획: 규칙)\n가정·메모: "
              "숫자 17칸을 정리함");
    const JSONValue json = TableAsk::answerJSON(a);
    EXPECT_EQ(*json.get("cannot"), JSONValue("지원하지 않는 계산입니다: 상관계수"));
    EXPECT_EQ(*json.get("result")->get("rows"), JSONValue::array());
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

TEST(TableAskTest, CellsASumPassesOverAreNamed) {
    // △200 (a Korean negative) is no number: the total once left it out without a word.
    const Table table = TableIO::parse("지역,금액\n서울,\"1,000\"\n서울,△200\n부산,300\n서울,400\n부산,500\n");
    const TableAnswer a = TableAsk::ask("금액 합계", table, std::nullopt, nullptr, 20);
    EXPECT_EQ(a.answer, "금액 합계: 2200");
    EXPECT_NE(std::find(a.notes.begin(), a.notes.end(), "금액 열에서 숫자가 아닌 1칸을 빼고 계산함 (예: △200)"),
              a.notes.end());
    // Counted in the rows the group-by sees: a filter that drops the cell drops the note.
    const TableAnswer busan = TableAsk::ask(
        "q", table,
        ops(R"([{"op":"filter","column":"지역","cmp":"=","value":"부산"},{"op":"groupBy","columns":[],"aggregates":[{"function":"avg","column":"금액"}]}])"),
        nullptr, 20);
    for (const std::string& note : busan.notes) EXPECT_EQ(note.find("숫자가 아닌"), std::string::npos) << note;
    const TableAnswer seoul = TableAsk::ask(
        "q", table,
        ops(R"([{"op":"filter","column":"지역","cmp":"=","value":"서울"},{"op":"groupBy","columns":[],"aggregates":[{"function":"avg","column":"금액"}]}])"),
        nullptr, 20);
    EXPECT_NE(std::find(seoul.notes.begin(), seoul.notes.end(), "금액 열에서 숫자가 아닌 1칸을 빼고 계산함 (예: △200)"),
              seoul.notes.end());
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
