#include "core/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "core/error.h"
#include "support/test_support.h"

using namespace yelto;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> movedAside(const fs::path& file) {
    std::vector<fs::path> out;
    std::string prefix = file.filename().string() + ".bad-";
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
    return out;
}

struct Counter {
    std::string name;
    int count = 0;
};

std::optional<Counter> decodeCounter(const JSONValue& value) {
    const JSONValue* name = value.get("name");
    const JSONValue* count = value.get("count");
    if (!name || !name->isString() || !count || !count->isNumber()) return std::nullopt;
    return Counter{*name->stringValue(), static_cast<int>(*count->numberValue())};
}

}  // namespace

TEST(JSONStore, RoundTripCreatesPrivateFoldersAndCompactFile) {
    test::TempDir dir;
    fs::path file = fs::path(dir.path()) / "cache" / "sub" / "state.json";
    JSONValue record = JSONValue::object({{"name", "메모/1"},
                                          {"items", JSONValue::array({1, 2.5, "x"})},
                                          {"nested", JSONValue::object({{"ok", true}})}});
    JSONStore::save(record, file);
    EXPECT_EQ(JSONStore::load(file), record);
    EXPECT_EQ(test::readFile(file), R"({"items":[1,2.5,"x"],"name":"메모/1","nested":{"ok":true}})");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(JSONStore, MissingOrEmptyFileIsAbsentAndNothingMoves) {
    test::TempDir dir;
    fs::path missing = fs::path(dir.path()) / "no" / "state.json";
    EXPECT_FALSE(JSONStore::load(missing));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    std::string empty = dir.write("empty.json", "");
    EXPECT_FALSE(JSONStore::load(empty));
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_TRUE(movedAside(empty).empty());
}

TEST(JSONStore, UndecodableFileIsMovedAsideBeforeAnySave) {
    test::TempDir dir;
    std::string file = dir.write("state.json", R"({"name": "cut)");
    EXPECT_FALSE(JSONStore::load(file));
    EXPECT_FALSE(fs::exists(file));
    auto aside = movedAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), R"({"name": "cut)");

    // Valid JSON of the wrong shape for the record goes the same way.
    std::string other = dir.write("other.json", R"(["not", "a", "counter"])");
    EXPECT_FALSE(JSONStore::load<Counter>(other, decodeCounter));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(movedAside(other).size(), 1u);
}

TEST(JSONStore, TypedLoadDecodes) {
    test::TempDir dir;
    fs::path file = fs::path(dir.path()) / "counter.json";
    JSONStore::save(JSONValue::object({{"name", "runs"}, {"count", 3}}), file);
    auto counter = JSONStore::load<Counter>(file, decodeCounter);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->name, "runs");
    EXPECT_EQ(counter->count, 3);
    EXPECT_FALSE(JSONStore::load<Counter>(fs::path(dir.path()) / "none.json", decodeCounter));
}

TEST(JSONStore, FailedSaveLeavesTheOldFile) {
    test::TempDir dir;
    fs::path file = fs::path(dir.path()) / "state.json";
    JSONStore::save(JSONValue::object({{"v", 1}}), file);
    try {
        JSONStore::save(JSONValue::object({{"v", std::nan("")}}), file);
        ADD_FAILURE() << "no error";
    } catch (const YeltoError& e) {
        EXPECT_EQ(e.kind(), YeltoError::Kind::Failed);
    }
    EXPECT_EQ(test::readFile(file), R"({"v":1})");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    std::string blocker = dir.write("plain", "x");
    EXPECT_THROW(JSONStore::save(JSONValue::object(), fs::path(blocker) / "state.json"), YeltoError);
    EXPECT_EQ(test::readFile(blocker), "x");
}

TEST(ReferenceDate, CountsFrom2001) {
    using namespace std::chrono;
    EXPECT_EQ(ReferenceDate::seconds(system_clock::time_point{} + seconds(978307200)), 0.0);
    EXPECT_EQ(ReferenceDate::seconds(system_clock::time_point{} + seconds(978307201) + milliseconds(500)), 1.5);
}
