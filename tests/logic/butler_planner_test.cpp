#include "logic/butler_planner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.h"
#include "logic/logic_support.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/unicode.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using Item = ButlerPlanner::Item;

// One page that reads "Invoice 42".
const std::string kPDF = R"(%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj
4 0 obj << /Length 44 >> stream
BT /F1 18 Tf 20 40 Td (Invoice 42) Tj ET
endstream endobj
5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
trailer << /Root 1 0 R >>
%%EOF
)";

class Butler : public ::testing::Test {
protected:
    fs::path root() const { return fs::canonical(folder_.path()); }
    fs::path at(const std::string& name) const { return root() / name; }
    std::string put(const std::string& name, const std::string& content = "x") const { return folder_.write(name, content); }
    JSONValue recordOf(const std::string& id) const {
        return *parseJSON(test::readFile(ButlerPlanner::recordPath(data_.path(), id)));
    }

    test::TempDir folder_;
    test::TempDir data_;
};

TEST(ButlerClean, Names) {
    struct Row {
        std::string in, out;
    };
    for (const Row& row : {Row{"..x/", "x"}, Row{"a:b*c", "abc"}, Row{" \t보고서. ", "보고서"}, Row{"a\x01" "b\n", "ab"},
                           Row{std::string(100, 'n'), std::string(80, 'n')}}) {
        EXPECT_EQ(ButlerPlanner::clean(row.in), row.out) << row.in;
    }
    for (const std::string bad : {"...", "   ", "", "/:*"})
        EXPECT_EQ(test::errorOf([&] { ButlerPlanner::clean(bad); }).message(), "빈 이름") << bad;
}

TEST_F(Butler, ScanListsTopLevelFilesWithPreviews) {
    put("b.txt", std::string(3000, 'b'));
    put("a.md", "# 제목\n");
    put("bin.dat", std::string("ab\0cd", 5));
    put(".hidden", "h");
    put("sub/inner.txt", "i");
    std::string thumbs;
    for (int i = 0; i < 1023; ++i) thumbs += "👍🏽";
    put("cut.txt", thumbs + "a👍🏽 and more");  // the byte bound cuts the last emoji's skin tone
    fs::create_symlink(at("a.md"), at("link.md"));
    put("broken.pdf", "not a pdf");
    put("invoice.pdf", kPDF);
    const JSONValue result = ButlerPlanner::scan(folder_.path(), std::nullopt);
    std::vector<std::string> sources, previews;
    for (const JSONValue& f : *result.get("files")->arrayValue()) {
        sources.push_back(*f.get("source")->stringValue());
        previews.push_back(*f.get("preview")->stringValue());
    }
    EXPECT_EQ(sources, (std::vector<std::string>{"a.md", "b.txt", "bin.dat", "broken.pdf", "cut.txt", "invoice.pdf"}));
    EXPECT_EQ(previews[0], "# 제목\n");
    EXPECT_EQ(previews[1], std::string(2000, 'b'));
    EXPECT_EQ(previews[2], "");
    EXPECT_EQ(previews[3], "");
    EXPECT_EQ(previews[5], "Invoice 42\n\n\f");
    EXPECT_EQ(previews[4], thumbs + "a👍\xEF\xBF\xBD");
    const JSONValue& first = (*result.get("files")->arrayValue())[0];
    EXPECT_EQ(*first.get("name"), JSONValue("a"));
    EXPECT_EQ(*first.get("extension"), JSONValue("md"));
    EXPECT_EQ(*first.get("size"), JSONValue(9));
}

// A name in CP949 (보고서.txt, as an old Korean archive leaves it) next to one that holds U+FFFD
// itself: the first used to be listed as "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.txt", a plan of
// every listed file then failed as a whole, and a plan of that text could name the other file.
TEST_F(Butler, ScanListsOnlyNamesAPlanCanNameBack) {
    put("\xBA\xB8\xB0\xED\xBC\xAD.txt", "cp949");
    put("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.txt", "own");
    put("ok.txt", "ok");
    const JSONValue scanned = ButlerPlanner::scan(folder_.path(), std::nullopt);
    std::vector<Item> items;
    for (const JSONValue& f : *scanned.get("files")->arrayValue())
        items.push_back({{"source", *f.get("source")->stringValue()}, {"date", "2024-05"}, {"category", "c"}});
    ASSERT_EQ(items.size(), 2u);
    const auto moves = ButlerPlanner::plan(folder_.path(), items);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].source, at("ok.txt"));
    EXPECT_EQ(test::readFile(moves[1].source.native()), "own");
}

TEST_F(Butler, ScanSinceKeepsFilesModifiedAtOrAfterIt) {
    const auto set = [&](const std::string& name, long seconds) {
        const std::string path = put(name);
        const utimbuf times{seconds, seconds};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    };
    set("old.txt", 1714521599);   // 2024-04-30T23:59:59Z
    set("edge.txt", 1714521600);  // 2024-05-01T00:00:00Z
    const auto since = parseISODateTime("2024-05-01T00:00:00Z");
    const JSONValue result = ButlerPlanner::scan(folder_.path(), since);
    ASSERT_EQ(result.get("files")->arrayValue()->size(), 1u);
    EXPECT_EQ(*(*result.get("files")->arrayValue())[0].get("modified"), JSONValue("2024-05-01T00:00:00Z"));
}

TEST_F(Butler, PlanRefusals) {
    put("a.txt");
    fs::create_directory(at("folder"));
    put("taken");  // a file where a category folder would go
    struct Row {
        Item item;
        std::string message;
    };
    for (const Row& row : std::vector<Row>{
             {{{"source", "x/a.txt"}, {"date", "2024-05"}, {"category", "c"}}, "source·date 오류"},
             {{{"source", "a.txt"}, {"date", "2024-13"}, {"category", "c"}}, "source·date 오류"},
             {{{"source", "a.txt"}, {"date", "24-05"}, {"category", "c"}}, "source·date 오류"},
             {{{"source", "a.txt"}, {"category", "c"}}, "source·date 오류"},
             {{}, "source·date 오류"},
             {{{"source", "folder"}, {"date", "2024-05"}, {"category", "c"}}, "일반 파일 필요"},
             {{{"source", "a.txt"}, {"date", "2024-05"}}, "빈 이름"},
             {{{"source", "a.txt"}, {"date", "2024-05"}, {"category", "taken"}}, "대상 폴더 오류"},
         }) {
        EXPECT_EQ(test::errorOf([&] { ButlerPlanner::plan(folder_.path(), {row.item}); }).message(), row.message);
    }
    EXPECT_EQ(test::errorOf([&] {
                  ButlerPlanner::plan(folder_.path(), {{{"source", "a.txt"}, {"date", "2024-05"}, {"category", "c"}},
                                                       {{"source", "a.txt"}, {"date", "2024-05"}, {"category", "d"}}});
              }).message(),
              "source·date 오류");
}

TEST_F(Butler, PlanNamesAndCollisions) {
    put("a.txt");
    put("b.txt");
    put("scan.PDF");
    put("README");
    put("c/2024-02/same-2.txt");  // taken on disk, so the second copy becomes -3
    const auto moves = ButlerPlanner::plan(
        folder_.path(), {{{"source", "a.txt"}, {"date", "2024-02-30"}, {"category", "c"}, {"name", "same"}},
                         {{"source", "b.txt"}, {"date", "2024-02"}, {"category", "c"}, {"name", "same"}},
                         {{"source", "scan.PDF"}, {"date", "2024-05"}, {"category", "문서"}, {"name", "영수증"}},
                         {{"source", "README"}, {"date", "2024-05"}, {"category", "문서"}}});
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0], (ButlerPlanner::Move{at("a.txt"), at("c/2024-02/same.txt")}));
    EXPECT_EQ(moves[1].destination, at("c/2024-02/same-3.txt"));
    EXPECT_EQ(moves[2].destination, at("문서/2024-05/영수증.PDF"));
    EXPECT_EQ(moves[3].destination, at("문서/2024-05/README"));
}

TEST_F(Butler, DryRunTouchesNothing) {
    put("a.txt");
    const JSONValue r = ButlerPlanner::apply(folder_.path(), {{{"source", "a.txt"}, {"date", "2024-05"}, {"category", "c"}}},
                                             data_.path(), true);
    EXPECT_EQ(*r.get("dryRun"), JSONValue(true));
    EXPECT_EQ(r.get("moves")->arrayValue()->size(), 1u);
    EXPECT_FALSE(fs::exists(at("c")));
    EXPECT_FALSE(fs::exists(fs::path(data_.path()) / "butler"));
}

TEST_F(Butler, ApplyStopsAtTheFirstFailureAndRecordsExactlyTheDoneMoves) {
    put("one.txt", "1");
    put("two.txt", "2");
    put("three.txt", "3");
    std::string tooLong;  // 80 characters of 8 bytes each: past the file system's name limit
    for (int i = 0; i < 80; ++i) tooLong += "👍🏽";
    const JSONValue r = ButlerPlanner::apply(folder_.path(),
                                             {{{"source", "one.txt"}, {"date", "2024-05"}, {"category", "c"}},
                                              {{"source", "two.txt"}, {"date", "2024-05"}, {"category", "c"}, {"name", tooLong}},
                                              {{"source", "three.txt"}, {"date", "2024-05"}, {"category", "c"}}},
                                             data_.path(), false);
    const std::string id = *r.get("id")->stringValue();
    EXPECT_TRUE(isUUID(id));
    const JSONValue done = JSONValue::array({JSONValue::object(
        {{"source", at("one.txt").native()}, {"destination", at("c/2024-05/one.txt").native()}})});
    EXPECT_EQ(*r.get("moves"), done);
    ASSERT_EQ(r.get("errors")->arrayValue()->size(), 1u);
    EXPECT_EQ(r.get("errors")->arrayValue()->front().stringValue()->rfind(at("c/2024-05").native() + "/" + tooLong, 0), 0u);
    EXPECT_EQ(recordOf(id), done);
    EXPECT_EQ(test::readFile(at("two.txt")), "2");
    EXPECT_EQ(test::readFile(at("three.txt")), "3");
    struct stat st {};
    ASSERT_EQ(::stat(ButlerPlanner::recordPath(data_.path(), id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((fs::path(data_.path()) / "butler").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const JSONValue empty = ButlerPlanner::apply(folder_.path(), {}, data_.path(), false);
    EXPECT_EQ(recordOf(*empty.get("id")->stringValue()), JSONValue::array());
    EXPECT_EQ(*empty.get("errors"), JSONValue::array());
}

TEST_F(Butler, ExclusiveMoveNeverReplacesAFile) {
    const std::string from = put("mine.txt", "mine");
    const std::string to = put("theirs.txt", "theirs");
    EXPECT_EQ(ButlerPlanner::moveExclusive(from, to), EEXIST);
    EXPECT_EQ(test::readFile(from), "mine");
    EXPECT_EQ(test::readFile(to), "theirs");
    EXPECT_EQ(ButlerPlanner::moveExclusive(from, at("free.txt")), 0);
    EXPECT_EQ(test::readFile(at("free.txt")), "mine");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(Butler, UndoRestoresSkipsTakenPlacesAndKeepsThem) {
    put("a.txt", "a");
    put("b.txt", "b");
    const JSONValue r = ButlerPlanner::apply(folder_.path(),
                                             {{{"source", "a.txt"}, {"date", "2024-05"}, {"category", "c"}},
                                              {{"source", "b.txt"}, {"date", "2024-05"}, {"category", "c"}}},
                                             data_.path(), false);
    std::string id = *r.get("id")->stringValue();
    put("a.txt", "new a");  // someone put a new file where a.txt was

    const JSONValue preview = ButlerPlanner::undo(id, data_.path(), true);
    EXPECT_EQ(preview, JSONValue::object({{"dryRun", true},
                                          {"restored", jsonTexts({at("b.txt").native()})},
                                          {"skipped", jsonTexts({at("a.txt").native()})}}));
    EXPECT_FALSE(fs::exists(at("b.txt")));
    EXPECT_EQ(recordOf(id).arrayValue()->size(), 2u);

    // A lower-case id finds the record.
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const JSONValue first = ButlerPlanner::undo(id, data_.path(), false);
    EXPECT_EQ(*first.get("restored"), jsonTexts({at("b.txt").native()}));
    EXPECT_EQ(*first.get("skipped"), jsonTexts({at("a.txt").native()}));
    EXPECT_EQ(test::readFile(at("b.txt")), "b");
    EXPECT_EQ(test::readFile(at("a.txt")), "new a");
    EXPECT_EQ(test::readFile(at("c/2024-05/a.txt")), "a");

    fs::rename(at("a.txt"), at("elsewhere.txt"));
    const JSONValue second = ButlerPlanner::undo(id, data_.path(), false);
    EXPECT_EQ(*second.get("restored"), jsonTexts({at("a.txt").native()}));
    EXPECT_EQ(test::readFile(at("a.txt")), "a");
    EXPECT_EQ(*parseJSON(test::readFile(ButlerPlanner::recordPath(data_.path(), Unicode::toUpper(id)))), JSONValue::array());
}

TEST_F(Butler, RecordWrittenBeforeAMoveThatNeverHappened) {
    // The state a kill between the record write and the move leaves: the file is still at its
    // source, so undo skips the order and keeps it.
    put("a.txt", "a");
    const std::string id = randomUUID();
    const JSONValue record = JSONValue::array({JSONValue::object(
        {{"source", at("a.txt").native()}, {"destination", at("c/2024-05/a.txt").native()}})});
    fs::create_directories(fs::path(data_.path()) / "butler");
    {
        std::ofstream(ButlerPlanner::recordPath(data_.path(), id)) << *writeJSON(record);
    }
    const JSONValue r = ButlerPlanner::undo(id, data_.path(), false);
    EXPECT_EQ(*r.get("skipped"), jsonTexts({at("a.txt").native()}));
    EXPECT_EQ(recordOf(id), record);
    EXPECT_EQ(test::readFile(at("a.txt")), "a");
}

TEST_F(Butler, UndoErrors) {
    EXPECT_EQ(test::errorOf([&] { ButlerPlanner::undo("nope", data_.path(), false); }).message(), "기록 ID 오류");
    const std::string id = randomUUID();
    EXPECT_EQ(test::errorOf([&] { ButlerPlanner::undo(id, data_.path(), false); }).kind(), YeltoError::Kind::NotFound);
    fs::create_directories(fs::path(data_.path()) / "butler");
    std::ofstream(ButlerPlanner::recordPath(data_.path(), id)) << R"([{"source":"/x"}])";
    EXPECT_EQ(test::errorOf([&] { ButlerPlanner::undo(id, data_.path(), false); }).message(), "기록 오류");
}

}  // namespace
}  // namespace yelto
