#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text/term_expansion.h"

using namespace yelto;

namespace {

// The rows of a term<TAB>words file in order, skipping comments and empty lines as the build does.
std::vector<std::pair<std::string, std::string>> fileRows(const std::string& name) {
    std::ifstream in(std::string(YELTO_SOURCE_DIR) + "/src/text/data/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

}  // namespace

// The built-in tables keep their texts as offsets into one string: every row must come out as
// the file has it, byte for byte.
TEST(TermTables, PairsAreTheRowsOfTheirFiles) {
    const struct {
        const char* file;
        std::span<const TermPair> pairs;
    } tables[] = {
        {"task_terms.tsv", KoreanTaskTerms::pairs()},
        {"code_terms.tsv", KoreanCodeTerms::pairs()},
    };
    for (const auto& table : tables) {
        const auto rows = fileRows(table.file);
        ASSERT_EQ(table.pairs.size(), rows.size()) << table.file;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(table.pairs[i].trigger, rows[i].first) << table.file << " row " << i;
            EXPECT_EQ(table.pairs[i].expansion, rows[i].second) << table.file << " row " << i;
        }
    }
}
