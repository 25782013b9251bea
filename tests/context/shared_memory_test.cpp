#include "context/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "support/chosen_embedder.h"
#include "core/error.h"
#include "core/json.h"
#include "support/test_support.h"
#include "text/text_features.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;
using test::atCosine;
using test::ChosenEmbedder;

constexpr double kNow = 800'000'000;  // seconds since 2001

std::vector<std::string> ids(const SharedMemory::Book& book) {
    std::vector<std::string> out;
    for (const MemoryItem& item : book.items) out.push_back(item.id);
    return out;
}

std::vector<std::string> badCopies(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("shared.json.bad-")) out.push_back(entry.path());
    return out;
}

ino_t inodeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_ino;
}

// Ids in the order drawn, for tests that name items.
SharedMemory::IDSource countingIDs() {
    auto n = std::make_shared<int>(0);
    return [n] {
        char id[16];
        std::snprintf(id, sizeof id, "m-%08x", ++*n);
        return std::string(id);
    };
}

TEST(SharedMemory, DuplicatesAndSupersessionFollowKindProjectSimilarityAndSubject) {
    const std::string old = "We use pnpm for installs.";
    const std::string same = "Installs run with npm now.";   // shares "ins" with old
    const std::string other = "Deploys go out on Fridays.";  // shares no word with old
    const std::string reworded = "We use pnpm for every install.";  // the same statement as old
    enum class Outcome { Duplicate, Supersedes, New };
    struct Case {
        const char* label;
        std::string embedder;
        std::string oldKind, newKind;
        std::optional<std::string> oldProject, newProject;
        std::string text;
        std::vector<float> vector;  // the old item's is (1, 0)
        Outcome outcome;
    };
    const std::optional<std::string> web = "web";
    const std::vector<Case> cases = {
        {"hashing: at 0.62 a decision supersedes", "hash-ngram-256", "decision", "decision", web, web, same,
         atCosine(0.62f), Outcome::Supersedes},
        {"hashing: just below 0.62 it does not", "hash-ngram-256", "decision", "decision", web, web, same,
         atCosine(std::nextafter(0.62f, 0.0f)), Outcome::New},
        {"another embedder: 0.62 is not enough", "neural", "decision", "decision", web, web, same,
         atCosine(0.62f), Outcome::New},
        {"another embedder: at 0.86 it supersedes", "neural", "decision", "decision", web, web, same,
         atCosine(0.86f), Outcome::Supersedes},
        {"preferences supersede too", "neural", "preference", "preference", web, web, same, atCosine(0.9f),
         Outcome::Supersedes},
        {"facts never supersede", "neural", "fact", "fact", web, web, same, atCosine(0.96f), Outcome::New},
        {"todos never supersede", "hash-x", "todo", "todo", web, web, same, atCosine(0.96f), Outcome::New},
        {"no shared subject", "neural", "decision", "decision", web, web, other, atCosine(0.96f),
         Outcome::New},
        {"at 0.97 a duplicate, never a supersession", "neural", "decision", "decision", web, web, reworded,
         atCosine(0.97f), Outcome::Duplicate},
        {"facts are duplicates too", "neural", "fact", "fact", std::nullopt, std::nullopt, reworded,
         atCosine(0.99f), Outcome::Duplicate},
        // Close vectors, another statement: npm against pnpm.
        {"at 0.99 another package manager is a new decision", "neural", "decision", "decision", web, web,
         same, atCosine(0.99f), Outcome::Supersedes},
        {"at 0.99 another package manager is a new fact", "neural", "fact", "fact", web, web, same,
         atCosine(0.99f), Outcome::New},
        {"equal normalised text below the similarity", "neural", "fact", "fact", web, web,
         "we use PNPM for installs", atCosine(0.0f), Outcome::Duplicate},
        {"another kind", "neural", "decision", "preference", web, web, old, atCosine(1.0f), Outcome::New},
        {"another project", "neural", "decision", "decision", web, "api", old, atCosine(1.0f), Outcome::New},
        {"global, then a project", "neural", "decision", "decision", std::nullopt, web, old, atCosine(1.0f),
         Outcome::New},
        {"an empty project name is a project", "neural", "decision", "decision", std::nullopt, "", old,
         atCosine(1.0f), Outcome::New},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const test::TempDir dir;
        std::map<std::string, std::vector<float>> vectors = {{old, {1, 0}}};
        vectors[c.text] = c.vector;
        SharedMemory memory(std::make_shared<ChosenEmbedder>(c.embedder, vectors), dir.path(), countingIDs());
        ASSERT_EQ(memory.remember(old, c.oldKind, c.oldProject, std::nullopt, {}, kNow).id, "m-00000001");
        const std::string before = test::readFile(memory.file());

        const RememberResult r = memory.remember(c.text, c.newKind, c.newProject, "codex", {}, kNow + 1);
        const SharedMemory::Book book = memory.book();
        switch (c.outcome) {
            case Outcome::Duplicate:
                EXPECT_EQ(r, (RememberResult{"m-00000001", {}, "m-00000001"}));
                EXPECT_EQ(test::readFile(memory.file()), before);
                EXPECT_EQ(book.items.size(), 1u);
                break;
            case Outcome::Supersedes:
                EXPECT_EQ(r, (RememberResult{"m-00000002", {"m-00000001"}, std::nullopt}));
                ASSERT_EQ(book.items.size(), 2u);
                EXPECT_EQ(book.items[0].supersededBy, "m-00000002");
                EXPECT_EQ(book.items[1].supersededBy, std::nullopt);
                break;
            case Outcome::New:
                EXPECT_EQ(r, (RememberResult{"m-00000002", {}, std::nullopt}));
                ASSERT_EQ(book.items.size(), 2u);
                EXPECT_EQ(book.items[0].supersededBy, std::nullopt);
                break;
        }
    }
}

TEST(SharedMemory, CloseStatementsOfOtherMeaningAreNotDuplicates) {
    // Sentences from MT-Bench (lm-sys/FastChat) with one word changed: the hashing embedder puts
    // each pair at 0.97 or more, yet the second says something else and must be kept.
    const auto question = [](std::string_view verb, std::string_view count, std::string_view words) {
        return "Imagine you are " + std::string(verb) + " a blog post comparing " + std::string(count) +
               " popular smartphone models. Develop an outline for the blog post, including key points and "
               "subheadings to effectively compare and contrast the features, performance, and user "
               "experience "
               "of the two models. Please answer in fewer than " +
               std::string(words) + " words.";
    };
    const std::string stored = question("writing", "two", "200");
    const std::vector<std::pair<std::string, bool>> cases = {
        {question("not writing", "two", "200"), false},
        {question("writing", "three", "200"), false},
        {question("writing", "two", "300"), false},
        {"imagine you are writing a blog post comparing two popular smartphone models develop an outline for "
         "the "
         "blog post including key points and subheadings to effectively compare and contrast the features "
         "performance and user experience of the two models please answer in fewer than 200 words",
         true},
    };
    const auto embedder = std::make_shared<const HashEmbedder>();
    for (const auto& [text, duplicate] : cases) {
        SCOPED_TRACE(text);
        ASSERT_GE(VectorMath::dot(embedder->embed({stored})[0], embedder->embed({text})[0]), 0.97f);
        const test::TempDir dir;
        SharedMemory memory(embedder, dir.path(), countingIDs());
        memory.remember(stored, "fact", std::nullopt, std::nullopt, {}, kNow);
        const RememberResult r = memory.remember(text, "fact", std::nullopt, std::nullopt, {}, kNow + 1);
        EXPECT_EQ(r.duplicateOf.has_value(), duplicate);
        EXPECT_EQ(memory.book().items.size(), duplicate ? 1u : 2u);
    }
}

TEST(SharedMemory, ADecisionSupersedesEveryQualifyingOneAndForgettingItRevivesThem) {
    const test::TempDir dir;
    const float h = std::sqrt(0.5f);
    auto embedder = std::make_shared<ChosenEmbedder>(
        "hash-ngram-256",
        std::map<std::string, std::vector<float>>{{"Deploy with the blue script.", {1, 0, 0}},
                                                  {"Deploy on Fridays only.", {0, 1, 0}},
                                                  {"Deploy through CI from now on.", {h, h, 0}},
                                                  {"Deploy notes live in the wiki.", {h, h, 0}}});
    SharedMemory memory(embedder, dir.path(), countingIDs());
    memory.remember("Deploy with the blue script.", "decision", "web", std::nullopt, {}, kNow);
    memory.remember("Deploy on Fridays only.", "decision", "web", std::nullopt, {}, kNow);
    memory.remember("Deploy notes live in the wiki.", "fact", "web", std::nullopt, {}, kNow);
    const RememberResult r =
        memory.remember("Deploy through CI from now on.", "decision", "web", std::nullopt, {}, kNow);
    EXPECT_EQ(r, (RememberResult{"m-00000004", {"m-00000001", "m-00000002"}, std::nullopt}));

    EXPECT_TRUE(memory.forget("m-00000004"));
    const SharedMemory::Book book = memory.book();
    EXPECT_EQ(ids(book), (std::vector<std::string>{"m-00000001", "m-00000002", "m-00000003"}));
    for (const MemoryItem& item : book.items) EXPECT_EQ(item.supersededBy, std::nullopt) << item.id;

    // An unknown id removes nothing and still rewrites the file.
    const ino_t before = inodeOf(memory.file());
    EXPECT_FALSE(memory.forget("m-ffffffff"));
    EXPECT_NE(inodeOf(memory.file()), before);
    EXPECT_EQ(memory.book().items.size(), 3u);
}

TEST(SharedMemory, AFreshIDAlreadyInTheBookIsDrawnAgain) {
    const test::TempDir dir;
    std::vector<std::string> drawn = {"m-0000000a", "m-0000000a", "m-0000000b"};
    auto next = std::make_shared<std::size_t>(0);
    SharedMemory memory(std::make_shared<const HashEmbedder>(), dir.path(),
                        [drawn, next] { return drawn[(*next)++]; });
    EXPECT_EQ(
        memory.remember("The API listens on port 8080.", "fact", std::nullopt, std::nullopt, {}, kNow).id,
        "m-0000000a");
    EXPECT_EQ(memory.remember("Builds use clang.", "fact", std::nullopt, std::nullopt, {}, kNow).id,
              "m-0000000b");
    // forget takes away only the one item of that id.
    EXPECT_TRUE(memory.forget("m-0000000a"));
    EXPECT_EQ(ids(memory.book()), (std::vector<std::string>{"m-0000000b"}));
}

TEST(SharedMemory, BadArgumentsAndShortEmbeddingsChangeNothing) {
    struct Case {
        const char* label;
        std::string text, kind;
        std::size_t missing;
        YeltoError error;
    };
    const std::vector<Case> cases = {
        {"kinds are case-sensitive", "x", "Decision", 0,
         YeltoError::usage("kind는 decision, preference, fact, todo 중 하나입니다.")},
        {"an unknown kind", "x", "idea", 0,
         YeltoError::usage("kind는 decision, preference, fact, todo 중 하나입니다.")},
        {"a blank text", " \n\t \n", "fact", 0, YeltoError::usage("text가 비었습니다.")},
        {"no vector from the embedder", "Builds use clang.", "fact", 1,
         YeltoError::failed("임베딩이 모자랍니다: 글 1개에 벡터 0개")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const test::TempDir dir;
        auto embedder = std::make_shared<ChosenEmbedder>();
        embedder->setMissing(c.missing);
        SharedMemory memory(embedder, dir.path());
        try {
            memory.remember(c.text, c.kind, std::nullopt, std::nullopt, {}, kNow);
            ADD_FAILURE() << "no error";
        } catch (const YeltoError& e) {
            EXPECT_EQ(e, c.error);
        }
        EXPECT_FALSE(fs::exists(memory.file()));
    }
}

TEST(SharedMemory, TheFileHoldsTheBookAndReadsBackTheSame) {
    const test::TempDir dir;
    auto embedder = std::make_shared<ChosenEmbedder>(
        "chosen", std::map<std::string, std::vector<float>>{{"Use tabs.", {0.1f, 0.3f, -0.948683f}},
                                                            {"Ship on Monday.", {1.0f / 3, 0, 0}}});
    SharedMemory memory(embedder, dir.path(), countingIDs());
    memory.remember("  Use tabs.\n", "preference", std::nullopt, "claude", {"Style", "style"}, kNow + 0.25);
    memory.remember("Ship on Monday.", "todo", "web", std::nullopt, {}, kNow);

    const auto file = parseJSON(test::readFile(memory.file()));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file->get("embedder"), JSONValue("chosen"));
    const JSONValue& first = (*file->get("items")->arrayValue())[0];
    EXPECT_EQ(first, JSONValue::object({{"id", "m-00000001"},
                                        {"kind", "preference"},
                                        {"text", "Use tabs."},
                                        {"source", "claude"},
                                        {"tags", JSONValue::array({"Style", "style"})},
                                        {"created", kNow + 0.25},
                                        {"vector", JSONValue::array({0.1, 0.3, -0.948683})}}));
    // Floats are written in their own shortest form.
    EXPECT_NE(test::readFile(memory.file()).find("[0.1,0.3,-0.948683]"), std::string::npos);

    SharedMemory again(embedder, dir.path());
    EXPECT_EQ(again.book(), memory.book());
    EXPECT_EQ(again.book().items[1].project, "web");
    EXPECT_EQ(again.book().items[1].vector, (std::vector<float>{1.0f / 3, 0, 0}));
}

TEST(SharedMemory, AnUndecodableFileIsMovedAsideBeforeTheFirstWrite) {
    const std::string good = R"({"id":"m-1","kind":"fact","text":"a","tags":[],"created":1,"vector":[1]})";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"embedder\":"},
        {"one item without a vector",
         R"({"embedder":"hash-ngram-256","items":[)" + good +
             R"(,{"id":"m-2","kind":"fact","text":"b","tags":[],"created":1}]})"},
        {"a project that is not a string", R"({"embedder":"hash-ngram-256","items":[)" +
                                               good.substr(0, good.size() - 1) + R"(,"project":5}]})"},
        {"a tag that is not a string",
         R"({"embedder":"hash-ngram-256","items":[{"id":"m-1","kind":"fact","text":"a","tags":[1],"created":1,"vector":[1]}]})"},
        {"a vector number no float holds",
         R"({"embedder":"hash-ngram-256","items":[{"id":"m-1","kind":"fact","text":"a","tags":[],"created":1,"vector":[1e300]}]})"},
        {"items not a list", R"({"embedder":"hash-ngram-256","items":{}})"},
        {"no embedder", R"({"items":[]})"},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        const test::TempDir dir;
        const std::string path = dir.write("memory/shared.json", bytes);
        SharedMemory memory(std::make_shared<const HashEmbedder>(), dir.path(), countingIDs());
        EXPECT_TRUE(memory.recall("a", std::nullopt, std::nullopt, 8, false, kNow).empty());
        memory.remember("Builds use clang.", "fact", std::nullopt, std::nullopt, {}, kNow);

        const auto copies = badCopies(dir.path() + "/memory");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test::readFile(copies[0]), bytes);
        EXPECT_EQ(ids(SharedMemory(std::make_shared<const HashEmbedder>(), dir.path()).book()),
                  (std::vector<std::string>{"m-00000001"}));
    }
}

TEST(SharedMemory, ABookOfAnotherEmbedderIsEmbeddedAgainInOneCall) {
    const test::TempDir dir;
    dir.write(
        "memory/shared.json",
        R"({"embedder":"old","items":[{"id":"m-1","kind":"fact","text":"alpha","tags":[],"created":5,"vector":[9]},)"
        R"({"id":"m-2","kind":"todo","text":"beta","tags":["t"],"created":6,"vector":[9],"supersededBy":"m-3","extra":1}]})");
    auto embedder = std::make_shared<ChosenEmbedder>(
        "new", std::map<std::string, std::vector<float>>{{"alpha", {1, 0}}, {"beta", {0, 1}}});
    SharedMemory memory(embedder, dir.path());
    const SharedMemory::Book book = memory.book();
    EXPECT_EQ(book.embedder, "new");
    EXPECT_EQ(embedder->batches(), (std::vector<std::vector<std::string>>{{"alpha", "beta"}}));
    ASSERT_EQ(book.items.size(), 2u);
    EXPECT_EQ(book.items[0].vector, (std::vector<float>{1, 0}));
    EXPECT_EQ(book.items[1].vector, (std::vector<float>{0, 1}));
    EXPECT_EQ(book.items[1].supersededBy, "m-3");
    EXPECT_EQ(SharedMemory(embedder, dir.path()).book(), book);  // written back
}

TEST(SharedMemory, TooFewVectorsWhenEmbeddingAgainFailAndLeaveTheFile) {
    const test::TempDir dir;
    const std::string bytes =
        R"({"embedder":"old","items":[{"id":"m-1","kind":"fact","text":"alpha","tags":[],"created":5,"vector":[9]},)"
        R"({"id":"m-2","kind":"fact","text":"beta","tags":[],"created":6,"vector":[9]}]})";
    const std::string path = dir.write("memory/shared.json", bytes);
    auto embedder = std::make_shared<ChosenEmbedder>("new");
    embedder->setMissing(1);
    SharedMemory memory(embedder, dir.path());
    EXPECT_THROW(memory.book(), YeltoError);
    EXPECT_EQ(test::readFile(path), bytes);
}

TEST(SharedMemory, ChangesOfAnotherStoreOnTheFileAreSeenAndKept) {
    const test::TempDir dir;
    auto embedder = std::make_shared<const HashEmbedder>();
    SharedMemory a(embedder, dir.path());
    SharedMemory b(embedder, dir.path());
    const std::string x =
        a.remember("The API listens on port 8080.", "fact", std::nullopt, std::nullopt, {}, kNow).id;
    const std::string y = b.remember("Builds use clang.", "fact", std::nullopt, std::nullopt, {}, kNow).id;
    EXPECT_EQ(ids(a.book()), (std::vector<std::string>{x, y}));
    EXPECT_TRUE(a.forget(y));
    const auto hits = b.recall("port", std::nullopt, std::nullopt, 8, false, kNow);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, x);
}

// A remember that waits for its embedding must not drop a change that lands meanwhile.
TEST(SharedMemory, OverlappingRemembersInOneProcessKeepBoth) {
    const test::TempDir dir;
    auto embedder = std::make_shared<ChosenEmbedder>(
        "chosen", std::map<std::string, std::vector<float>>{{"slow one", {1, 0}}, {"fast one", {0, 1}}});
    std::mutex m;
    std::condition_variable cv;
    bool slowStarted = false, fastDone = false;
    embedder->setBefore([&](const std::vector<std::string>& texts) {
        if (texts != std::vector<std::string>{"slow one"}) return;
        std::unique_lock lock(m);
        slowStarted = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return fastDone; });
    });
    SharedMemory memory(embedder, dir.path());
    memory.book();
    std::thread slow([&] { memory.remember("slow one", "fact", std::nullopt, std::nullopt, {}, kNow); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return slowStarted; });
    }
    memory.remember("fast one", "fact", std::nullopt, std::nullopt, {}, kNow);
    {
        const std::lock_guard lock(m);
        fastDone = true;
    }
    cv.notify_all();
    slow.join();
    std::set<std::string> texts;
    for (const MemoryItem& item : SharedMemory(embedder, dir.path()).book().items) texts.insert(item.text);
    EXPECT_EQ(texts, (std::set<std::string>{"slow one", "fast one"}));
}

// Each process keeps its own store and book; the file lock and the re-read keep every item.
TEST(SharedMemory, TwoProcessesRememberingIntoOneFileKeepEverything) {
    const test::TempDir dir;
    constexpr int kEach = 25;
    // Item i of process p points along its own axis, so no two are alike.
    auto embedderFor = [] {
        return std::make_shared<ChosenEmbedder>("chosen", std::map<std::string, std::vector<float>>{},
                                                [](const std::string& text) {
                                                    std::vector<float> v(2 * kEach, 0);
                                                    v[std::stoul(text.substr(text.rfind(' ') + 1))] = 1;
                                                    return v;
                                                });
    };
    // Both start together once the parent closes the pipe, so their changes interleave.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char byte;
            while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
            }
            int status = 0;
            try {
                SharedMemory memory(embedderFor(), dir.path());
                for (int i = 0; i < kEach; ++i) {
                    const int n = p * kEach + i;
                    memory.remember("note " + std::to_string(n), "fact", std::nullopt, std::nullopt, {},
                                    kNow);
                }
            } catch (...) {
                status = 1;
            }
            std::_Exit(status);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> texts;
    for (const MemoryItem& item : SharedMemory(embedderFor(), dir.path()).book().items)
        texts.insert(item.text);
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(2 * kEach));
}

}  // namespace
}  // namespace yelto
