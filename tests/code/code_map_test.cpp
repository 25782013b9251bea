#include "code/code_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "code/code_map_file.h"
#include "code/code_map_fixtures.h"
#include "core/files.h"
#include "model/neural_embedder.h"
#include "support/test_support.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

CodeMap::Index sampleIndex() {
    CodeMap::Index index;
    index.root = "/w/r\"o\\ot/한글";
    index.embedder = "hash-ngram-256";
    index.files["a/b.ts"] = {
        "a/b.ts", 1735262400.123456789, 42, 3, "ts", {{"Foo", "type", 1}, {"bar\n", "func", 2}}};
    index.files["c.md"] = {"c.md", 0, 1, 1, "markdown", {}};
    auto chunk = std::make_shared<CodeChunk>();
    chunk->path = "a/b.ts";
    chunk->startLine = 1;
    chunk->endLine = 3;
    chunk->symbols = {"Foo", "bar\n"};
    chunk->vector = {0.1f, -0.0f, 1e-45f, std::numeric_limits<float>::max(), 0.33333334f, -7.5e-12f, 1.0f};
    chunk->terms = {"foo", "bar", "\u0001ctl"};
    index.chunks.push_back(chunk);
    return index;
}

TEST(CodeIndexFile, RoundTripIsBitExact) {
    const CodeMap::Index index = sampleIndex();
    const std::optional<std::string> text = CodeIndexFile::encode(index);
    ASSERT_TRUE(text);
    const std::optional<CodeMap::Index> back = CodeIndexFile::decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->root, index.root);
    EXPECT_EQ(back->embedder, index.embedder);
    EXPECT_EQ(back->files, index.files);
    ASSERT_EQ(back->chunks.size(), 1u);
    EXPECT_EQ(*back->chunks[0], *index.chunks[0]);
    for (std::size_t i = 0; i < index.chunks[0]->vector.size(); ++i)
        EXPECT_EQ(bits(back->chunks[0]->vector[i]), bits(index.chunks[0]->vector[i])) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->files.at("a/b.ts").modified),
              std::bit_cast<std::uint64_t>(index.files.at("a/b.ts").modified));
}

TEST(CodeIndexFile, NonFiniteVectorFailsTheWrite) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        CodeMap::Index index = sampleIndex();
        auto chunk = std::make_shared<CodeChunk>(*index.chunks[0]);
        chunk->vector[2] = bad;
        index.chunks[0] = chunk;
        EXPECT_FALSE(CodeIndexFile::encode(index));
    }
}

TEST(CodeIndexFile, UnknownKeysAreSkippedAndMissingKeysRefused) {
    const std::string chunk =
        R"({"path":"a.ts","startLine":1,"endLine":2,"symbols":[],"vector":[0.5],"terms":["x"],"extra":{"k":[1,{"z":null}]}})";
    const std::string file =
        R"({"path":"a.ts","modified":1.5,"size":3,"lines":2,"language":"ts","symbols":[]})";
    const std::string good = R"({"root":"/r","embedder":"e","future":[true,false,"s"],"files":{"a.ts":)" +
                             file + R"(},"chunks":[)" + chunk + "]}";
    const auto index = CodeIndexFile::decode(good);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->files.at("a.ts").lines, 2);
    EXPECT_EQ(index->chunks[0]->vector, std::vector<float>{0.5f});

    const std::vector<std::string> bad = {
        R"({"root":"/r","embedder":"e","files":{}})",
        R"({"root":"/r","embedder":"e","chunks":[],"files":{"a.ts":{"path":"a.ts","modified":1,"size":3,"lines":2,"language":"ts"}}})",
        R"({"root":"/r","embedder":"e","files":{},"chunks":[{"path":"a","startLine":1,"endLine":2,"symbols":[],"vector":[],"terms":"x"}]})",
        R"({"root":"/r","embedder":"e","files":{},"chunks":[{"path":"a","startLine":1.5,"endLine":2,"symbols":[],"vector":[],"terms":[]}]})",
        R"({"root":1,"embedder":"e","files":{},"chunks":[]})",
        R"({"root":"/r","embedder":"e","files":{},"chunks":[]} trailing)",
        R"({"root":"/r","embedder":"e","files":{},"chunks":[)",
        "",
    };
    for (const std::string& text : bad) EXPECT_FALSE(CodeIndexFile::decode(text)) << text;
}

TEST(CodeIndexFile, LargeIndexReadsBackWholeAndInOrder) {
    CodeMap::Index index = sampleIndex();
    for (int i = 0; i < 5000; ++i) {
        auto c = std::make_shared<CodeChunk>(*index.chunks[0]);
        c->startLine = i;
        c->symbols = {"name},{\"path\":" + std::to_string(i)};  // the seam text inside a string
        c->vector[0] = static_cast<float>(i) / 7.0f;
        index.chunks.push_back(c);
    }
    const std::string text = *CodeIndexFile::encode(index);
    const auto back = CodeIndexFile::decode(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->chunks.size(), index.chunks.size());
    for (std::size_t i = 0; i < index.chunks.size(); ++i) ASSERT_EQ(*back->chunks[i], *index.chunks[i]) << i;

    // Written as one chunk after another would be, though runs of them are written apart.
    CodeMap::Index one = index;
    std::string chunks;
    for (std::size_t i = 0; i < index.chunks.size(); ++i) {
        one.chunks = {index.chunks[i]};
        const std::string alone = *CodeIndexFile::encode(one);
        const std::size_t open = alone.find("\"chunks\":[") + 10;
        chunks += (i ? "," : "") + alone.substr(open, alone.size() - 2 - open);
    }
    EXPECT_EQ(text.substr(text.find("\"chunks\":[") + 10, chunks.size() + 2), chunks + "]}");
    // A number JSON cannot hold late in the array still fails the whole write.
    auto bad = std::make_shared<CodeChunk>(*index.chunks[4000]);
    bad->vector[1] = std::numeric_limits<float>::infinity();
    CodeMap::Index broken = index;
    broken.chunks[4000] = bad;
    EXPECT_FALSE(CodeIndexFile::encode(broken));

    // A later key that repeats the layout, and a damaged chunk, are still read right.
    const std::string extra = text.substr(0, text.size() - 1) + R"(,"later":[{"a":1},{"path":"x"}]})";
    ASSERT_TRUE(CodeIndexFile::decode(extra));
    EXPECT_EQ(CodeIndexFile::decode(extra)->chunks.size(), index.chunks.size());
    std::string damaged = text;
    damaged.replace(damaged.find("\"startLine\":2500"), 16, "\"startLine\":\"x\"");
    EXPECT_FALSE(CodeIndexFile::decode(damaged));
}

TEST(CodeMapFile, NameIsTheUpperCaseHashWithoutLeadingZeros) {
    EXPECT_EQ(CodeMap::indexFileName("/repo/13040"), "17169A15FFA25.json");
    EXPECT_EQ(CodeMap::indexFileName("/tmp/cm-try/repo"), "32E5B2B8BC60A64D.json");
}

TEST(CodeMapFile, RootsThatDifferOnlyInDotsOrASlashAreOne) {
    const std::vector<std::string> same = {"/a/b", "/a/b/", "/a/./b", "/a/c/../b", "/a//b/."};
    for (const std::string& root : same) EXPECT_EQ(CodeMap::standardizedPath(root), "/a/b") << root;
    EXPECT_EQ(CodeMap::standardizedPath("/"), "/");
}

class CodeMapUpdate : public ::testing::Test {
protected:
    test::TempDir data;
    test::TempDir repo;
    std::shared_ptr<test::RecordingEmbedder> embedder = std::make_shared<test::RecordingEmbedder>();

    std::unique_ptr<CodeMap> newMap(std::shared_ptr<const Embedder> e = nullptr) {
        return std::make_unique<CodeMap>(e ? e : embedder, data.path());
    }
    fs::path indexPath() const {
        return fs::path(data.path()) / "codemap" / CodeMap::indexFileName(repo.path());
    }
    struct ::stat fileStat() const {
        struct ::stat st {};
        ::stat(indexPath().c_str(), &st);
        return st;
    }
    void touch(const std::string& name, long seconds) {
        const auto when = fs::file_time_type::clock::now() + std::chrono::seconds(seconds);
        fs::last_write_time(repo.file(name), when);
    }
};

TEST_F(CodeMapUpdate, FirstRunUnchangedTouchDelete) {
    repo.write("src/pay/retry.ts", "export class RetryPolicy {}\nexport function retry() {}\n");
    repo.write("lib/a.py", "def a():\n    pass\n");
    repo.write("notes.md", "# Notes\n");
    auto map = newMap();

    IndexStats s = map->update(repo.path());
    EXPECT_EQ(s.root, repo.path());
    EXPECT_EQ(s.files, 3);
    EXPECT_EQ(s.chunks, 3);
    EXPECT_EQ(s.symbols, 4);
    EXPECT_EQ(s.updatedFiles, 3);
    EXPECT_EQ(s.removedFiles, 0);
    EXPECT_EQ(s.embedder, "hash-ngram-256");
    ASSERT_TRUE(fs::exists(indexPath()));
    EXPECT_EQ(fs::status(indexPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const struct ::stat first = fileStat();

    s = map->update(repo.path());
    EXPECT_EQ(std::make_tuple(s.files, s.chunks, s.symbols, s.updatedFiles, s.removedFiles),
              std::make_tuple(3, 3, 4, 0, 0));
    const struct ::stat second = fileStat();
    EXPECT_EQ(second.st_ino, first.st_ino);  // not rewritten
    EXPECT_EQ(embedder->batches().size(), 1u);

    touch("lib/a.py", 5);
    s = map->update(repo.path());
    EXPECT_EQ(s.updatedFiles, 1);
    EXPECT_NE(fileStat().st_ino, first.st_ino);

    fs::remove(repo.file("notes.md"));
    s = map->update(repo.path());
    EXPECT_EQ(std::make_tuple(s.files, s.chunks, s.updatedFiles, s.removedFiles),
              std::make_tuple(2, 2, 0, 1));

    // A fresh map reads the file back: nothing to index again.
    auto again = newMap();
    s = again->update(repo.path());
    EXPECT_EQ(std::make_tuple(s.files, s.updatedFiles, s.removedFiles), std::make_tuple(2, 0, 0));
}

// An index whose symbols older rules read is read again whole, so an outline never keeps the
// symbols of rules that have changed since.
TEST_F(CodeMapUpdate, AnIndexOfOlderSymbolRulesIsRebuilt) {
    repo.write("src/buf.rs", "impl PartialEq<[u8]> for BytesMut {\n}\n");
    repo.write("lib/a.py", "def a():\n    pass\n");
    IndexStats s = newMap()->update(repo.path());
    EXPECT_EQ(s.updatedFiles, 2);
    EXPECT_EQ(newMap()->update(repo.path()).updatedFiles, 0);

    // The same index as older rules wrote it: no version, and the impl read as a type named
    // after its trait.
    std::string text = test::readFile(indexPath().string());
    const std::string version = "\"symbolRules\":" + std::to_string(CodeMap::symbolRulesVersion) + ",";
    ASSERT_NE(text.find(version), std::string::npos);
    text.erase(text.find(version), version.size());
    const std::string impl = R"({"name":"BytesMut","kind":"impl","line":1})";
    ASSERT_NE(text.find(impl), std::string::npos) << text;
    text.replace(text.find(impl), impl.size(), R"({"name":"PartialEq","kind":"type","line":1})");
    std::ofstream(indexPath(), std::ios::binary | std::ios::trunc) << text;

    auto map = newMap();
    s = map->update(repo.path());
    EXPECT_EQ(s.updatedFiles, 2);
    const std::optional<CodeFile> outline = map->outline(repo.path(), "src/buf.rs");
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->symbols, (std::vector<CodeSymbol>{{"BytesMut", "impl", 1}}));
}

TEST_F(CodeMapUpdate, TouchedFileMovesToTheEndAndSymbolsFallInTheirChunks) {
    std::string hundred;
    for (int i = 1; i <= 100; ++i) hundred += i == 35 ? "func Mid() {}\n" : "// line\n";
    hundred.pop_back();
    repo.write("a.go", hundred);
    repo.write("b.go", "func B() {}\n");
    auto map = newMap();
    map->update(repo.path());
    touch("a.go", 5);
    map->update(repo.path());
    const auto file = map->outline(repo.path(), "a.go");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->lines, 100);
    const auto hits = map->find("Mid", repo.path(), 8);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].path, "a.go");
    EXPECT_EQ(hits[0].line, 35);
    EXPECT_EQ(hits[0].symbols, std::vector<std::string>{"Mid"});
}

TEST_F(CodeMapUpdate, LinesCountTheEmptyLastPiece) {
    repo.write("only.txt", "\n");
    repo.write("crlf.txt", "a\r\nb\r\n");
    auto map = newMap();
    map->update(repo.path());
    EXPECT_EQ(map->outline(repo.path(), "only.txt")->lines, 2);
    EXPECT_EQ(map->outline(repo.path(), "crlf.txt")->lines, 3);
}

TEST_F(CodeMapUpdate, BinaryAndNonUTF8FilesKeepTheirOldRecordWithoutChunks) {
    repo.write("a.c", "int main(void) {\n");
    repo.write("b.c", "int f(void) {\n");
    auto map = newMap();
    EXPECT_EQ(map->update(repo.path()).chunks, 2);
    repo.write("a.c", std::string("int\0main", 8));
    repo.write("b.c", "int \xff(void) {\n");
    touch("a.c", 5);
    touch("b.c", 5);
    IndexStats s = map->update(repo.path());
    EXPECT_EQ(std::make_tuple(s.files, s.chunks, s.updatedFiles), std::make_tuple(2, 0, 0));
    // The outdated record counts as changed at every later update.
    s = map->update(repo.path());
    EXPECT_EQ(s.chunks, 0);
    EXPECT_EQ(map->outline(repo.path(), "a.c")->symbols.size(), 1u);
}

TEST_F(CodeMapUpdate, AnotherEmbedderStartsAfresh) {
    repo.write("a.ts", "export function a() {}\n");
    repo.write("b.ts", "export function b() {}\n");
    newMap()->update(repo.path());
    auto other = std::make_shared<test::RecordingEmbedder>("neural-x");
    const IndexStats s = newMap(other)->update(repo.path());
    EXPECT_EQ(s.updatedFiles, 2);
    EXPECT_EQ(s.embedder, "neural-x");
}

TEST_F(CodeMapUpdate, EmbedsInBatchesOfSixtyFour) {
    for (int i = 0; i < 130; ++i) repo.write("f" + std::to_string(i) + ".py", "def f():\n    return 1\n");
    newMap()->update(repo.path());
    EXPECT_EQ(embedder->batches(), (std::vector<std::size_t>{64, 64, 2}));
}

TEST_F(CodeMapUpdate, BatchesSpreadOverThreadsWriteTheSameIndexAsOneAtATime) {
    // Enough chunks for many batches, each file with its own words, so a vector put in the
    // wrong place changes the file.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        repo.write("m" + n + "/f" + n + ".ts", "export function step" + n + "(x: number) {\n  return x * " +
                                                   n + "; // word" + n + "\n}\n");
    }
    newMap()->update(repo.path());  // the recording embedder: one batch at a time
    const std::string serial = test::readFile(indexPath());
    ASSERT_GT(embedder->batches().size(), 4u);

    const std::vector<std::shared_ptr<const Embedder>> spread = {std::make_shared<const HashEmbedder>(256),
                                                                 std::make_shared<const NeuralEmbedder>()};
    for (const auto& e : spread) {
        fs::remove(indexPath());
        EXPECT_EQ(newMap(e)->update(repo.path()).updatedFiles, 300);
        EXPECT_EQ(test::readFile(indexPath()), serial) << e->id();
    }
}

TEST_F(CodeMapUpdate, FailingOrShortEmbedderLeavesCacheAndFileAsTheyWere) {
    repo.write("a.ts", "export function a() {}\n");
    auto map = newMap();
    map->update(repo.path());
    const std::string before = test::readFile(indexPath());
    repo.write("b.ts", "export function b() {}\n");

    embedder->failAt(2);
    EXPECT_THROW(map->update(repo.path()), YeltoError);
    EXPECT_EQ(test::readFile(indexPath()), before);

    auto shortOne = std::make_shared<test::RecordingEmbedder>();
    shortOne->dropOneVector();
    auto other = newMap(shortOne);
    EXPECT_THROW(other->update(repo.path()), YeltoError);
    EXPECT_EQ(test::readFile(indexPath()), before);

    // The cache was untouched too: a working embedder still finds b.ts new.
    auto working = std::make_shared<test::RecordingEmbedder>();
    EXPECT_EQ(newMap(working)->update(repo.path()).updatedFiles, 1);
}

TEST_F(CodeMapUpdate, UndecodableIndexIsMovedAsideAndRebuilt) {
    repo.write("a.ts", "export function a() {}\n");
    fs::create_directories(indexPath().parent_path());
    std::ofstream(indexPath()) << "{\"root\":";
    const IndexStats s = newMap()->update(repo.path());
    EXPECT_EQ(s.updatedFiles, 1);
    int aside = 0;
    for (const auto& e : fs::directory_iterator(indexPath().parent_path()))
        if (e.path().filename().string().find(".bad-") != std::string::npos) ++aside;
    EXPECT_EQ(aside, 1);
}

TEST_F(CodeMapUpdate, RunningMapKeepsItsCachedIndexWhenTheFileChanges) {
    repo.write("a.ts", "export function a() {}\n");
    auto map = newMap();
    map->update(repo.path());
    CodeMap::Index foreign;
    foreign.root = repo.path();
    foreign.embedder = "hash-ngram-256";
    writeFileAtomically(indexPath(), *CodeIndexFile::encode(foreign));
    EXPECT_EQ(map->update(repo.path()).files, 1);
}

TEST_F(CodeMapUpdate, OverlappingUpdatesNeverMix) {
    for (int i = 0; i < 40; ++i)
        repo.write("f" + std::to_string(i) + ".ts", "export function f" + std::to_string(i) + "() {}\n");
    auto map = newMap();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { map->update(repo.path()); });
    for (auto& t : threads) t.join();
    const IndexStats s = map->update(repo.path());
    EXPECT_EQ(std::make_tuple(s.files, s.chunks, s.updatedFiles), std::make_tuple(40, 40, 0));
    const auto back = CodeIndexFile::decode(test::readFile(indexPath()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->chunks.size(), 40u);
}

}  // namespace
}  // namespace yelto
