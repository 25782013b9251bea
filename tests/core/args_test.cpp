#include "core/args.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "core/error.h"
#include "scoped_env.h"
#include "support/test_support.h"

using namespace yelto;

namespace {

Args argsFrom(std::string_view json) {
    auto value = parseJSON(json);
    EXPECT_TRUE(value && value->isObject()) << json;
    return Args(value ? *value->objectValue() : JSONValue::Object{});
}

// Runs fn and returns the YeltoError it throws.
std::optional<YeltoError> errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const YeltoError& e) {
        return e;
    }
    return std::nullopt;
}

enum class Reader { String, Strings, Int, Bool, Double };

// Calls one reader on key "k" and renders what it gave, for table comparisons.
std::string readAs(const Args& args, Reader reader) {
    auto render = [](const auto& v) -> std::string {
        if (!v) return "absent";
        using T = std::decay_t<decltype(*v)>;
        if constexpr (std::is_same_v<T, std::string>)
            return "\"" + *v + "\"";
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            std::string out = "[";
            for (const auto& s : *v) out += (out.size() > 1 ? "," : "") + s;
            return out + "]";
        } else if constexpr (std::is_same_v<T, bool>)
            return *v ? "true" : "false";
        else
            return std::to_string(*v);
    };
    switch (reader) {
        case Reader::String:
            return render(args.string("k"));
        case Reader::Strings:
            return render(args.strings("k"));
        case Reader::Int:
            return render(args.integer("k"));
        case Reader::Bool:
            return render(args.boolean("k"));
        case Reader::Double:
            return render(args.number("k"));
    }
    return "";
}

}  // namespace

TEST(Args, EmptyArgumentsGiveNothing) {
    Args args;
    EXPECT_FALSE(args.string("k"));
    EXPECT_FALSE(args.strings("k"));
    EXPECT_FALSE(args.integer("k"));
    EXPECT_FALSE(args.boolean("k"));
    EXPECT_FALSE(args.number("k"));
    EXPECT_FALSE(args.wantsJSON());
    auto error = errorOf([&] { args.textOrFile(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, YeltoError::usage("text 또는 path가 필요합니다."));
}

TEST(Args, ReadersAcceptTheirKindAndTreatNullAsAbsent) {
    struct Case {
        const char* json;
        Reader reader;
        std::string expected;
    } cases[] = {
        {R"({"k":""})", Reader::String, "\"\""},
        {R"({"k":"값"})", Reader::String, "\"값\""},
        {R"({"k":null})", Reader::String, "absent"},
        {R"({"other":1})", Reader::String, "absent"},
        {R"({"K":"x"})", Reader::String, "absent"},
        {R"({"k":"a"})", Reader::Strings, "[a]"},
        {R"({"k":[]})", Reader::Strings, "[]"},
        {R"({"k":["a","b"]})", Reader::Strings, "[a,b]"},
        {R"({"k":null})", Reader::Strings, "absent"},
        {R"({"k":7.0})", Reader::Int, "7"},
        {R"({"k":-3})", Reader::Int, "-3"},
        {R"({"k":-9223372036854775808})", Reader::Int,
         std::to_string(std::numeric_limits<std::int64_t>::min())},
        {R"({"k":null})", Reader::Int, "absent"},
        {R"({"k":false})", Reader::Bool, "false"},
        {R"({"k":true})", Reader::Bool, "true"},
        {R"({"k":2})", Reader::Double, std::to_string(2.0)},
        {R"({"k":-0.5})", Reader::Double, std::to_string(-0.5)},
        {R"({"k":null})", Reader::Double, "absent"},
    };
    for (const auto& c : cases) EXPECT_EQ(readAs(argsFrom(c.json), c.reader), c.expected) << c.json;
}

TEST(Args, WrongKindsFailWithTheNameAndFixedText) {
    struct Case {
        const char* json;
        Reader reader;
        const char* text;
    } cases[] = {
        {R"({"k":5})", Reader::String, "는 문자열이어야 합니다."},
        {R"({"k":["a"]})", Reader::String, "는 문자열이어야 합니다."},
        {R"({"k":["a",1]})", Reader::Strings, "는 문자열 배열이어야 합니다."},
        {R"({"k":{}})", Reader::Strings, "는 문자열 배열이어야 합니다."},
        {R"({"k":5})", Reader::Strings, "는 문자열 배열이어야 합니다."},
        {R"({"k":[null]})", Reader::Strings, "는 문자열 배열이어야 합니다."},
        {R"({"k":7.5})", Reader::Int, "는 정수여야 합니다."},
        {R"({"k":1e19})", Reader::Int, "는 정수여야 합니다."},
        {R"({"k":9223372036854775808})", Reader::Int, "는 정수여야 합니다."},
        {R"({"k":-9223372036854777856})", Reader::Int, "는 정수여야 합니다."},
        {R"({"k":"3"})", Reader::Int, "는 정수여야 합니다."},
        {R"({"k":"true"})", Reader::Bool, "는 true/false여야 합니다."},
        {R"({"k":1})", Reader::Bool, "는 true/false여야 합니다."},
        {R"({"k":"2"})", Reader::Double, "는 숫자여야 합니다."},
        {R"({"k":false})", Reader::Double, "는 숫자여야 합니다."},
    };
    for (const auto& c : cases) {
        Args args = argsFrom(c.json);
        auto error = errorOf([&] { readAs(args, c.reader); });
        ASSERT_TRUE(error) << c.json;
        EXPECT_EQ(*error, YeltoError::usage(std::string("k") + c.text)) << c.json;
    }
}

TEST(Args, WantsJSONOnlyForExactlyJson) {
    struct Case {
        const char* json;
        bool expected;
    } cases[] = {
        {R"({"format":"json"})", true}, {R"({"format":"JSON"})", false}, {R"({"format":"text"})", false},
        {R"({"format":1})", false},     {R"({"format":null})", false},   {R"({"x":"json"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(argsFrom(c.json).wantsJSON(), c.expected) << c.json;
}

class TextOrFile : public ::testing::Test {
protected:
    static Args withPath(const std::string& path) {
        return Args(JSONValue::Object{{"path", JSONValue(path)}});
    }
    static YeltoError errorFor(const std::string& path) {
        auto error = errorOf([&] { withPath(path).textOrFile(); });
        EXPECT_TRUE(error) << path;
        return error.value_or(YeltoError::usage("no error"));
    }
    test::TempDir dir;
};

TEST_F(TextOrFile, InlineTextWinsEvenWhenEmpty) {
    std::string file = dir.write("a.txt", "file text");
    Args args(JSONValue::Object{{"text", JSONValue("")}, {"path", JSONValue(file)}});
    EXPECT_EQ(args.textOrFile(), "");
    Args wrong(JSONValue::Object{{"text", JSONValue(5)}, {"path", JSONValue(file)}});
    EXPECT_EQ(*errorOf([&] { wrong.textOrFile(); }), YeltoError::usage("text는 문자열이어야 합니다."));
}

TEST_F(TextOrFile, ReadsFileWithInvalidUTF8Replaced) {
    // 0x81 is neither Windows-1252 nor, before "b\xe2", CP949: nothing reads these bytes.
    std::string file = dir.write("bad.txt",
                                 "a\x81"
                                 "b\xe2\x82"
                                 "c");
    EXPECT_EQ(withPath(file).textOrFile(),
              "a\uFFFD"
              "b\uFFFD"
              "c");
}

TEST_F(TextOrFile, ExpandsTildeAndResolvesRelativePaths) {
    dir.write("home/notes.txt", "홈");
    dir.write("work/rel.txt", "상대");
    test::ScopedEnv env;
    env.set("HOME", dir.file("home"));
    EXPECT_EQ(withPath("~/notes.txt").textOrFile(), "홈");

    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("work"));
    std::string text = withPath("rel.txt").textOrFile();
    std::filesystem::current_path(old);
    EXPECT_EQ(text, "상대");
}

TEST_F(TextOrFile, UnreadableThingsAreNotFoundWithThePathAsGiven) {
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    test::ScopedEnv env;
    env.set("HOME", dir.path());

    // A FIFO with no writer and /dev/zero would block or never end if opened and read.
    for (std::string path : {fifo, dir.file("folder"), dir.file("missing.txt"), std::string("/dev/zero"),
                             std::string("/proc/self/status"), std::string("~/missing.txt")}) {
        EXPECT_EQ(errorFor(path), YeltoError::notFound("파일이 없습니다: " + path));
    }
}

TEST(Args, PathsHoldingNULAreUsageErrors) {
    const std::string nul("\0", 1);
    const YeltoError pathError = YeltoError::usage("p는 NUL 문자(U+0000)가 없는 경로여야 합니다.");
    for (const std::string& bad : {"a.txt" + nul + "x", nul, "dir/" + nul, "a" + nul + nul}) {
        const Args one(JSONValue::Object{{"p", JSONValue(bad)}});
        EXPECT_EQ(errorOf([&] { one.path("p"); }), pathError);
        const Args list(JSONValue::Object{{"p", JSONValue::array({"ok.png", JSONValue(bad)})}});
        EXPECT_EQ(errorOf([&] { list.paths("p"); }), pathError);
        // A single string counts as a one-element list, as for strings.
        EXPECT_EQ(errorOf([&] { one.paths("p"); }), pathError);
    }
    const Args good = argsFrom(R"({"p":"~/a b/\u00e9.txt","q":["x","y"],"n":null})");
    EXPECT_EQ(good.path("p"), "~/a b/\u00e9.txt");
    EXPECT_EQ(good.paths("q"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(good.path("n"), std::nullopt);
    EXPECT_EQ(good.paths("missing"), std::nullopt);
    // Kinds are checked first, with the readers' own messages.
    EXPECT_EQ(errorOf([&] { argsFrom(R"({"p":5})").path("p"); }), YeltoError::usage("p는 문자열이어야 합니다."));
    EXPECT_EQ(errorOf([&] { argsFrom(R"({"p":[5]})").paths("p"); }),
              YeltoError::usage("p는 문자열 배열이어야 합니다."));
}

TEST_F(TextOrFile, APathHoldingNULIsRefusedRatherThanCutAtIt) {
    const std::string file = dir.write("a.txt", "the wrong file");
    const std::string nul("\0", 1);
    for (const std::string& path : {file + nul + "x", file + nul}) {
        EXPECT_EQ(errorFor(path), YeltoError::usage("path는 NUL 문자(U+0000)가 없는 경로여야 합니다."));
    }
    // Inline text still wins without looking at the path.
    Args both(JSONValue::Object{{"text", JSONValue("t")}, {"path", JSONValue(file + nul)}});
    EXPECT_EQ(both.textOrFile(), "t");
}

TEST_F(TextOrFile, FileOverTheCapFails) {
    std::string big = dir.file("big.bin");
    {
        std::FILE* f = std::fopen(big.c_str(), "w");
        ASSERT_TRUE(f);
        ASSERT_EQ(::ftruncate(::fileno(f), (off_t{256} << 20) + 1), 0);  // sparse
        std::fclose(f);
    }
    EXPECT_EQ(errorFor(big), YeltoError::failed("파일이 너무 큽니다 (256MiB 초과): " + big));
}

TEST(Schema, Builders) {
    JSONValue props = JSONValue::object({{"format", formatProp()}});
    EXPECT_EQ(
        schema(*props.objectValue()),
        JSONValue::object({{"type", "object"}, {"properties", props}, {"additionalProperties", false}}));
    EXPECT_EQ(schema({}, {"b", "a"}), JSONValue::object({{"type", "object"},
                                                         {"properties", JSONValue::object()},
                                                         {"additionalProperties", false},
                                                         {"required", JSONValue::array({"b", "a"})}}));
    EXPECT_EQ(prop("integer", "개수"), JSONValue::object({{"type", "integer"}, {"description", "개수"}}));
    EXPECT_EQ(prop("string", "d", {}),
              JSONValue::object({{"type", "string"}, {"description", "d"}, {"enum", JSONValue::array()}}));
    EXPECT_EQ(stringArray("목록"), JSONValue::object({{"type", "array"},
                                                      {"items", JSONValue::object({{"type", "string"}})},
                                                      {"description", "목록"}}));
    EXPECT_EQ(
        *writeJSON(formatProp()),
        R"x({"description":"text(기본, 짧음) 또는 json(위치·신뢰도 포함)","enum":["text","json"],"type":"string"})x");
}

TEST(Schema, FormatPropIsOneValueForEveryThread) {
    const JSONValue* seen[8] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &formatProp(); });
    for (auto& t : threads) t.join();
    for (const JSONValue* p : seen) EXPECT_EQ(p, &formatProp());
}
