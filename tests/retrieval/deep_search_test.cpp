#include "retrieval/deep_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/json.h"
#include "retrieval/characters.h"
#include "support/chosen_embedder.h"
#include "support/scripted_gpu_backend.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "text/text_features.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using Passage = DeepSearch::Passage;

// Vectors (1, length of the text mod 7, 0): known, different per passage, the same each run.
std::shared_ptr<test::ChosenEmbedder> lengthEmbedder(std::string id = "len-3") {
    return std::make_shared<test::ChosenEmbedder>(std::move(id), std::map<std::string, std::vector<float>>{},
                                                  [](const std::string& text) {
                                                      return std::vector<float>{1, static_cast<float>(text.size() % 7), 0};
                                                  });
}

struct Fixture {
    test::TempDir root;
    test::TempDir data;
    std::shared_ptr<test::ChosenEmbedder> embedder = lengthEmbedder();
    std::shared_ptr<test::ScriptedGPUBackend> backend = std::make_shared<test::ScriptedGPUBackend>();

    DeepSearch engine(bool withBackend = false) const {
        return DeepSearch(embedder, withBackend ? backend : nullptr, data.path());
    }
    fs::path indexFile() const {
        return fs::path(data.path()) / "deepsearch" /
               (Characters::fnv1aHex(fs::canonical(root.path()).string()) + ".bin");
    }
    std::string indexBytes() const { return test::readFile(indexFile()); }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

YeltoError errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

TEST(DeepSearchChunks, CutsOverlappingWindowsAtBlankLinesAndLineEnds) {
    EXPECT_TRUE(DeepSearch::chunks("", "p").empty());
    EXPECT_TRUE(DeepSearch::chunks(" \n\t\n", "p").empty());
    EXPECT_EQ(DeepSearch::chunks(repeat('a', 800), "p"), (std::vector<Passage>{{"p", 1, 1, repeat('a', 800)}}));
    EXPECT_EQ(DeepSearch::chunks("\n\n\nfirst\r\nsecond  ", "p"), (std::vector<Passage>{{"p", 4, 5, "first\r\nsecond"}}));

    const auto two = DeepSearch::chunks(repeat('a', 801), "p");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].text, repeat('a', 800));
    EXPECT_EQ(two[1].text, repeat('a', 151));  // the next window starts 150 before the cut

    // Line breaks only at 700 and 701: the first window ends at the blank line, the second
    // starts at 552 and holds both breaks.
    const std::string text = repeat('a', 700) + "\n\n" + repeat('b', 1298);
    const auto passages = DeepSearch::chunks(text, "p");
    ASSERT_EQ(passages.size(), 3u);
    EXPECT_EQ(passages[0], (Passage{"p", 1, 1, repeat('a', 700)}));
    EXPECT_EQ(passages[1], (Passage{"p", 1, 3, repeat('a', 148) + "\n\n" + repeat('b', 650)}));
    EXPECT_EQ(passages[2], (Passage{"p", 3, 3, repeat('b', 798)}));

    // Hangul counts characters, not bytes.
    std::string hangul;
    for (int i = 0; i < 800; ++i) hangul += "가";
    EXPECT_EQ(DeepSearch::chunks(hangul, "p").size(), 1u);
}

TEST(DeepSearchStripTags, TurnsTagsIntoSpacesAndKeepsTheirLineBreaks) {
    const struct {
        std::string html;
        std::string text;
    } cases[] = {
        {"a<b\nc>d", "a \nd"},
        {"x<a href=\"1>2\">y", "x y"},
        {"x<a title='it\"s'>y", "x y"},
        {"1 &lt; 2<br/>", "1 &lt; 2 "},
        {"<script>var a = 1;</script>", " var a = 1; "},
        {"a<b<c>d", "a d"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeepSearch::stripTags(c.html), c.text) << c.html;
}

TEST(DeepSearchIndex, WritesVectorsRecordAndTrailerByteForByte) {
    Fixture f;
    f.root.write("a.md", "alpha\n\nbeta");
    f.root.write("sub/b.txt", "gamma");
    const auto report = f.engine().index(f.root.path());
    EXPECT_EQ(report, (DeepSearch::Report{2, 0, 0, 0, 2}));

    const std::string bytes = f.indexBytes();
    ASSERT_GE(bytes.size(), 8u);
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[bytes.size() - 8 + i]);
    const std::size_t vectorBytes = bytes.size() - 8 - length;
    ASSERT_EQ(vectorBytes, 2u * 3 * 4);
    const auto record = parseJSON(std::string_view(bytes).substr(vectorBytes, length));
    ASSERT_TRUE(record);
    const std::string root = fs::canonical(f.root.path()).string();
    EXPECT_EQ(*record->get("embedderID"), JSONValue("len-3"));
    EXPECT_EQ(*record->get("dimensions"), JSONValue(3));
    const auto& passages = *record->get("passages")->arrayValue();
    ASSERT_EQ(passages.size(), 2u);
    EXPECT_EQ(passages[0], JSONValue::object({{"path", root + "/a.md"}, {"startLine", 1}, {"endLine", 3}, {"text", "alpha\n\nbeta"}}));
    EXPECT_EQ(*passages[1].get("path"), JSONValue(root + "/sub/b.txt"));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/a.md").c_str(), &st), 0);
    const auto& stamp = *record->get("files")->get(root + "/a.md");
    EXPECT_EQ(*stamp.get("size"), JSONValue(11));
    EXPECT_EQ(*stamp.get("mtime")->numberValue(),
              static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);

    const float expected[] = {1, 11 % 7, 0, 1, 5 % 7, 0};
    for (int i = 0; i < 6; ++i) {
        const unsigned char le[4] = {static_cast<unsigned char>(bytes[i * 4]), static_cast<unsigned char>(bytes[i * 4 + 1]),
                                     static_cast<unsigned char>(bytes[i * 4 + 2]), static_cast<unsigned char>(bytes[i * 4 + 3])};
        const std::uint32_t bits = le[0] | (le[1] << 8) | (le[2] << 16) | (std::uint32_t{le[3]} << 24);
        float value;
        std::memcpy(&value, &bits, 4);
        EXPECT_EQ(value, expected[i]) << i;
    }

    struct stat folder {}, file {};
    ASSERT_EQ(::stat(f.indexFile().parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(f.indexFile().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST(DeepSearchIndex, AnEmptyFolderWritesAnEmptyIndexOnceAndTheSameFolderByAnyNameMapsToIt) {
    Fixture f;
    fs::create_directory(fs::path(f.root.path()) / "real");
    const fs::path real = fs::path(f.root.path()) / "real";
    EXPECT_EQ(f.engine().index(real), (DeepSearch::Report{}));
    const fs::path file = fs::path(f.data.path()) / "deepsearch" / (Characters::fnv1aHex(fs::canonical(real).string()) + ".bin");
    const std::string bytes = test::readFile(file);
    EXPECT_EQ(bytes.substr(0, bytes.size() - 8), R"({"dimensions":0,"embedderID":"len-3","files":{},"passages":[]})");
    const FileStamp before = fileStamp(file);
    fs::create_directory_symlink(real, fs::path(f.root.path()) / "link");
    for (const fs::path& name : {real, fs::path(real.string() + "/"), real / ".." / "real", fs::path(f.root.path()) / "link"})
        EXPECT_EQ(f.engine().index(name), (DeepSearch::Report{})) << name;
    EXPECT_EQ(fileStamp(file), before);
}

TEST(DeepSearchIndex, TakesTextFilesOnlyAndUpToTwoMebibytes) {
    Fixture f;
    f.root.write("README", "readme");
    f.root.write("Notes.MD", "notes");
    f.root.write("page.html", "<p>x</p>");
    f.root.write("photo.png", "png");
    f.root.write(".env", "SECRET=1");
    f.root.write(".hidden/y.md", "hidden");
    f.root.write("node_modules/x.md", "module");
    f.root.write("edge.txt", std::string(2'097'152, 'e'));
    f.root.write("over.txt", std::string(2'097'153, 'o'));
    f.root.write("nul.txt", std::string("a\0b", 3));
    f.root.write("latin1.txt", "caf\xe9");
    fs::create_symlink(f.root.file("README"), f.root.file("link.md"));
    const auto report = f.engine().index(f.root.path());
    const std::string root = fs::canonical(f.root.path()).string();
    std::string_view vectors;
    const std::string bytes = f.indexBytes();
    const auto record = DeepIndexFile::parse(bytes, vectors);
    std::vector<std::string> files;
    for (const auto& [path, stamp] : record.files) files.push_back(path.substr(root.size() + 1));
    EXPECT_EQ(files, (std::vector<std::string>{"Notes.MD", "README", "edge.txt", "page.html"}));
    EXPECT_EQ(report.added, 4);

    // The NUL and Latin-1 files are read again on every run, so a run never ends early.
    f.embedder = lengthEmbedder();
    const auto again = f.engine().index(f.root.path());
    EXPECT_EQ(again, (DeepSearch::Report{0, 0, 0, 4, report.passages}));
}

TEST(DeepSearchIndex, UpdatesOnlyWhatChanged) {
    Fixture f;
    f.root.write("a.md", "alpha");
    f.root.write("b.md", "beta");
    f.root.write("c.md", "gamma");
    EXPECT_EQ(f.engine().index(f.root.path()), (DeepSearch::Report{3, 0, 0, 0, 3}));
    const FileStamp written = fileStamp(f.indexFile());
    EXPECT_EQ(f.engine().index(f.root.path()), (DeepSearch::Report{0, 0, 0, 3, 3}));
    EXPECT_EQ(fileStamp(f.indexFile()), written);  // nothing written
    EXPECT_EQ(f.embedder->calls(), 1);

    // Touch a (same content), delete b, add d.
    const auto later = fs::last_write_time(f.root.file("a.md")) + std::chrono::seconds(5);
    fs::last_write_time(f.root.file("a.md"), later);
    fs::remove(f.root.file("b.md"));
    f.root.write("d.md", "delta!");
    EXPECT_EQ(f.engine().index(f.root.path()), (DeepSearch::Report{1, 1, 1, 1, 3}));
    EXPECT_EQ(f.embedder->batches().back(), (std::vector<std::string>{"alpha", "delta!"}));

    // The carried vector still belongs to its passage.
    std::string_view vectors;
    const std::string bytes = f.indexBytes();
    const auto record = DeepIndexFile::parse(bytes, vectors);
    ASSERT_EQ(record.passages.size(), 3u);
    EXPECT_EQ(record.passages[0].text, "gamma");
    float second;
    std::memcpy(&second, vectors.data() + 4, 4);
    EXPECT_EQ(second, 5 % 7);

    // Another embedder re-reads everything, with its own vector length.
    f.embedder = std::make_shared<test::ChosenEmbedder>("other-2", std::map<std::string, std::vector<float>>{},
                                                        [](const std::string&) { return std::vector<float>{0.5f, 0.5f}; });
    EXPECT_EQ(f.engine().index(f.root.path()), (DeepSearch::Report{0, 3, 0, 0, 3}));
    EXPECT_EQ(DeepIndexFile::parse(f.indexBytes(), vectors).dimensions, 2);
}

TEST(DeepSearchIndex, EmbedsInBatchesOf64AndAFailedRunLeavesTheOldFile) {
    Fixture f;
    for (int i = 0; i < 130; ++i) f.root.write("f" + std::to_string(1000 + i) + ".md", "passage " + std::to_string(i));
    EXPECT_EQ(f.engine().index(f.root.path()).passages, 130);
    std::vector<std::size_t> sizes;
    for (const auto& batch : f.embedder->batches()) sizes.push_back(batch.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{64, 64, 2}));
    const std::string before = f.indexBytes();

    for (int i = 0; i < 64; ++i) f.root.write("f" + std::to_string(1000 + i) + ".md", "changed " + std::to_string(i));
    f.embedder->setMissing(1);
    EXPECT_EQ(errorOf([&] { f.engine().index(f.root.path()); }),
              YeltoError::failed("임베딩 개수나 차원이 맞지 않습니다."));
    EXPECT_EQ(f.indexBytes(), before);
    f.embedder->setMissing(0);
    f.embedder->failWith(YeltoError::failed("embedder down"));
    EXPECT_EQ(errorOf([&] { f.engine().index(f.root.path()); }), YeltoError::failed("embedder down"));
    EXPECT_EQ(f.indexBytes(), before);
    f.embedder->failWith(std::nullopt);
    f.embedder->set("changed 0", {1, 2});  // one vector of another length
    EXPECT_EQ(errorOf([&] { f.engine().index(f.root.path()); }),
              YeltoError::failed("임베딩 개수나 차원이 맞지 않습니다."));
    EXPECT_EQ(f.indexBytes(), before);
}

TEST(DeepSearchIndex, RefusesWhatIsNotAFolder) {
    Fixture f;
    EXPECT_EQ(errorOf([&] { f.engine().index(f.root.write("file.md", "x")); }),
              YeltoError::usage("색인할 폴더를 지정하세요."));
    const YeltoError missing = errorOf([&] { f.engine().index(f.root.file("missing")); });
    EXPECT_EQ(missing.kind(), YeltoError::Kind::NotFound);
    EXPECT_NE(missing.message().find(f.root.file("missing")), std::string::npos) << missing.message();
}

std::string littleEndian64(std::uint64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i, value >>= 8) out += static_cast<char>(value & 0xff);
    return out;
}

std::string indexFileOf(std::string_view vectors, std::string_view record) {
    return std::string(vectors) + std::string(record) + littleEndian64(record.size());
}

TEST(DeepSearchIndexFile, EveryLengthIsCheckedBeforeUse) {
    const std::string one = R"({"embedderID":"e","dimensions":2,"files":{},"passages":[{"path":"/p","startLine":1,"endLine":1,"text":"t"}]})";
    const std::string none = R"({"embedderID":"e","dimensions":0,"files":{},"passages":[]})";
    const std::string eight(8, '\x01');
    const struct {
        std::string name;
        std::string bytes;
    } unreadable[] = {
        {"shorter than the trailer", "1234567"},
        {"trailer claims more than the file", eight + none + littleEndian64(none.size() + 9)},
        {"trailer claims the largest length", none + littleEndian64(std::numeric_limits<std::uint64_t>::max())},
        {"vector block 4 bytes short", indexFileOf(eight.substr(4), one)},
        {"vector block not whole floats", indexFileOf("abcdefghi", one)},
        {"vectors without passages", indexFileOf(eight, none)},
        {"negative dimensions", indexFileOf("", R"({"embedderID":"e","dimensions":-1,"files":{},"passages":[]})")},
        {"no passages but dimensions", indexFileOf("", R"({"embedderID":"e","dimensions":3,"files":{},"passages":[]})")},
        {"passages without dimensions",
         indexFileOf("", R"({"embedderID":"e","dimensions":0,"files":{},"passages":[{"path":"/p","startLine":1,"endLine":1,"text":"t"}]})")},
    };
    std::string_view vectors;
    for (const auto& c : unreadable)
        EXPECT_EQ(errorOf([&] { DeepIndexFile::parse(c.bytes, vectors); }), YeltoError::failed("색인을 읽을 수 없습니다."))
            << c.name;
    for (const std::string& record : {std::string("not json"), std::string(R"({"embedderID":"e"})"),
                                     std::string(R"({"embedderID":1,"dimensions":0,"files":{},"passages":[]})"),
                                     std::string(R"({"embedderID":"e","dimensions":0.5,"files":{},"passages":[]})")}) {
        const YeltoError e = errorOf([&] { DeepIndexFile::parse(indexFileOf("", record), vectors); });
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed) << record;
        EXPECT_NE(e.message(), "색인을 읽을 수 없습니다.") << record;
    }
    const std::string valid = indexFileOf(eight, one);
    const auto record = DeepIndexFile::parse(valid, vectors);
    EXPECT_EQ(record.passages.size(), 1u);
    EXPECT_EQ(vectors, eight);
    EXPECT_EQ(DeepIndexFile::encode(record, vectors).size(), indexFileOf(eight, one).size());
}

TEST(DeepSearchIndexFile, AnUnreadableIndexFailsBothRunsAndIsLeftAsItIs) {
    Fixture f;
    f.root.write("a.md", "alpha");
    fs::create_directories(f.indexFile().parent_path());
    writeFileAtomically(f.indexFile(), "garbage!");
    EXPECT_EQ(errorOf([&] { f.engine().index(f.root.path()); }), YeltoError::failed("색인을 읽을 수 없습니다."));
    EXPECT_EQ(errorOf([&] { f.engine().search(f.root.path(), "a", 1, 1); }),
              YeltoError::failed("색인을 읽을 수 없습니다."));
    EXPECT_EQ(f.indexBytes(), "garbage!");
}

TEST(DeepSearchSearch, ChecksArgumentsIndexAndModel) {
    Fixture f;
    f.root.write("a.md", "alpha");
    const auto engine = f.engine();
    const YeltoError usage = YeltoError::usage("검색어와 양의 정수 k, candidates를 지정하세요.");
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), " \n ", 1, 1); }), usage);
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), "q", 0, 1); }), usage);
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), "q", 1, -1); }), usage);
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), "q", 1, 1); }), YeltoError::notFound("먼저 deep_index를 실행하세요."));
    engine.index(f.root.path());
    f.embedder->set("short", {1, 2});
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), "short", 1, 1); }),
              YeltoError::failed("검색어 임베딩 차원이 맞지 않습니다."));
    f.embedder->answerNothing(true);
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), "q", 1, 1); }),
              YeltoError::failed("검색어 임베딩 차원이 맞지 않습니다."));
    const DeepSearch other(lengthEmbedder("len-4"), nullptr, f.data.path());
    EXPECT_EQ(errorOf([&] { other.search(f.root.path(), "q", 1, 1); }),
              YeltoError::failed("모델이 바뀌었습니다. deep_index를 다시 실행하세요."));
}

TEST(DeepSearchSearch, OrdersByScoreWithTiesInIndexOrderAndNaNLast) {
    Fixture f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, std::vector<float>> passages[] = {
        {"p0", {0.5f, 0}}, {"p1", {nan, 0}}, {"p2", {0.9f, 0}}, {"p3", {0.5f, 0}}, {"p4", {0.1f, 0}}};
    for (const auto& [text, vector] : passages) {
        f.root.write(std::string(text) + ".md", text);
        f.embedder->set(text, vector);
    }
    f.embedder->set("query", {1, 0});
    const auto engine = f.engine();
    engine.index(f.root.path());
    std::vector<std::string> order;
    for (const auto& hit : engine.search(f.root.path(), "query", 10, 10)) order.push_back(hit.snippet);
    EXPECT_EQ(order, (std::vector<std::string>{"p2", "p0", "p3", "p4", "p1"}));
    const auto two = engine.search(f.root.path(), "query", 3, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(two[0].rerankScore);
    EXPECT_EQ(two[0].json().get("rerank_score"), nullptr);
    EXPECT_TRUE(engine.search(f.root.path(), "query", 10, 10).back().json().get("embed_score")->isNull());
}

TEST(DeepSearchSearch, RerankRunsInBatchesOf32InEmbeddingOrder) {
    Fixture f;
    for (int i = 0; i < 75; ++i) {
        const std::string text = "doc " + std::to_string(i);
        f.root.write("d" + std::to_string(100 + i) + ".md", text);
        f.embedder->set(text, {static_cast<float>(100 - i), 0});
    }
    f.embedder->set(" q ", {1, 0});
    f.backend->onRerank([](std::string_view, const std::vector<std::string>& documents) {
        std::vector<double> scores;
        for (const auto& d : documents) scores.push_back(d == "doc 40" ? 9.0 : d == "doc 2" ? 9.0 : 1.0);
        return scores;
    });
    const auto engine = f.engine(true);
    engine.index(f.root.path());
    const auto hits = engine.search(f.root.path(), " q ", 3, 70);
    const auto log = f.backend->rerankLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].query, " q ");
    EXPECT_EQ(log[0].documents.size(), 32u);
    EXPECT_EQ(log[1].documents.size(), 32u);
    EXPECT_EQ(log[2].documents.size(), 6u);
    EXPECT_EQ(log[0].documents[0], "doc 0");
    EXPECT_EQ(log[2].documents[5], "doc 69");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].snippet, "doc 2");   // equal rerank scores keep the embedding order
    EXPECT_EQ(hits[1].snippet, "doc 40");
    EXPECT_EQ(hits[2].snippet, "doc 0");
    EXPECT_EQ(hits[0].rerankScore, 9.0);

    f.backend->onRerank([](std::string_view, const std::vector<std::string>&) { return std::vector<double>{1}; });
    EXPECT_EQ(errorOf([&] { engine.search(f.root.path(), " q ", 3, 70); }),
              YeltoError::failed("리랭크 점수 개수가 맞지 않습니다."));
}

TEST(DeepSearchSearch, RunsOnTheHashingEmbedder) {
    test::TempDir root, data;
    root.write("vacation.md", "휴가 규정: 연차는 15일이다.");
    root.write("build.md", "빌드는 cmake로 한다.");
    const DeepSearch engine(std::make_shared<HashEmbedder>(), nullptr, data.path());
    EXPECT_EQ(engine.index(root.path()).passages, 2);
    const auto hits = engine.search(root.path(), "휴가 규정", 1, 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(fs::path(hits[0].path).filename(), "vacation.md");
    std::string_view vectors;
    const std::string bytes = test::readFile(engine.indexFile(root.path()));
    EXPECT_EQ(DeepIndexFile::parse(bytes, vectors).embedderID, "hash-ngram-256");
}

TEST(DeepSearchTools, AnswerInTheirTextForms) {
    Fixture f;
    f.root.write("a.md", "alpha text");
    f.embedder->set("alpha text", {0.12345f, 0});
    f.embedder->set("query", {1, 0});
    f.backend->onRerank([](std::string_view, const std::vector<std::string>& d) { return std::vector<double>(d.size(), 2.5); });
    const DeepIndexTool index(f.embedder, f.backend, f.data.path());
    const DeepSearchTool search(f.embedder, f.backend, f.data.path());
    EXPECT_EQ(test::callError(search, {{"path", f.root.path()}, {"query", "query"}}),
              YeltoError::notFound("먼저 deep_index를 실행하세요."));
    EXPECT_EQ(index.call({{"path", f.root.path()}}).content, "파일 추가 1 · 갱신 0 · 삭제 0 · 유지 0 · 총 1구간");
    EXPECT_EQ(index.call({{"path", f.root.path()}, {"format", "json"}}).content,
              "{\n  \"added\": 0,\n  \"passages\": 1,\n  \"removed\": 0,\n  \"unchanged\": 1,\n  \"updated\": 0\n}");
    const std::string root = fs::canonical(f.root.path()).string();
    const auto text = search.call({{"path", f.root.path()}, {"query", "query"}});
    EXPECT_EQ(text.content, root + "/a.md:1-1 · 유사도 0.123 · 리랭크 2.500\nalpha text");
    EXPECT_EQ(*text.structured->get("hits")->arrayValue()->at(0).get("embed_score"), JSONValue(0.12345));

    EXPECT_EQ(test::callError(search, {}), YeltoError::usage("query가 필요합니다."));
    EXPECT_EQ(test::callError(search, {{"query", "q"}, {"path", ""}}), YeltoError::usage("path가 필요합니다."));
    EXPECT_EQ(test::callError(search, {{"query", "q"}, {"path", "x"}, {"k", 2.5}}),
              YeltoError::usage("k와 candidates는 정수여야 합니다."));
    EXPECT_EQ(test::callError(search, {{"query", "q"}, {"path", "x"}, {"candidates", 1e300}}),
              YeltoError::usage("k와 candidates는 정수여야 합니다."));
    EXPECT_EQ(test::callError(index, {{"path", ""}}), YeltoError::usage("path가 필요합니다."));

    test::TempDir empty;
    index.call({{"path", empty.path()}});
    const auto none = search.call({{"path", empty.path()}, {"query", "q"}});
    EXPECT_EQ(none.content, "검색 결과가 없습니다.");
    EXPECT_EQ(search.call({{"path", empty.path()}, {"query", "q"}, {"format", "json"}}).content, "[]");
    EXPECT_EQ(none.structured, JSONValue::object({{"hits", JSONValue(JSONValue::Array{})}}));
}

}  // namespace
}  // namespace yelto
