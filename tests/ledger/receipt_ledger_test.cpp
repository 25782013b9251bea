#include "ledger/receipt_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace yelto {
namespace {

using namespace ReceiptLedger;

std::string money(const std::optional<Decimal>& d) { return d ? d->toString() : "none"; }

const char* const kCafe =
    "블루빈 강남점\n사업자번호 123-45-67891\n2024.03.05 14:22\n아메리카노 2 4,500 9,000\n합계 9,000원\n부가세 818\n"
    "신한카드 1234-****-****-5678\n승인번호 ab12cd";

TEST(ReceiptParse, KoreanCafeReceipt) {
    const Entry e = parse(kCafe, std::nullopt, {}, 2025);
    EXPECT_EQ(e.store, "블루빈 강남점");
    EXPECT_EQ(e.businessNumber, "1234567891");
    EXPECT_EQ(e.businessNumberValid, true);
    EXPECT_EQ(e.date, "2024-03-05");
    EXPECT_EQ(e.time, "14:22:00");
    EXPECT_EQ(money(e.total), "9000");
    EXPECT_EQ(money(e.vat), "818");
    EXPECT_EQ(money(e.supply), "none");
    EXPECT_EQ(e.currency, "KRW");
    EXPECT_EQ(e.category, "카페");
    EXPECT_EQ(e.paymentMethod, "신한카드 ****5678");
    EXPECT_EQ(e.approvalNumber, "AB12CD");
    ASSERT_EQ(e.items.size(), 1u);
    EXPECT_EQ(e.items[0].name, "아메리카노");
    EXPECT_EQ(e.items[0].qty, 2);
    EXPECT_EQ(e.items[0].unitPrice.toString(), "4500");
    EXPECT_EQ(e.items[0].amount.toString(), "9000");
    EXPECT_EQ(e.confidence, 1.0);
    EXPECT_TRUE(e.warnings.empty());
}

TEST(ReceiptParse, FullWidthDigitsReadAsOrdinaryOnes) {
    // Pasted full-width text once gave no date, total or business number at all.
    const Entry wide = parse("블루빈 강남점\r\n사업자번호：１２３－４５－６７８９１\r\n２０２４．０３．０５ １４：２２\r\n"
                             "합계：９，０００원\r\n현금",
                             std::nullopt, {}, 2025);
    const Entry plain =
        parse("블루빈 강남점\n사업자번호: 123-45-67891\n2024.03.05 14:22\n합계: 9,000원\n현금", std::nullopt, {}, 2025);
    EXPECT_EQ(plain.businessNumber, "1234567891");
    EXPECT_EQ(plain.date, "2024-03-05");
    EXPECT_EQ(money(plain.total), "9000");
    EXPECT_EQ(std::tie(wide.store, wide.businessNumber, wide.businessNumberValid, wide.date, wide.time, wide.currency),
              std::tie(plain.store, plain.businessNumber, plain.businessNumberValid, plain.date, plain.time, plain.currency));
    EXPECT_EQ(money(wide.total), money(plain.total));
    EXPECT_EQ(wide.warnings.size(), plain.warnings.size());
}

TEST(ReceiptParse, LabelledStoreAndEstimatedTotal) {
    const Entry e = parse("가맹점명: 소나무분식 대표자\n3월 5일 12:30\n공급가액 10,000\n부가세 1,000\n현금", std::nullopt, {}, 2025);
    EXPECT_EQ(e.store, "소나무분식");
    EXPECT_EQ(e.date, "2025-03-05");
    EXPECT_EQ(e.time, "12:30:00");
    EXPECT_EQ(money(e.total), "11000");
    EXPECT_EQ(e.paymentMethod, "현금");
    EXPECT_EQ(e.category, "식비");
    EXPECT_DOUBLE_EQ(e.confidence, 0.8);
    EXPECT_EQ(e.warnings, (std::vector<std::string>{"연도 추정: 2025", "공급가액과 부가세로 합계 추정", "사업자번호 누락"}));
}

// A tax invoice names its supplier after "공급자 상호:" and the buyer after "공급받는자"; VAT may be
// written inside the total's parentheses and the approval without the word 번호.
TEST(ReceiptParse, TaxInvoiceSupplierVatInParenthesesAndBareApproval) {
    const Entry e = parse(
        "전자세금계산서\n공급받는자 상호: 미래기획\n공급자 상호: 한빛상사\n작성일 2024-03-05\n"
        "합계 54,000 (부가세 포함 4,909)\n승인 77712345",
        std::nullopt, {}, 2025);
    EXPECT_EQ(e.store, "한빛상사");
    EXPECT_EQ(money(e.total), "54000");
    EXPECT_EQ(money(e.vat), "4909");
    EXPECT_EQ(e.approvalNumber, "77712345");
    EXPECT_EQ(e.date, "2024-03-05");

    // Without parentheses "부가세 포함" qualifies the total, and a bare 승인 takes only a number.
    const Entry plain = parse("부가세 포함 54,000\n승인 2024", std::nullopt, {}, 2025);
    EXPECT_EQ(money(plain.vat), "none");
    EXPECT_EQ(plain.approvalNumber, std::nullopt);
    const Entry labelled = parse("승인 금액 9,000\n승인번호 ab12cd", std::nullopt, {}, 2025);
    EXPECT_EQ(labelled.approvalNumber, "AB12CD");
    EXPECT_EQ(money(labelled.total), "9000");
}

// An approval label is a whole word followed by a code that holds a digit: "AUTHORIZED
// SIGNATURE" on two different receipts once gave both the code ORIZED, and the ledger then
// dropped the second receipt as a duplicate.
TEST(ReceiptParse, ApprovalLabelIsAWordBeforeACodeWithADigit) {
    const std::tuple<const char*, std::optional<std::string>> cases[] = {
        {"TOTAL 3.49\nAUTHORIZED SIGNATURE", std::nullopt},
        {"Authentic Italian Pizza\nTOTAL 12.00", std::nullopt},
        {"APPROVAL CODE: APPROVED", std::nullopt},
        {"AUTH CODE: 04523B", "04523B"},
        {"AUTHCODE:123456", "123456"},
        {"Authorization No. 7781-22", "7781-22"},
        {"approval 00A1", "00A1"},
    };
    for (const auto& [text, approval] : cases)
        EXPECT_EQ(parse(text, std::nullopt, {}, 2025).approvalNumber, approval) << text;

    const std::vector<Entry> two = {
        parse("WALMART\n2024-02-10 10:15\nTOTAL 3.49\nVISA\nAUTHORIZED SIGNATURE", std::nullopt, {}, 2025),
        parse("SHELL\n2024-02-11 18:01\nTOTAL 40.00\nMASTERCARD\nAUTHORIZED SIGNATURE", std::nullopt, {},
              2025)};
    const Report report = ledger(two);
    EXPECT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.summary.duplicates, 0);
}

// US receipts print the branch as "STORE #176 - (916) 456-1853": a label whose text holds no
// letter names no store, so the first line that reads like a name is taken instead.
TEST(ReceiptParse, StoreLabelWithoutALetterFallsBackToTheFirstNameLine) {
    const Entry e = parse("TRADER JOE'S\n2001 Point West Way\nSTORE #176 - (916) 456-1853\nBANANAS 0.29\n"
                          "TOTAL $0.29",
                          std::nullopt, {}, 2025);
    EXPECT_EQ(e.store, "TRADER JOE'S");
    EXPECT_EQ(parse("가맹점: 소나무분식\n블루빈", std::nullopt, {}, 2025).store, "소나무분식");
    EXPECT_EQ(parse("Store: 12-34\n영수증\n블루빈", std::nullopt, {}, 2025).store, "블루빈");
}

// A long run of mask characters (a separator line of stars) made the masked-card scan try the run
// from every character; past a few thousand it hit the regex limit and the card was lost.
TEST(ReceiptParse, LongMaskRunKeepsTheCard) {
    for (const char mask : {'*', 'x', 'X'}) {
        const Entry e = parse("블루빈\n" + std::string(20000, mask) + "\n신한카드 1234-****-****-5678\n합계 1,000",
                              std::nullopt, {}, 2025);
        EXPECT_EQ(e.paymentMethod, "신한카드 ****5678") << mask;
    }
    EXPECT_EQ(parse("카드 xx**5678", std::nullopt, {}, 2025).paymentMethod, "카드 ****5678");
}

// An e-mail receipt pasted as one long line of markup spent the amount scan's limit on its own,
// and every amount of the receipt was lost. The lines are then read in windows: the long one
// yields nothing, the short ones keep their amounts.
TEST(ReceiptParse, ALongLineDoesNotCostTheOtherLinesTheirAmounts) {
    std::string junk;
    while (junk.size() < 120000) junk += "<td class=\"x\">가나다</td> ";
    const Entry e = parse("블루빈\n" + junk + "\n합계 9,000\n부가세 818", std::nullopt, {}, 2025);
    EXPECT_EQ(money(e.total), "9000");
    EXPECT_EQ(money(e.vat), "818");
}

TEST(ReceiptParse, EmptyText) {
    const Entry e = parse("", std::nullopt, {}, std::nullopt);
    EXPECT_FALSE(e.store || e.businessNumber || e.date || e.time || e.total || e.vat || e.supply ||
                 e.paymentMethod || e.approvalNumber);
    EXPECT_EQ(e.currency, "KRW");
    EXPECT_EQ(e.category, "기타");
    EXPECT_TRUE(e.items.empty());
    EXPECT_EQ(e.confidence, 0.0);
    EXPECT_EQ(e.warnings, (std::vector<std::string>{"가맹점 누락", "날짜 누락", "합계 누락", "사업자번호 누락", "결제수단 누락"}));
}

TEST(ReceiptParse, FieldCases) {
    // An approval code that reads as a date is not the date.
    Entry e = parse("승인번호 20240305\n합계 1,000", std::nullopt, {}, 2025);
    EXPECT_EQ(e.approvalNumber, "20240305");
    EXPECT_FALSE(e.date);
    // A failed check digit; o, i and l read as digits first.
    e = parse("사업자번호 l23-45-6789o", std::nullopt, {}, 2025);
    EXPECT_EQ(e.businessNumber, "1234567890");
    EXPECT_EQ(e.businessNumberValid, false);
    EXPECT_NE(std::find(e.warnings.begin(), e.warnings.end(), "사업자번호 검증 실패"), e.warnings.end());
    // Currency: table order; the full-width won sign does not count; codes only as words.
    EXPECT_EQ(parse("$5 ₩6", std::nullopt, {}, 2025).currency, "USD");
    EXPECT_EQ(parse("￦6,000", std::nullopt, {}, 2025).currency, "KRW");
    EXPECT_EQ(parse("EUROPE NEUROLOGY", std::nullopt, {}, 2025).currency, "KRW");
    EXPECT_EQ(parse("Total EUR 12,50", std::nullopt, {}, 2025).currency, "EUR");
    // A labelled masked card number is no store, and no other line is tried.
    EXPECT_FALSE(parse("가맹점: 1234-****-****-5678\n소나무분식", std::nullopt, {}, 2025).store);
    // Headings, dates and card numbers are passed over.
    EXPECT_EQ(parse("영수증\n2024.03.05 14:22\n1234-****-****-5678\n소나무분식", std::nullopt, {}, 2025).store, "소나무분식");
    // The file label is copied unchanged.
    EXPECT_EQ(parse("x", std::string("a/b.txt"), {}, 2025).file, "a/b.txt");
}

bool warned(const Entry& e, std::string_view start) {
    return std::any_of(e.warnings.begin(), e.warnings.end(), [&](const std::string& w) { return w.starts_with(start); });
}

// Receipts from abroad and from scanners: a currency code between the label and the amount, an
// order of day and month that only the receipt's other dates can settle, a barcode's digits.
TEST(ReceiptParse, ForeignReceiptsDatesAndBarcodes) {
    Entry e = parse("SAM SAM TRADING CO\nDate: 29-12-2017\nTOTAL       RM 14.10\nCASH        RM 20.00", std::nullopt, {}, 2025);
    EXPECT_EQ(money(e.total), "14.1");
    EXPECT_EQ(e.currency, "MYR");
    EXPECT_EQ(e.date, "2017-12-29");
    EXPECT_EQ(parse("TOTAL SGD 8.50", std::nullopt, {}, 2025).currency, "SGD");
    EXPECT_EQ(money(parse("Total (RM) : 33.00", std::nullopt, {}, 2025).total), "33");
    EXPECT_EQ(parse("FORM RMA-22 합계 1,000", std::nullopt, {}, 2025).currency, "KRW");  // RM only as a word

    struct DateCase {
        const char* text;
        std::optional<std::string> date;
        bool flagged;
    };
    const DateCase dates[] = {
        {"Invoice 06/03/2018\nDue 21/03/2018\nTOTAL 10.00", "2018-03-06", true},  // the others print day first
        {"Invoice 06/03/2018\nDue 03/21/2018\nTOTAL 10.00", "2018-06-03", true},  // month first
        {"Invoice 06/03/2018\nTOTAL 10.00", "2018-06-03", true},                   // nothing says: month first, flagged
        {"Invoice 29-12-2017\nTOTAL 10.00", "2017-12-29", false},
        {"Invoice 05/05/2018\nTOTAL 10.00", "2018-05-05", false},
        {"2024.03.05 14:22\n합계 9,000", "2024-03-05", false},
    };
    for (const DateCase& c : dates) {
        const Entry d = parse(c.text, std::nullopt, {}, 2025);
        EXPECT_EQ(d.date, c.date) << c.text;
        EXPECT_EQ(warned(d, "날짜의 일·월 순서 확인 필요"), c.flagged) << c.text;
    }

    // A barcode's digits, whole or in part, are no card number; a masked or grouped one is.
    for (const char* text : {"8801234567890\n합계 1,000\n현금", "1234567890123456\nTOTAL 10.00", "*8809012345678123*\nTOTAL 10.00"})
        EXPECT_EQ(parse(text, std::nullopt, {}, 2025).paymentMethod.value_or("").find("****"), std::string::npos) << text;
    EXPECT_EQ(parse("VISA 4556 7375 8689 9855\nTOTAL 10.00", std::nullopt, {}, 2025).paymentMethod, "VISA ****9855");
    EXPECT_EQ(parse("카드 1234-56**-****-7890\n합계 1,000", std::nullopt, {}, 2025).paymentMethod, "카드 ****7890");
}

// Korean tax invoices name the supply amount in several ways; a row whose figures disagree is
// named, its unit price taken from the amount printed; compatibility letters read plain.
TEST(ReceiptParse, SupplyNamesRowChecksAndItemNames) {
    for (const char* label : {"과세물품가액", "과세 물품가액", "과세금액", "공급가액"}) {
        const Entry e = parse(std::string("마트\n") + label + " 9,091\n부가세 909\n합계 10,000", std::nullopt, {}, 2025);
        EXPECT_EQ(money(e.supply), "9091") << label;
        EXPECT_EQ(money(e.total), "10000") << label;
    }
    const Entry e = parse("마트\n생수 1Ｌ 3 1,200 3,000\n우유 2 2,500 5,000\n합계 8,000", std::nullopt, {}, 2025);
    ASSERT_EQ(e.items.size(), 2u);
    EXPECT_EQ(e.items[0].name, "생수 1L");
    EXPECT_EQ(e.items[0].amount.toString(), "3000");
    EXPECT_EQ(e.items[0].unitPrice.toString(), "1000");
    EXPECT_TRUE(warned(e, "품목 금액 불일치: 생수 1L")) << (e.warnings.empty() ? "" : e.warnings.front());
    EXPECT_EQ(e.items[1].unitPrice.toString(), "2500");
    EXPECT_FALSE(warned(e, "품목 금액 불일치: 우유"));
}

Entry entry(std::string store, std::string total, std::optional<std::string> date, std::optional<std::string> time,
            std::string currency = "KRW") {
    Entry e;
    e.store = std::move(store);
    e.total = Decimal::parse(total);
    e.date = std::move(date);
    e.time = std::move(time);
    e.currency = std::move(currency);
    e.category = "카페";
    return e;
}

TEST(ReceiptLedgerDuplicates, ApprovalNumbers) {
    Entry a = entry("A", "100", std::nullopt, std::nullopt);
    Entry b = entry("B", "200", std::nullopt, std::nullopt);
    a.approvalNumber = b.approvalNumber = "X1";
    const Report r = ledger({a, b});
    EXPECT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.summary.duplicates, 1);
}

TEST(ReceiptLedgerDuplicates, WithinTwoMinutes) {
    const auto kept = [](std::vector<Entry> entries) {
        const Report r = ledger(entries);
        EXPECT_EQ(r.summary.duplicates, static_cast<std::int64_t>(entries.size() - r.entries.size()));
        return r.entries.size();
    };
    const std::string day = "2024-03-05";
    EXPECT_EQ(kept({entry("Blue Bean", "4500", day, "14:22:00"), entry("bluebean", "4500", day, "14:23:30")}), 1u);
    EXPECT_EQ(kept({entry("Blue Bean", "4500", day, "14:22:00"), entry("bluebean", "4500", day, "14:24:01")}), 2u);
    EXPECT_EQ(kept({entry("Blue Bean", "4500", day, "14:22:00"), entry("bluebean", "4500", day, "14:23:30", "USD")}), 2u);
    EXPECT_EQ(kept({entry("Blue Bean", "4500", day, "14:22:00"), entry("bluebean", "4501", day, "14:23:30")}), 2u);
    EXPECT_EQ(kept({entry("Blue Bean", "4500", day, std::nullopt), entry("bluebean", "4500", day, "14:23:30")}), 2u);
    // 4500 and 4500.00 are one total.
    EXPECT_EQ(kept({entry("A", "4500", day, "14:22:00"), entry("a", "4500.00", day, "14:22:10")}), 1u);
    // The dropped second does not count against the third.
    EXPECT_EQ(kept({entry("A", "1", day, "14:00:00"), entry("A", "1", day, "14:01:30"), entry("A", "1", day, "14:03:00")}),
              2u);
    // Midnight lies between two days.
    EXPECT_EQ(kept({entry("A", "1", "2024-03-05", "23:59:30"), entry("A", "1", "2024-03-06", "00:00:40")}), 1u);
}

TEST(ReceiptLedgerDuplicates, ApprovalStaysRecordedWhenTheTimeRuleDrops) {
    Entry first = entry("A", "1", "2024-03-05", "14:00:00");
    Entry second = entry("A", "1", "2024-03-05", "14:00:30");
    second.approvalNumber = "Q9";
    Entry third = entry("B", "7", std::nullopt, std::nullopt);
    third.approvalNumber = "Q9";
    const Report r = ledger({first, second, third});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.summary.duplicates, 2);
}

TEST(ReceiptLedgerSums, MonthsVATAndCSV) {
    Entry a = entry("카페 \"하나\"", "9000", "2024-03-05", std::nullopt);
    a.vat = Decimal::parse("818");
    a.businessNumber = "1234567891";
    a.businessNumberValid = true;
    Entry b = entry("B", "4500", "2024-03-20", std::nullopt);
    b.vat = Decimal::parse("818");
    b.businessNumberValid = false;
    Entry c = entry("C", "10.00", std::nullopt, std::nullopt);
    c.category = "식비, 회의";
    c.vat = Decimal::parse("1.50");
    Entry d = entry("line\nbreak", "0", std::nullopt, std::nullopt);
    d.total.reset();
    d.file = "r\rx.txt";
    const Report r = ledger({a, b, c, d});
    EXPECT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.summary.monthly.at("2024-03").at("KRW").at("카페").toString(), "13500");
    EXPECT_EQ(r.summary.monthly.at("미상").at("KRW").at("식비, 회의").toString(), "10");
    EXPECT_EQ(r.summary.monthly.at("미상").at("KRW").size(), 1u);  // no total, no sum
    EXPECT_EQ(r.summary.deductibleVAT.at("KRW").toString(), "819.5");
    EXPECT_EQ(r.csv, std::string(kCSVHeader) +
                         "\n2024-03-05,\"카페 \"\"하나\"\"\",1234567891,카페,,818,9000,,,"
                         "\n2024-03-20,B,,카페,,818,4500,,,"
                         "\n,C,,\"식비, 회의\",,1.5,10,,,"
                         "\n,\"line\nbreak\",,카페,,,,,,\"r\rx.txt\"");
    EXPECT_EQ(ledger({}).csv, kCSVHeader);
}

TEST(ReceiptLedgerSums, CSVCellsThatASpreadsheetWouldRunStayText) {
    Entry a = entry("=HYPERLINK(\"http://x.example\",\"환불\")", "9000", "2024-03-05", std::nullopt);
    a.file = "@SUM(A1).txt";
    Entry b = entry("+82 2-123-4567 상점", "-4500", "2024-03-06", std::nullopt);
    const Report r = ledger({a, b});
    EXPECT_EQ(r.csv, std::string(kCSVHeader) +
                         "\n2024-03-05,\"'=HYPERLINK(\"\"http://x.example\"\",\"\"환불\"\")\",,카페,,,9000,,,'@SUM(A1).txt"
                         "\n2024-03-06,'+82 2-123-4567 상점,,카페,,,-4500,,,");
}

TEST(ReceiptLedgerJSON, ExactAmountsAndSnakeKeys) {
    Entry a = entry("A", "12345678901234567890.10", "2024-03-05", "10:00:00");
    a.vat = Decimal::parse("-0.50");
    const JSONValue json = toJSON(ledger({a}));
    const std::string text = writeJSON(json).value_or("");
    EXPECT_NE(text.find("\"total\":12345678901234567890.1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"vat\":-0.5"), std::string::npos) << text;
    EXPECT_NE(text.find("\"deductible_vat\":{\"KRW\":-0.5}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"monthly\":{\"2024-03\":{\"KRW\":{\"카페\":12345678901234567890.1}}}"), std::string::npos) << text;
    EXPECT_EQ(text.find("business_number"), std::string::npos);  // absent fields are left out
}

}  // namespace
}  // namespace yelto
