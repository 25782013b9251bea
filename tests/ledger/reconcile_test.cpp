#include "ledger/reconcile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/tool_errors.h"
#include "text/unicode.h"

namespace yelto {
namespace {

using Reconcile::Report;

Report run(const std::string& ledger, const std::string& bank, std::int64_t window = 5, std::int64_t tolerance = 0) {
    return Reconcile::run(ledger, bank, window, tolerance);
}

std::string ids(const std::vector<Reconcile::Entry>& entries) {
    std::string out;
    for (const auto& e : entries) out += (out.empty() ? "" : ",") + e.id;
    return out;
}

TEST(ReconcileDays, Forms) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> day;
    } cases[] = {
        {"1970-01-01", 0},           {"1969-12-31", -1},          {"2024-03-05", 19787},
        {"2024.3.5.", 19787},        {"2024/03/05", 19787},       {"20240305", 19787},
        {"2024-03-05T10:20:00", 19787}, {"2024-03-05 14:00", 19787}, {"2024-03-05 오후 3:00", 19787},
        {"2024-02-29", 19782},       {"2023-02-29", std::nullopt}, {"2024-04-31", std::nullopt},
        {"05/03/2024", std::nullopt}, {"24-03-05", std::nullopt},  {"2024년 3월 5일", std::nullopt},
        {"2024-13-01", std::nullopt}, {"", std::nullopt},          {"0001-01-01", -719162},
        {"２０２４-03-05", std::nullopt}, {"２０２４０３０５", std::nullopt}, {"+202-03-05", -645686},
        // Korean spreadsheets put a space after each full stop.
        {"2024. 3. 5.", 19787},      {"2024. 03. 05 14:00", 19787}, {"2024. 3. 5. 오후 3:00", 19787},
        {"2024. 3.", std::nullopt},
        // Card and bank exports write the weekday right after the date; it is ignored like a time.
        {"2024.03.05(화)", 19787},   {"2024-03-05(Tue) 14:22", 19787}, {"(화)2024-03-05", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Reconcile::dayNumber(c.text), c.day) << c.text;
}

TEST(ReconcileNames, Keys) {
    for (const char* name : {"㈜ 한빛상사", "(주)한빛상사", "한빛상사 주식회사", "한빛-상사!"})
        EXPECT_EQ(Reconcile::nameKey(name), "한빛상사") << name;
    EXPECT_EQ(Reconcile::nameKey("Blue Bean Co."), "bluebeanco");
    EXPECT_EQ(Reconcile::nameKey("  "), "");
    // ASCII and Hangul take a quicker path than other scripts; both give the same keys.
    EXPECT_EQ(Reconcile::nameKey("\t한빛\n상사 (주)"), "한빛상사");
    EXPECT_EQ(Reconcile::nameKey("\u3000한빛\u00A0상사"), "한빛상사");
    EXPECT_EQ(Reconcile::nameKey("ÉCOLE ㈜한빛"), "école한빛");
    EXPECT_EQ(Reconcile::nameKey("Ｂｌｕｅ"), "ｂｌｕｅ");
}

TEST(ReconcileMatch, OneToOneScoreAndDateWindow) {
    const std::string ledger = "id,date,amount,counterparty\nINV-1,2024-03-02,120000,한빛상사";
    Report r = run(ledger, "date,deposit,depositor\n2024-03-05,120000,(주)한빛상사");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].reason, "금액·날짜·상호 일치");
    EXPECT_EQ(r.matched[0].confidence, 1.0 + (3.0 * -0.1) / 5.0);
    EXPECT_DOUBLE_EQ(r.matched[0].confidence, 0.94);
    // Window 0: only the same day, with no penalty.
    r = run(ledger, "date,deposit,depositor\n2024-03-05,120000,한빛상사\n2024-03-02,120000,한빛상사", 0);
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].bank[0].row, 2);
    EXPECT_EQ(r.matched[0].confidence, 1.0);
    // Outside the window, or no name: nothing matches.
    r = run(ledger, "date,deposit,depositor\n2024-03-09,120000,한빛상사\n2024-03-02,120000,");
    EXPECT_TRUE(r.matched.empty());
    EXPECT_EQ(r.unmatchedBank.size(), 2u);
    EXPECT_EQ(r.unmatchedLedger.size(), 1u);
    // Company marks do not change the key.
    r = run("id,date,amount,counterparty\nA,2024-03-02,5,주식회사 한빛", "date,deposit,depositor\n2024-03-02,5,한빛(주)");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].confidence, 1.0);
}

TEST(ReconcileMatch, EqualScoresGoToTheRarerThenEarlierLedgerRow) {
    // Rows 1 and 2 share day and name; row 3 is alone, so it is served first.
    const Report r = run(
        "id,date,amount,name\nA,2024-03-01,100,가나\nB,2024-03-01,100,가나\nC,2024-03-01,100,가나다",
        "date,amount,name\n2024-03-01,100,가나다\n2024-03-01,100,가나");
    ASSERT_EQ(r.matched.size(), 2u);
    EXPECT_EQ(ids(r.matched[0].ledger), "C");
    EXPECT_EQ(r.matched[0].bank[0].row, 1);
    EXPECT_EQ(ids(r.matched[1].ledger), "A");
    EXPECT_EQ(ids(r.unmatchedLedger), "B");
}

TEST(ReconcileMatch, CombinedSplitAndFees) {
    const std::string two = "id,date,amount,name\nI1,2024-03-01,50000,대한\nI2,2024-03-02,70000,대한";
    Report r = run(two, "date,amount,name\n2024-03-03,120000,대한");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].reason, "합산 입금");
    EXPECT_EQ(r.matched[0].fee, 0);
    EXPECT_EQ(r.matched[0].confidence, ((1.0 + (2.0 * -0.1) / 5.0) + (1.0 + (1.0 * -0.1) / 5.0)) / 2.0);

    r = run(two, "date,amount,name\n2024-03-03,119000,대한", 5, 1000);
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].reason, "합산 입금·수수료 차감");
    EXPECT_EQ(r.matched[0].fee, 1000);
    EXPECT_EQ(r.matched[0].confidence, ((1.0 + (2.0 * -0.1) / 5.0) + (1.0 + (1.0 * -0.1) / 5.0)) / 2.0 - 0.1);
    EXPECT_TRUE(run(two, "date,amount,name\n2024-03-03,119000,대한", 5, 999).matched.empty());

    r = run("id,date,amount,name\nI1,2024-03-01,100000,대한", "date,amount,name\n2024-03-01,40000,대한\n2024-03-02,60000,대한");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].reason, "분할 입금");
    EXPECT_EQ(r.matched[0].bank.size(), 2u);

    r = run("id,date,amount,name\nI1,2024-03-01,100000,대한", "date,amount,name\n2024-03-01,99500,대한", 5, 500);
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].reason, "수수료 차감");
    EXPECT_EQ(r.matched[0].fee, 500);
}

// Equal halves of one split payment look alike by design; a third equal deposit still does not.
TEST(ReconcileMatch, HalvesOfAMatchedSplitAreNoDuplicates) {
    const std::string ledger = "id,date,amount,name\nI1,2024-03-01,100000,대한";
    Report r = run(ledger, "date,amount,name\n2024-03-01,50000,대한\n2024-03-02,50000,대한");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].bank.size(), 2u);
    EXPECT_TRUE(r.suspicious.empty());

    r = run(ledger, "date,amount,name\n2024-03-01,50000,대한\n2024-03-02,50000,대한\n2024-03-03,50000,대한");
    ASSERT_EQ(r.matched.size(), 1u);
    ASSERT_EQ(r.suspicious.size(), 1u);
    EXPECT_EQ(r.suspicious[0][0].row, 1);
    EXPECT_EQ(r.suspicious[0][1].row, 3);
}

TEST(ReconcileMatch, AtMostFourParts) {
    std::string ledger = "id,date,amount,name";
    for (int i = 1; i <= 5; ++i) ledger += "\nI" + std::to_string(i) + ",2024-03-01,100,대한";
    EXPECT_TRUE(run(ledger, "date,amount,name\n2024-03-01,500,대한").matched.empty());
    EXPECT_EQ(run(ledger, "date,amount,name\n2024-03-01,400,대한").matched.at(0).ledger.size(), 4u);
}

TEST(ReconcileMatch, SuspiciousDeposits) {
    const Report r = run("id,date,amount,name\nI1,2024-03-01,100,홍길동",
                         "date,amount,name\n2024-03-01,100,홍길동\n2024-03-02,100,홍길동\n2024-03-20,100,홍길동\n"
                         "2024-03-02,100,홍길동");
    ASSERT_EQ(r.suspicious.size(), 2u);
    EXPECT_EQ(r.suspicious[0][0].row, 1);
    EXPECT_EQ(r.suspicious[0][1].row, 2);
    EXPECT_EQ(r.suspicious[1][0].row, 1);
    EXPECT_EQ(r.suspicious[1][1].row, 4);
}

// The indexed duplicate scan against the plain one over every earlier deposit.
TEST(ReconcileMatch, SuspiciousScanAgreesWithTheScanOfEveryEarlierDeposit) {
    const char* const names[] = {"홍길동", "홍길동(주)", "길동", "김", "김", "", "한빛상사", "한빛상사 주식회사", "빛상", "ab", "abc"};
    std::uint32_t seed = 7;
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 50; ++round) {
        std::string bank = "date,amount,name";
        const int rows = 2 + static_cast<int>(next(30));
        for (int i = 0; i < rows; ++i)
            bank += "\n2024-03-" + std::to_string(10 + next(12)) + "," + std::to_string(100 * (1 + next(3))) + "," +
                    names[next(std::size(names))];
        const Report r = run("id,date,amount\n", bank, 3);
        // The plain scan, as the rule reads.
        const auto bigrams = [](const std::string& key) {
            std::set<std::string> out;
            const auto chars = Unicode::graphemes(key);
            for (std::size_t i = 0; i + 1 < chars.size(); ++i) out.insert(std::string(chars[i]) + std::string(chars[i + 1]));
            return out;
        };
        const auto& deposits = r.unmatchedBank;
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        for (std::size_t i = 1; i < deposits.size(); ++i) {
            const std::string a = Reconcile::nameKey(deposits[i].name);
            for (std::size_t k = 0; k < i; ++k) {
                const std::string b = Reconcile::nameKey(deposits[k].name);
                const std::int64_t d = *Reconcile::dayNumber(deposits[i].date) - *Reconcile::dayNumber(deposits[k].date);
                if (deposits[i].amount != deposits[k].amount || d > 3 || d < -3 || a.empty() || b.empty()) continue;
                const auto ga = bigrams(a), gb = bigrams(b);
                std::size_t shared = 0;
                for (const auto& g : ga) shared += gb.count(g);
                const bool alike = a == b ||
                                   (Unicode::graphemeCount(a) >= 2 && Unicode::graphemeCount(b) >= 2 &&
                                    (a.find(b) != std::string::npos || b.find(a) != std::string::npos)) ||
                                   (!ga.empty() && 2.0 * shared / static_cast<double>(ga.size() + gb.size()) >= 0.9);
                if (!alike) continue;
                expected.push_back({deposits[k].row, deposits[i].row});
                break;
            }
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const auto& pair : r.suspicious) got.push_back({pair[0].row, pair[1].row});
        EXPECT_EQ(got, expected) << bank;
    }
}

// Sixty same-named invoices of 1001 to 1060 in one window: only I57 to I60 sum to 4234, and the
// depth-first search would reach them after far more than its budget of visits, so the deposit
// stays unmatched; a sum the search meets early is still found.
TEST(ReconcileMatch, VisitBudgetBoundsTheSubsetSearch) {
    std::string ledger = "id,date,amount,name";
    for (int i = 1; i <= 60; ++i) ledger += "\nI" + std::to_string(i) + ",2024-03-01," + std::to_string(1000 + i) + ",대한";
    EXPECT_TRUE(run(ledger, "date,amount,name\n2024-03-01,4234,대한").matched.empty());
    const Report early = run(ledger, "date,amount,name\n2024-03-01,2003,대한");
    ASSERT_EQ(early.matched.size(), 1u);
    EXPECT_EQ(ids(early.matched[0].ledger), "I1,I2");
    // With fewer invoices the same unique subset is within the budget and matches.
    std::string few = "id,date,amount,name";
    for (int i = 41; i <= 60; ++i) few += "\nI" + std::to_string(i) + ",2024-03-01," + std::to_string(1000 + i) + ",대한";
    const Report found = run(few, "date,amount,name\n2024-03-01,4234,대한");
    ASSERT_EQ(found.matched.size(), 1u);
    EXPECT_EQ(ids(found.matched[0].ledger), "I57,I58,I59,I60");
}

TEST(ReconcileMatch, WorkingSetsAreBounded) {
    const std::string three = "id,date,amount,name\nA,2024-03-01,100,대한\nB,2024-03-01,100,대한\nC,2024-03-01,100,대한";
    const std::string bank = "date,amount,name\n2024-03-01,100,대한\n2024-03-01,100,대한\n2024-03-01,200,대한";
    EXPECT_EQ(test::errorOf([&] { Reconcile::run(three, bank, 5, 0, {.maxPairs = 8}); }).message(),
              "상호와 날짜가 맞는 장부·입금 짝이 8개를 넘습니다. date_window_days를 줄이세요.");
    EXPECT_EQ(test::errorOf([&] { Reconcile::run(three, bank, 5, 0, {.maxCandidates = 5}); }).message(),
              "대조 후보가 5개를 넘습니다. date_window_days나 fee_tolerance를 줄이세요.");
    // At the limits the run completes: 9 pairs, 6 one-to-one candidates.
    const Report r = Reconcile::run(three, bank, 5, 0, {.maxPairs = 9, .maxCandidates = 6});
    EXPECT_EQ(r.matched.size(), 2u);
    EXPECT_EQ(ids(r.unmatchedLedger), "C");
}

TEST(ReconcileRows, Refusals) {
    struct Case {
        const char* ledger;
        const char* bank;
        const char* message;
    } cases[] = {
        {"id,date\nA,2024-03-01", "date,amount\n", "1행 금액을 확인하세요."},
        {"id,date,amount\nA,2024-03-01,1200000.00", "date,amount\n", "1행 금액을 확인하세요."},
        {"id,date,amount\nA,2024-03-01,-30000", "date,amount\n", "1행 번호·날짜·금액을 확인하세요."},
        {"id,date,amount\n,2024-03-01,5", "date,amount\n", "1행 번호·날짜·금액을 확인하세요."},
        {"id,date,amount\nA,2023-02-29,5", "date,amount\n", "1행 번호·날짜·금액을 확인하세요."},
        {"id,date,amount\nA,2024-03-01,5\n\nB,2024-03-01,5", "date,amount\n", "CSV 열 수를 확인하세요."},
        {"id,date,amount\nA,2024-03-01,5", "date,입금,출금\n2024-03-01,,5\n2024-03-01,,5\n2024-03-01,,",
         "3행 금액을 확인하세요."},
        {"id,date,amount\nA,2024-03-01,5", "date,amount\n2024-03-01,5\n2024-02-30,5", "2행 번호·날짜·금액을 확인하세요."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { run(c.ledger, c.bank); }).message(), c.message) << c.ledger << " | " << c.bank;
    EXPECT_EQ(test::errorOf([&] { run("", "", -1, 0); }).message(), "기간·수수료는 0 이상이어야 합니다.");
    EXPECT_EQ(test::errorOf([&] { run("", "", 0, -1); }).message(), "기간·수수료는 0 이상이어야 합니다.");
}

TEST(ReconcileRows, AtMostAHundredThousandRowsASide) {
    std::string bank = "date,amount";
    bank.reserve(Reconcile::kMaxRows * 16);
    for (std::size_t i = 0; i <= Reconcile::kMaxRows; ++i) bank += "\n2024-03-01,5";
    EXPECT_EQ(test::errorOf([&] { run("id,date,amount\n", bank); }).message(),
              "장부와 입금은 각각 100000행 이하여야 합니다.");
    bank.resize(bank.rfind('\n'));
    EXPECT_EQ(run("id,date,amount\n", bank).unmatchedBank.size(), Reconcile::kMaxRows);
}

TEST(ReconcileRows, BankRowsAndColumns) {
    const Report r = run("id,date,amount\n",
                         "거래일자,입금,출금,금액 (원),Deposit_Amount,적요,입금자\n"
                         "2024-03-01,,5000,,,,\n"
                         "2024-03-01,0,,,,,\n"
                         "2024-03-01,\"₩1,200,000원\",,,,홍길동,\n"
                         "2024-03-01,+500,,,,,김\n"
                         "2024-03-01,-30000,,,,,\n");
    ASSERT_EQ(r.unmatchedBank.size(), 2u);
    EXPECT_EQ(r.unmatchedBank[0].row, 3);
    EXPECT_EQ(r.unmatchedBank[0].id, "3");
    EXPECT_EQ(r.unmatchedBank[0].amount, 1200000);
    EXPECT_EQ(r.unmatchedBank[0].name, "홍길동");
    EXPECT_EQ(r.unmatchedBank[0].memo, "홍길동");
    EXPECT_EQ(r.unmatchedBank[1].amount, 500);
    // Only the first column of a name is looked at, even when its cell is empty.
    EXPECT_EQ(test::errorOf([] { run("id,date,금액,금액(원)\nA,2024-03-01,,5", "date,amount\n"); }).message(),
              "1행 금액을 확인하세요.");
    EXPECT_EQ(run("Invoice_ID,date,amount\nA,2024-03-01,5", "date,amount\n").unmatchedLedger.at(0).id, "A");
    EXPECT_EQ(test::errorOf([] { run("invoice-id,date,amount\nA,2024-03-01,5", "date,amount\n"); }).message(),
              "1행 번호·날짜·금액을 확인하세요.");
}

TEST(ReconcileRows, KoreanBankExport) {
    // A bank export: a title above the header, a depositor column named for both directions,
    // CP949's full-width won sign and spaced dates. It once matched nothing (the depositor was
    // taken from 적요) or was refused outright.
    const Report r = run("청구번호,청구일,거래처,청구금액\r\nINV-1,2024. 3. 4.,한빛상사 주식회사,\"￦1,200,000\"\r\n",
                         "거래내역조회\r\n\r\n거래일시,적요,의뢰인/수취인,출금액(원),입금액(원)\r\n"
                         "2024.03.05 10:21:33,타행이체,(주)한빛상사,,\"1,200,000\"\r\n"
                         "2024.03.05 11:00:00,자동이체,,\"55,000\",\r\n"
                         "2024.03.06 12:00:00,타행이체,서울유통,,\"￦60,000\"\r\n");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(ids(r.matched[0].ledger), "INV-1");
    EXPECT_EQ(r.matched[0].bank.at(0).name, "(주)한빛상사");
    ASSERT_EQ(r.unmatchedBank.size(), 1u);
    EXPECT_EQ(r.unmatchedBank[0].row, 3);
    EXPECT_EQ(r.unmatchedBank[0].name, "서울유통");
    EXPECT_EQ(r.unmatchedBank[0].amount, 60000);
    // A whole header still wins over a part of another one.
    const Report exact = run("id,date,amount\n", "date,amount,의뢰인/수취인,의뢰인\n2024-03-01,5,김,이\n");
    EXPECT_EQ(exact.unmatchedBank.at(0).name, "이");
    // Ragged rows under a skipped title are still refused.
    EXPECT_EQ(test::errorOf([] { run("장부\nid,date,amount\nA,2024-03-01,5,9", "date,amount\n"); }).message(),
              "CSV 열 수를 확인하세요.");
}

// KB's classic statement names deposits 맡기신금액, withdrawals 찾으신금액 and the depositor
// 기재내용; it was refused on its first row with the amount message, though every cell was fine.
TEST(ReconcileRows, KBClassicStatementColumns) {
    const Report r = run("청구번호,청구일,거래처,청구금액\nINV-4,2025-10-19,가나유통,\"9,900,000\"\n",
                         "거래일시,적요,기재내용,찾으신금액(원),맡기신금액(원),잔액(원),거래점\n"
                         "2025.10.20 10:15:00,타행이체,(주)가나유통,0,\"9,900,000\",\"12,000,000\",본점\n"
                         "2025.10.21 09:00:00,인터넷,\"사무실 임대료, 10월\",\"1,000,000\",,\"11,000,000\",강남\n");
    ASSERT_EQ(r.matched.size(), 1u);
    EXPECT_EQ(r.matched[0].bank.at(0).name, "(주)가나유통");
    EXPECT_EQ(r.matched[0].bank.at(0).amount, 9900000);
    EXPECT_TRUE(r.unmatchedBank.empty());
}

}  // namespace
}  // namespace yelto
