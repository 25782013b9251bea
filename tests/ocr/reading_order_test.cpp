#include "ocr/reading_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace yelto {
namespace {

// A line named by its text whose box has the given x, vertical centre and height.
OCRLine line(std::string text, double x, double midY, double height) {
    return OCRLine{std::move(text), 0.9, NormalizedBox{x, midY - height / 2, 0.1, height}};
}

std::vector<std::string> texts(const std::vector<OCRLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

struct Case {
    std::string name;
    std::vector<OCRLine> input;
    std::vector<std::string> expected;
};

TEST(ReadingOrder, SortsRowsTopDownAndEachRowLeftToRight) {
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one line", {line("a", 0.5, 0.5, 0.1)}, {"a"}},
        {"rows by centre", {line("low", 0.1, 0.8, 0.05), line("high", 0.1, 0.2, 0.05)}, {"high", "low"}},
        // Left comes first within a row even though its centre is lower.
        {"same row", {line("right", 0.6, 0.50, 0.1), line("left", 0.1, 0.52, 0.1)}, {"left", "right"}},
        // Reference height 0.06 (the middle one): 0.12 is 0.02 from the row's first line and
        // joins it; 0.14 is 0.04 from it and starts a row, though only 0.02 from 0.12.
        {"not transitive",
         {line("c", 0.0, 0.14, 0.06), line("b", 0.5, 0.12, 0.06), line("a", 0.9, 0.10, 0.06)},
         {"b", "a", "c"}},
        // Equal x keeps the order by centre; equal centres keep the input order.
        {"ties", {line("second", 0.1, 0.31, 0.1), line("first", 0.1, 0.30, 0.1)}, {"first", "second"}},
        {"equal centres", {line("p", 0.1, 0.3, 0.1), line("q", 0.1, 0.3, 0.1)}, {"p", "q"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(ReadingOrder::sort(c.input)), c.expected) << c.name;
}

TEST(ReadingOrder, HalfTheReferenceHeightStillJoinsARow) {
    // Binary fractions keep the centres exact. Heights 1/8, 2/8, 3/8, 4/8 give the reference
    // 3/8 (the upper median): centres 3/16 apart share a row.
    const std::vector<OCRLine> joined = {line("b", 0.5, 0.5, 0.25), line("a", 0.1, 0.6875, 0.125),
                                         line("z", 0.9, 0.875, 0.375), line("y", 0.0, 0.9375, 0.5)};
    EXPECT_EQ(texts(ReadingOrder::sort(joined)), (std::vector<std::string>{"a", "b", "y", "z"}));

    // Heights 1/8, 2/8, 3/8 give 2/8: centres 1/8 apart share a row, a little more does not.
    EXPECT_EQ(texts(ReadingOrder::sort({line("r", 0.5, 0.25, 0.125), line("l", 0.1, 0.375, 0.25),
                                        line("x", 0, 0.875, 0.375)})),
              (std::vector<std::string>{"l", "r", "x"}));
    EXPECT_EQ(texts(ReadingOrder::sort({line("r", 0.5, 0.25, 0.125), line("l", 0.1, 0.376, 0.25),
                                        line("x", 0, 0.875, 0.375)})),
              (std::vector<std::string>{"r", "l", "x"}));
}

TEST(ReadingOrder, NaNBoxesGiveAPermutationOfTheInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<OCRLine> input;
    for (int i = 0; i < 40; ++i)
        input.push_back(line(std::to_string(i), i % 3 ? nan : 0.1 * (i % 7), i % 5 ? 0.02 * i : nan, 0.05));
    auto sortedTexts = texts(ReadingOrder::sort(input));
    auto inputTexts = texts(input);
    std::sort(sortedTexts.begin(), sortedTexts.end());
    std::sort(inputTexts.begin(), inputTexts.end());
    EXPECT_EQ(sortedTexts, inputTexts);
}

OCRLine boxed(std::string text, double x, double y, double width, double height = 0.04) {
    return OCRLine{std::move(text), 0.9, NormalizedBox{x, y, width, height}};
}

// A printed page of two columns under a title is read column after column, the rows of a table
// or a receipt beside each other as before.
TEST(ReadingOrder, TwoColumnsOfProseAreReadOneAfterTheOther) {
    std::vector<OCRLine> page = {boxed("Notes on the harbour survey", 0.1, 0.05, 0.8)};
    const char* leftText[] = {"The survey began at dawn", "when the tide was lowest and", "the boats had left the quay", "for the outer banks."};
    const char* rightText[] = {"By noon the second team", "had mapped the eastern wall", "and found the old mooring", "rings still in place."};
    for (int i = 0; i < 4; ++i) {
        page.push_back(boxed(rightText[i], 0.54, 0.15 + 0.06 * i, i == 3 ? 0.25 : 0.4));
        page.push_back(boxed(leftText[i], 0.06, 0.15 + 0.06 * i, i == 3 ? 0.22 : 0.4));
    }
    page.push_back(boxed("page 12 of the harbour report", 0.3, 0.9, 0.4));
    std::vector<std::string> expected = {"Notes on the harbour survey"};
    for (const char* t : leftText) expected.push_back(t);
    for (const char* t : rightText) expected.push_back(t);
    expected.push_back("page 12 of the harbour report");
    EXPECT_EQ(texts(ReadingOrder::sort(page)), expected);
    EXPECT_EQ(ReadingOrder::rows(page).substr(0, 53), "Notes on the harbour survey\nThe survey began at dawn\n");

    // A receipt: names of all widths, a narrow column of prices; a form of labels and values.
    std::vector<OCRLine> receipt, form;
    const char* items[] = {"Americano large", "Cafe latte (ICE) extra shot", "Croissant", "Sparkling water 500ml"};
    const char* labels[] = {"Name", "Shipping address", "Phone", "Delivery note"};
    const char* values[] = {"Kim Minji of the north office", "12 Long Street, Springfield 0421", "010-1234-5678 (evenings)", "Leave it with the front desk"};
    for (int i = 0; i < 4; ++i) {
        receipt.push_back(boxed("12,500", 0.8, 0.1 + 0.06 * i, 0.14));
        receipt.push_back(boxed(items[i], 0.05, 0.1 + 0.06 * i, 0.1 + 0.1 * i));
        form.push_back(boxed(values[i], 0.4, 0.1 + 0.06 * i, 0.5));
        form.push_back(boxed(labels[i], 0.05, 0.1 + 0.06 * i, 0.06 + 0.05 * (i % 2)));
    }
    for (const auto* table : {&receipt, &form}) {
        const std::vector<OCRLine> sorted = ReadingOrder::sort(*table);
        for (std::size_t i = 0; i < sorted.size(); i += 2) EXPECT_LT(sorted[i].box.x, sorted[i + 1].box.x) << sorted[i].text;
    }
}

TEST(ReadingOrderRows, LaysLinesOutAsTextRows) {
    struct RowsCase {
        std::string name;
        std::vector<OCRLine> input;
        std::string expected;
    };
    const std::vector<RowsCase> cases = {
        {"no lines", {}, ""},
        {"one line", {line("only", 0.3, 0.5, 0.02)}, "only"},
        {"two columns then a row", {line("C", 0.1, 0.310, 0.02), line("B", 0.4, 0.115, 0.02), line("A", 0.1, 0.110, 0.02)},
         "A  B\nC"},
        // Measured from the row's first line, not from the line added last.
        {"first line of the row", {line("L1", 0.1, 0.100, 0.02), line("L2", 0.4, 0.108, 0.02), line("L3", 0.7, 0.116, 0.02)},
         "L1  L2\nL3"},
        // Reading order puts L2 first in its row; the walk then measures from L2.
        {"reordered row", {line("L1", 0.1, 0.100, 0.02), line("L2", 0.05, 0.108, 0.02), line("L3", 0.7, 0.116, 0.02)},
         "L2  L1  L3"},
        // Binary fractions: exactly half the reference height joins, a little more does not.
        {"half joins", {line("a", 0.1, 0.5, 0.25), line("b", 0.5, 0.625, 0.25)}, "a  b"},
        {"more opens", {line("a", 0.1, 0.5, 0.25), line("b", 0.5, 0.6251, 0.25)}, "a\nb"},
        {"texts kept as they are", {line(" x ", 0.1, 0.5, 0.1), line("", 0.5, 0.5, 0.1), line("y", 0.9, 0.5, 0.1)},
         " x     y"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadingOrder::rows(c.input), c.expected) << c.name;
}

TEST(ReadingOrderRows, PixelBoxesGiveTheSameRows) {
    const std::vector<OCRLine> fractions = {line("A", 0.1, 0.110, 0.02), line("B", 0.4, 0.115, 0.02),
                                            line("C", 0.1, 0.310, 0.02)};
    std::vector<OCRLine> pixels = fractions;
    for (auto& l : pixels) l.box = NormalizedBox{l.box.x * 1000, l.box.y * 1000, l.box.width * 1000, l.box.height * 1000};
    EXPECT_EQ(ReadingOrder::rows(pixels), ReadingOrder::rows(fractions));
}

}  // namespace
}  // namespace yelto
