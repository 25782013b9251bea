#include "vision/photo_search.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/error.h"
#include "core/json.h"
#include "support/test_support.h"
#include "vision/photo_index.h"
#include "vision/photo_query.h"
#include "vision/photo_search_tool.h"
#include "vision/photo_terms.h"

namespace yelto {
namespace {

// Every calendar case of this file reads Seoul time.
const bool kSeoul = [] {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Seoul"));
    return true;
}();

using PhotoSearch::TermSet;
using PhotoSearch::localTime;

TermSet terms(std::string_view text) { return PhotoSearch::makeTermSet(text); }

bool holdsAll(const TermSet& set, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (!set.count(w)) return false;
    return true;
}

TEST(PhotoTermSets, Cases) {
    EXPECT_TRUE(holdsAll(terms("바다 사진"), {"바다", "sea", "beach", "ocean", "shore", "water"}));
    EXPECT_FALSE(terms("바다 사진").count("사진"));
    const TermSet mountain = terms("산");
    EXPECT_TRUE(holdsAll(mountain, {"mountain", "hill", "hik"}));
    EXPECT_FALSE(mountain.count("산"));
    EXPECT_EQ(terms("show me beach photos"), (TermSet{"beach", "concert"}));
    EXPECT_TRUE(holdsAll(terms("수영장"), {"수영장", "swimming_pool", "pool", "swimm"}));
    EXPECT_EQ(terms("Flowers"), (TermSet{"flower"}));
    EXPECT_EQ(terms("Cats"), (TermSet{"cats"}));
    EXPECT_TRUE(terms("").empty());
    EXPECT_TRUE(holdsAll(terms("눈 오는 날"), {"snow", "winter"}));
}

TEST(PhotoTermSets, Stem) {
    const std::pair<const char*, const char*> cases[] = {
        {"puppies", "pupp"}, {"trees", "tre"},   {"hiking", "hik"},  {"flowers", "flower"}, {"tree", "tree"},
        {"thing", "thing"},  {"abies", "abi"},   {"bikes", "bik"},   {"고양이들", "고양이들"}, {"cafés", "cafés"},
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(PhotoSearch::stem(word), stem) << word;
}

TEST(PhotoTermSets, Tables) {
    EXPECT_EQ(PhotoTerms::stopWords().size(), 39u);
    EXPECT_EQ(PhotoTerms::enSyn().size(), 36u);
    ASSERT_EQ(PhotoTerms::koSyn().size(), 111u);
    EXPECT_EQ(PhotoTerms::koSyn().front().trigger, "바닷가");
    EXPECT_EQ(PhotoTerms::koSyn()[17].trigger, "눈 오는");
    EXPECT_EQ(PhotoTerms::koSyn().back().expansion, "ski snow winter");
    // Triggers fire inside longer words (강 of 강아지 too), in table order.
    const auto words = PhotoSearch::expand("강아지");
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 5),
              (std::vector<std::string>{"river", "water", "dog", "puppy", "pet"}));
}

TEST(PhotoTermSets, MemoIsEmptiedWholeAboveItsBound) {
    const std::string first = "memo-first-text";
    PhotoSearch::termSet(first);
    for (int i = 0; PhotoSearch::memoSize() <= 50000; ++i) PhotoSearch::termSet("memo filler " + std::to_string(i));
    EXPECT_EQ(PhotoSearch::memoSize(), 50001u);
    PhotoSearch::termSet("memo-last-text");
    EXPECT_EQ(PhotoSearch::memoSize(), 1u);
    // The same answer from several threads at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) EXPECT_EQ(*PhotoSearch::termSet("바다 " + std::to_string(i % 7)),
                                                    terms("바다 " + std::to_string(i % 7)));
        });
    for (auto& thread : threads) thread.join();
}

const PhotoTime kNow = localTime(2025, 7, 15, 10);

struct QueryCase {
    const char* query;
    std::optional<PhotoTime> from, to;
    std::optional<std::int64_t> minFaces = std::nullopt, maxFaces = std::nullopt;
};

TEST(PhotoQueryParse, Windows) {
    const auto t = [](int y, int m, int d, int h = 0, int min = 0) { return std::optional(localTime(y, m, d, h, min)); };
    const std::optional<PhotoTime> none;
    const QueryCase cases[] = {
        {"작년 여름 바다", t(2024, 6, 1), t(2024, 8, 31, 23, 59)},
        {"재작년 사진", t(2023, 1, 1), t(2023, 12, 31, 23, 59)},
        {"겨울", t(2024, 12, 1), t(2025, 2, 28, 23)},
        {"2025 겨울", t(2025, 12, 1), t(2026, 2, 28, 23)},
        {"가을", t(2024, 9, 1), t(2024, 11, 30, 23, 59)},
        {"봄", t(2025, 3, 1), t(2025, 5, 31, 23, 59)},
        {"12월", t(2024, 12, 1), t(2024, 12, 31, 23, 59)},
        {"3월", t(2025, 3, 1), t(2025, 3, 31, 23, 59)},
        {"13월", none, none},
        {"May", t(2025, 5, 1), t(2025, 5, 31, 23, 59)},
        {"mayday", none, none},
        {"waterfall", t(2024, 9, 1), t(2024, 11, 30, 23, 59)},
        {"this month", t(2025, 7, 1), t(2025, 7, 31, 23, 59)},
        {"지난달", t(2025, 6, 1), t(2025, 6, 30, 23, 59)},
        {"last week", t(2025, 7, 1), t(2025, 7, 15)},
        {"this week", t(2025, 7, 9), t(2025, 7, 15, 10)},
        {"yesterday", t(2025, 7, 14), t(2025, 7, 15)},
        {"today", t(2025, 7, 15), t(2025, 7, 15, 10)},
        {"christmas", t(2024, 12, 20), t(2024, 12, 31, 23)},
        {"작년 크리스마스", t(2024, 1, 1), t(2024, 12, 31, 23, 59)},
        {"2023년 사진", t(2023, 1, 1), t(2023, 12, 31, 23, 59)},
        {"3명", none, none, 3, 3},
        {"3명 이상", none, none, 3, std::nullopt},
        {"세 사람", none, none, 3, 3},
        {"two friends", none, none, 2, 2},
        {"혼자", none, none, 1, 1},
        {"단체", none, none, 3, std::nullopt},
        {"5명 단체", none, none, 5, std::nullopt},
        {"2명 단체", none, none, 3, std::nullopt},
        {"사람 없는 풍경", none, none, 0, 0},
        // Faces asked for in plain words.
        {"얼굴 있는 사진", none, none, 1, std::nullopt},
        {"photos with a face", none, none, 1, std::nullopt},
        {"faces", none, none, 1, std::nullopt},
        {"사람 두 명", none, none, 2, 2},
        {"얼굴 없는 사진", none, none, 0, 0},
        {"photos without faces", none, none, 0, 0},
        {"surface", none, none},
    };
    for (const QueryCase& c : cases) {
        const PhotoQuery q = PhotoSearch::parse(c.query, kNow);
        EXPECT_EQ(q.from, c.from) << c.query;
        EXPECT_EQ(q.to, c.to) << c.query;
        EXPECT_EQ(q.minFaces, c.minFaces) << c.query;
        EXPECT_EQ(q.maxFaces, c.maxFaces) << c.query;
    }
    const PhotoQuery eve = PhotoSearch::parse("christmas", localTime(2025, 12, 24, 9));
    EXPECT_EQ(eve.from, localTime(2025, 12, 20));
    EXPECT_EQ(eve.to, localTime(2025, 12, 31, 23));
    EXPECT_TRUE(holdsAll(PhotoSearch::parse("작년 여름 바다", kNow).terms, {"sea", "beach"}));
}

TEST(PhotoQueryParse, QuotedAndDates) {
    EXPECT_EQ(PhotoSearch::parse("\"영수증\" 그리고 ‘cat’", kNow).quoted, (std::vector<std::string>{"영수증", "cat"}));
    EXPECT_TRUE(PhotoSearch::parse("say \"a\" now", kNow).quoted.empty());
    EXPECT_TRUE(PhotoSearch::parse("'" + std::string(41, 'x') + "'", kNow).quoted.empty());
    EXPECT_EQ(PhotoSearch::parse("'" + std::string(40, 'x') + "'", kNow).quoted.size(), 1u);
    EXPECT_EQ(PhotoSearch::parseDate("2024-05-01T10:00:00"), localTime(2024, 5, 1, 10));
    EXPECT_EQ(PhotoSearch::parseDate("2024-05-01T10:00:00+09:00"), localTime(2024, 5, 1, 10));
    EXPECT_EQ(PhotoSearch::parseDate("2024-05-01T01:00:00Z"), localTime(2024, 5, 1, 10));
    EXPECT_EQ(PhotoSearch::parseDate("2024-05-01 10:00:00"), localTime(2024, 5, 1, 10));
    EXPECT_EQ(PhotoSearch::parseDate("2024-05-01"), localTime(2024, 5, 1));
    for (const char* bad : {"2024:05:01 10:00:00", "", "2024-02-30", "2024-05-01T10:00:00junk"})
        EXPECT_FALSE(PhotoSearch::parseDate(std::string(bad))) << bad;
    EXPECT_FALSE(PhotoSearch::parseDate(std::nullopt));
    EXPECT_EQ(PhotoSearch::cap("Room 42b", "(\\d+)(x)?"), (std::vector<std::string>{"42", "42", ""}));
    EXPECT_FALSE(PhotoSearch::cap("abc", "("));
    EXPECT_FALSE(PhotoSearch::cap("abc", "z"));
}

PhotoEntry entry(std::string id, std::vector<PhotoLabel> labels = {}, std::string text = "") {
    PhotoEntry e;
    e.id = std::move(id);
    e.labels = std::move(labels);
    e.text = std::move(text);
    return e;
}

TEST(PhotoSearchScore, Cases) {
    // One photo: every counted term has idf ln 2; a label of confidence 0.8 weighs 0.9.
    auto hits = PhotoSearch::search("cat", {entry("a", {{"cat", 0.8}})}, kNow, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].score, 0.9);
    EXPECT_EQ(hits[0].why, "cat");
    // A term through text weighs 1.0; a label below 0.3 is not an index term.
    hits = PhotoSearch::search("cat", {entry("a", {{"cat", 0.8}}), entry("b", {}, "cat"), entry("c", {{"cat", 0.2}})},
                               kNow, 10);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].id, "b");
    EXPECT_EQ(hits[0].score, 1.15);  // 1.0 through the text, 0.15 for the text word "cat"
    EXPECT_EQ(hits[1].score, 0.9);
    // A date word without any counted term: dated photos in the window score 0.5, others drop.
    PhotoEntry dated = entry("d"), outside = entry("o"), undated = entry("u");
    dated.date = "2025-07-14T12:00:00";
    outside.date = "2025-07-01T12:00:00";
    hits = PhotoSearch::search("어제", {dated, outside, undated}, kNow, 10);
    EXPECT_EQ(hits, (std::vector<PhotoHit>{{"d", std::nullopt, 0.5, "날짜"}}));
    // A face word: exactly one face scores 0.5.
    PhotoEntry one = entry("one"), two = entry("two");
    one.faces = 1;
    two.faces = 2;
    hits = PhotoSearch::search("혼자", {one, two}, kNow, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "one");
    EXPECT_EQ(hits[0].score, 0.5);
    // Faces asked for in words come from the face count, not from the word in a photo's text.
    PhotoEntry none = entry("none", {}, "face value");
    for (const char* query : {"얼굴 있는 사진", "photos with a face"}) {
        hits = PhotoSearch::search(query, {one, two, none}, kNow, 10);
        ASSERT_EQ(hits.size(), 2u) << query;
        EXPECT_EQ(hits[0].id, "one") << query;
        EXPECT_EQ(hits[0].why, "얼굴 1") << query;
        EXPECT_EQ(hits[1].id, "two") << query;
    }
    hits = PhotoSearch::search("사람 두 명", {one, two, none}, kNow, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "two");
    // Nothing to go by: no hit.
    EXPECT_TRUE(PhotoSearch::search("zzz", {entry("a", {{"cat", 1}})}, kNow, 10).empty());
    // Text words of three characters or more add 0.15 each.
    hits = PhotoSearch::search("영수증 스타벅스", {entry("r", {}, "스타벅스 커피")}, kNow, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NE(hits[0].why.find("글자 스타벅스"), std::string::npos);
    EXPECT_EQ(hits[0].why.find("글자 커피"), std::string::npos);
    // Limits.
    EXPECT_TRUE(PhotoSearch::search("cat", {entry("a", {{"cat", 0.8}})}, kNow, 0).empty());
    EXPECT_TRUE(PhotoSearch::search("cat", {entry("a", {{"cat", 0.8}})}, kNow, -3).empty());
}

TEST(PhotoSearchScore, HalfOfBestCutAndWhyOrder) {
    // Scores 1.0, 0.6 and 0.4: labels of one term at confidences 1, 0.2 (weight 0.6) and, for 0.4,
    // a second term only one photo holds.
    std::vector<PhotoEntry> entries = {entry("x", {{"dog", 1.0}}), entry("y", {{"dog", 0.2}, {"dog_bowl", 0.3}}),
                                       entry("z", {{"cat", 1.0}})};
    auto hits = PhotoSearch::search("dog", entries, kNow, 10);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].score, 1.0);
    EXPECT_EQ(hits[1].score, 0.6);
    // A rare term outweighs a common one; hits under half the best are dropped.
    hits = PhotoSearch::search("cat dog", {entry("d", {{"cat", 1}, {"dog", 1}}), entry("a", {{"cat", 1}}),
                                           entry("e", {{"cat", 1}})},
                               kNow, 10);
    EXPECT_EQ(hits, (std::vector<PhotoHit>{{"d", std::nullopt, 1.0, "cat, dog"}}));
    PhotoEntry beach = entry("b", {{"beach", 0.9}, {"sea", 0.9}});
    beach.date = "2024-07-10T10:00:00";
    hits = PhotoSearch::search("작년 여름 바다", {beach}, kNow, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].why, "beach, sea, 날짜");
    EXPECT_EQ(hits[0].score, 0.95);
}

TEST(PhotoIndex, LenientDecodeAndAllOrNothing) {
    const auto decode = [](const char* text) { return PhotoJSON::entries(*parseJSON(text)); };
    const auto only = decode(R"([{"id":"a","path":null,"labels":null,"text":null,"faces":null,"extra":[1]}])");
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0], entry("a"));
    for (const char* bad : {R"([{"id":"a","faces":2.5}])", R"([{"path":"/p"}])", R"([{"id":"a","labels":[{"label":"x"}]}])",
                            R"([{"id":"a","labels":{}}])", R"([{"id":"a","text":3}])", R"({"id":"a"})"})
        EXPECT_THROW(decode(bad), YeltoError) << bad;

    test::TempDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path()) / "a" / "b";
    EXPECT_TRUE(PhotoIndexStore::load(folder).empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
    PhotoIndexStore::save({}, folder);
    EXPECT_EQ(test::readFile(PhotoIndexStore::url(folder).string()), "[]");
    PhotoEntry full = entry("p1", {{"beach", 0.9}, {"swimming_pool", 1}}, "a/b \"q\"");
    full.path = "/p/1.jpg";
    full.date = "2024-07-10T10:00:00";
    full.place = "부산";
    full.faces = 2;
    full.vector = std::vector<float>{0.1f, -1.0f, 0.333f};
    PhotoIndexStore::save({full, entry("p2")}, folder);
    EXPECT_EQ(test::readFile(PhotoIndexStore::url(folder).string()),
              R"([{"id":"p1","path":"/p/1.jpg","date":"2024-07-10T10:00:00","place":"부산","labels":[{"label":"beach","confidence":0.9},{"label":"swimming_pool","confidence":1}],"text":"a/b \"q\"","faces":2,"vector":[0.1,-1,0.333]},{"id":"p2","labels":[],"text":"","faces":0}])");
    EXPECT_EQ(PhotoIndexStore::load(folder), (std::vector<PhotoEntry>{full, entry("p2")}));
    {
        std::ofstream(PhotoIndexStore::url(folder)) << R"([{"id":"a"},{"id":"b","faces":2.5}])";
    }
    EXPECT_TRUE(PhotoIndexStore::load(folder).empty());
    EXPECT_EQ(test::readFile(PhotoIndexStore::url(folder).string()), R"([{"id":"a"},{"id":"b","faces":2.5}])");
    EXPECT_EQ(encoded(PhotoJSON::hit({"h", std::nullopt, 0.5, "날짜"})), R"({"id":"h","score":0.5,"why":"날짜"})");
}

TEST(PhotoSearchTool, LastYearSummerSeaAndTheIndexFile) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string lastYear = std::to_string(local.tm_year + 1900 - 1);
    const PhotoSearchTool tool("/nonexistent-folder");
    JSONValue args = *parseJSON(R"({"query":"작년 여름 바다","photos":[{"id":"p1","path":"/p/1.jpg","date":")" + lastYear +
                                R"(-07-10T10:00:00","labels":[{"label":"beach","confidence":0.9}]}]})");
    EXPECT_EQ(tool.call(*args.objectValue()).content, "사진 1장\n/p/1.jpg  (beach, 날짜)");

    test::TempDir dir;
    PhotoEntry cat = entry("c", {{"cat", 0.9}});
    PhotoIndexStore::save({cat}, dir.path());
    const PhotoSearchTool indexed(dir.path());
    args = *parseJSON(R"({"query":"고양이","format":"json"})");
    const MCPToolResult result = indexed.call(*args.objectValue());
    EXPECT_EQ(encoded(*result.structured), R"({"hits":[{"id":"c","score":0.95,"why":"cat"}]})");
}

}  // namespace
}  // namespace yelto
