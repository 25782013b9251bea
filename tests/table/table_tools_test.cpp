#include "table/table_tools.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/reply_bound.h"
#include "support/tool_errors.h"
#include "table/table_clean.h"

namespace yelto {
namespace {

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TableConvertBounds, AHeaderOfTensOfThousandsOfColumnsIsRefused) {
    // "ls;" 21845 times (66 KB) made 21845 columns named alike: cleaning took seconds.
    const TableTool convert(false);
    const YeltoError error = test::errorOf([&] {
        convert.call({{"to", "html"}, {"clean", true}, {"text", repeated("ls;", 21845)}});
    });
    EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
    EXPECT_EQ(error.message(), "열이 너무 많습니다(최대 16384개).");
    EXPECT_EQ(test::errorOf([&] { TableTool(true).call({{"text", repeated("a,", 20000) + "a\n"}}); }).message(),
              "열이 너무 많습니다(최대 16384개).");
}

TEST(TableConvertBounds, ManyEqualColumnNamesGetTheSameSuffixesAsBefore) {
    std::vector<std::string> names(16000, "ls");
    names.push_back("ls_3");  // already taken by then: the next free suffix follows
    names.push_back("ls");
    const std::vector<std::string> unique = uniqueNames(names);
    EXPECT_EQ(unique[0], "ls");
    EXPECT_EQ(unique[1], "ls_2");
    EXPECT_EQ(unique[15999], "ls_16000");
    EXPECT_EQ(unique[16000], "ls_3_2");
    EXPECT_EQ(unique[16001], "ls_16001");
    EXPECT_EQ(uniqueNames({"a", "a_2", "a", "a"}), (std::vector<std::string>{"a", "a_2", "a_3", "a_4"}));
}

TEST(TableConvertBounds, ATableLongerThanTheReplyEndsAtARowWithANote) {
    std::string csv = "id,text\n";
    const std::string cell(200, 'x');
    const std::size_t rows = 100'000;  // about 20 MB of CSV, about 25 MB as JSON
    for (std::size_t i = 0; i < rows; ++i) csv += std::to_string(i) + "," + cell + "\n";
    const TableTool convert(false);
    for (const std::string to : {"json", "csv", "ndjson", "html"}) {
        const MCPToolResult result = convert.call({{"text", csv}, {"to", to}});
        EXPECT_LE(result.content.size(), kMaxReplyContentBytes) << to;
        const std::size_t lastLine = result.content.rfind('\n');
        ASSERT_NE(lastLine, std::string::npos) << to;
        const std::string note = result.content.substr(lastLine + 1);
        EXPECT_TRUE(note.starts_with("표가 길어 처음 ")) << to << ": " << note;
        EXPECT_NE(note.find("행만 씀 (전체 100000행, 최대 "), std::string::npos) << note;
        const JSONValue::Array& notes = *result.structured->get("notes")->arrayValue();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(*notes.back().stringValue(), note);
        // The kept part is whole records: the last one written is complete.
        const std::string kept = result.content.substr(0, lastLine);
        if (to == "json") {
            EXPECT_TRUE(kept.ends_with("]")) << kept.substr(kept.size() - 40);
        } else if (to == "csv" || to == "ndjson") {
            EXPECT_TRUE(kept.ends_with(to == "csv" ? cell : cell + "\"}")) << to;
        }
    }
    // A table that fits is written whole, without a note.
    const MCPToolResult small = convert.call({{"text", "a,b\n1,2\n"}, {"to", "csv"}});
    EXPECT_EQ(small.content.find("표가 길어"), std::string::npos);
}

}  // namespace
}  // namespace yelto
