#include "logic/impact_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json.h"
#include "support/test_support.h"
#include "support/tool_errors.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

TEST(ImpactMap, SortsPlacesIntoKinds) {
    const test::TempDir dir;
    dir.write("proj/src/app.js",
              "function foo() { foo() }\n"
              "let x = foo(1)\n"
              "print('foo')\n"
              "foo('foo')\n"
              "// calls foo here\n"
              "foo_bar(); foobar; barfoo; Foo\n"
              "enum foo\n"
              "y = foo.bar + $foo\r\n"
              "z = (foo)\n");
    dir.write("proj/src/dot.py", "a.b = 1\naxb = 2\n");
    dir.write("proj/tests/foo_test.py", "def test_it():\n    foo()\n");
    dir.write("proj/config.json", "{\"foo\": 1}\n");
    dir.write("proj/.env.local", "foo=1\n");
    dir.write("proj/README.md", "Use foo.\n");
    dir.write("proj/.git/HEAD", "foo\n");
    dir.write("proj/bad.js", std::string("foo \xFF\n"));
    fs::create_symlink(dir.file("proj/src/app.js"), dir.file("proj/link.js"));
    const JSONValue r = ImpactMap::run(dir.file("proj"), "foo");
    EXPECT_EQ(*r.get("files"), JSONValue(7));
    EXPECT_EQ(encoded(*r.get("definitions")), encoded(JSONValue::array({"src/app.js:1", "src/app.js:7"})));
    EXPECT_EQ(encoded(*r.get("calls")), encoded(JSONValue::array({"src/app.js:1", "src/app.js:2", "src/app.js:4",
                                                                  "src/app.js:8", "src/app.js:9",
                                                                  "tests/foo_test.py:2"})));
    EXPECT_EQ(*r.get("comments"), JSONValue::array({JSONValue::object(
                                      {{"location", "src/app.js:5"}, {"line", "// calls foo here"}})}));
    EXPECT_EQ(*r.get("strings"),
              JSONValue::array({JSONValue::object({{"location", "src/app.js:3"}, {"line", "print('foo')"}}),
                                JSONValue::object({{"location", "src/app.js:4"}, {"line", "foo('foo')"}})}));
    EXPECT_EQ(*r.get("tests"), JSONValue::array({"tests/foo_test.py:2"}));
    EXPECT_EQ(*r.get("config"), JSONValue::array({".env.local:1", "config.json:1"}));
    EXPECT_EQ(*r.get("docs"), JSONValue::array({"README.md:1"}));

    const JSONValue dotted = ImpactMap::run(dir.file("proj"), "a.b");
    EXPECT_EQ(*dotted.get("calls"), JSONValue::array({"src/dot.py:1"}));
    EXPECT_EQ(ImpactMap::escaped(R"(a\E.b+)"), R"(a\\E\.b\+)");
    const JSONValue quoted = ImpactMap::run(dir.file("proj"), R"(\E)");
    EXPECT_EQ(*quoted.get("calls"), JSONValue::array());

    EXPECT_EQ(test::errorOf([&] { ImpactMap::run(dir.file("proj"), ""); }).message(), "symbol 필요");
    EXPECT_EQ(test::errorOf([&] { ImpactMap::run(dir.file("none"), "foo"); }).message(), "폴더를 열 수 없습니다.");
}

// C has no definition keyword: a function is defined where its name starts the line or where its
// parameter list is followed by the body's brace; prototypes and calls are calls.
TEST(ImpactMap, CDefinitionsByTheirShape) {
    const test::TempDir dir;
    dir.write("proj/src/oid.c",
              "int git_oid_cpy(git_oid *out, const git_oid *src)\n"  // 1: column 0
              "{\n"
              "\treturn git_oid_cpy(out, src);\n"  // 3: a call
              "}\n"
              "int\n"
              "git_oid_cpy(git_oid *out, const git_oid *src)\n"  // 6: return type on the line before
              "static inline int git_oid_cpy(int a) { return git_oid_cpy(a); }\n"  // 7: both
              "\tx = git_oid_cpy(a, b);\n"                                      // 8: a call
              "\tif (git_oid_cpy(a, b) < 0) {\n"                                // 9: a call
              "#define git_oid_cpy(a, b) memcpy(a, b, 20)\n"                     // 10: a macro
              "typedef struct oid git_oid_cpy;\n");                              // 11: a typedef
    dir.write("proj/include/oid.h",
              "GIT_EXTERN(int) git_oid_cpy(git_oid *out, const git_oid *src);\n"  // a prototype
              "    void git_oid_cpy() const {\n");                                 // an inline member
    dir.write("proj/main.js", "git_oid_cpy(a)\n");
    const JSONValue r = ImpactMap::run(dir.file("proj"), "git_oid_cpy");
    EXPECT_EQ(*r.get("definitions"), JSONValue::array({"include/oid.h:2", "src/oid.c:1", "src/oid.c:6", "src/oid.c:7",
                                                       "src/oid.c:10", "src/oid.c:11"}));
    EXPECT_EQ(*r.get("calls"), JSONValue::array({"include/oid.h:1", "main.js:1", "src/oid.c:3", "src/oid.c:7",
                                                 "src/oid.c:8", "src/oid.c:9"}));
}

// A parameter list over several lines, and a body or initialiser list on the line after it.
TEST(ImpactMap, CDefinitionsOverSeveralLines) {
    const test::TempDir dir;
    dir.write("proj/http.c",
              "CURLcode done(struct easy *data,\n"  // 1: a definition over three lines
              "              bool premature)\n"
              "{\n"
              "  return done(data,\n"  // 4: a call
              "              false);\n"
              "}\n");
    dir.write("proj/http.h",
              "CURLcode done(struct easy *data,\n"  // 1: a prototype
              "              bool premature);\n"
              "/* done() is called at the end\n"  // 3: a comment
              " * done() again */\n"              // 4: a comment
              "void done(struct easy *data,\n"    // 5: a prototype with an attribute
              "          const char *fmt, ...) CURL_PRINTF(2, 3);\n"
              "CURLcode done(struct dynbuf *s)\n"  // 7: a prototype with an attribute below
              "  WARN_UNUSED_RESULT;\n"
              "int done(int) __attribute__((pure)) const noexcept;\n");  // 9: a prototype
    dir.write("proj/serializer.hpp",
              "class done_t {\n"
              "    void done(const string_t& s)\n"  // 2: body on the next line
              "    {\n"
              "    }\n"
              "    explicit done(int v) noexcept\r\n"  // 5: an initialiser list on the next line
              "        : v_(v) {}\n"
              "    int use() { done(1,\n"  // 7: a call that goes on
              "                     2); }\n"
              "    auto size() const -> std::size_t { return done(); }\n"  // 9: a call only
              "    auto done() const noexcept(true) -> int\n"              // 10: a trailing return type
              "    {\n"
              "    }\n"
              "    void other()\n"
              "    {\n"
              "        done(a)\n"  // 15: a statement that goes on
              "            .then();\n"
              "    }\n"
              "};\n");
    const JSONValue r = ImpactMap::run(dir.file("proj"), "done");
    EXPECT_EQ(
        encoded(*r.get("definitions")),
        encoded(JSONValue::array({"http.c:1", "serializer.hpp:2", "serializer.hpp:5", "serializer.hpp:10"})));
    EXPECT_EQ(
        encoded(*r.get("calls")),
        encoded(JSONValue::array({"http.c:4", "http.h:1", "http.h:5", "http.h:7", "http.h:9", "serializer.hpp:7",
                                  "serializer.hpp:9", "serializer.hpp:15"})));
    // The block comment's lines are prose about the name.
    EXPECT_EQ(r.get("comments")->arrayValue()->size(), 2u);
}

// In C and C++ "const" and "struct" before a name mostly only name a type.
TEST(ImpactMap, CTypesAreDefinedByTheirBodyNotTheirUse) {
    const test::TempDir dir;
    dir.write("proj/json.hpp",
              "class json // NOLINT\n"                 // 1: a definition
              "void push_back(const json& val);\n"     // 2: a use
              "friend class json;\n"                   // 3: a use
              "struct json *next;\n"                   // 4: a use
              "struct JSON_API json : base<json> {\n"  // 5: a definition
              "class json final\r\n"                   // 6: a definition
              "struct json::inner x;\n");              // 7: a use
    dir.write("proj/app.js", "const json = 1\n");
    const JSONValue r = ImpactMap::run(dir.file("proj"), "json");
    EXPECT_EQ(encoded(*r.get("definitions")),
              encoded(JSONValue::array({"app.js:1", "json.hpp:1", "json.hpp:5", "json.hpp:6"})));
    EXPECT_EQ(
        encoded(*r.get("calls")),
        encoded(JSONValue::array({"json.hpp:2", "json.hpp:3", "json.hpp:4", "json.hpp:5", "json.hpp:7"})));
}

// One rule with the code outline: Java overloads and constructors, Rust functions, Go methods are
// definitions; a C call inside an expression is not; comments are their own place.
TEST(ImpactMap, DefinitionsByTheOutlinesRules) {
    const test::TempDir dir;
    dir.write("proj/gson/Gson.java",
              "public final class Gson {\n"                                                        // 1
              "  public Gson(Excluder excluder) {\n"                                               // 2
              "  }\n"                                                                              // 3
              "  public <T> T fromJson(String json, Class<T> classOfT) throws JsonSyntaxException {\n"  // 4
              "    return fromJson(new StringReader(json), TypeToken.get(classOfT));\n"           // 5
              "  }\n"                                                                              // 6
              "  public <T> T fromJson(Reader json, TypeToken<T> typeOfT)\n"                      // 7
              "      throws JsonIOException {\n"                                                   // 8
              "    Gson gson = new Gson(excluder);\n"                                             // 9
              "  }\n"                                                                              // 10
              "  /**\n"                                                                            // 11
              "   * Like fromJson, but for a tree. Don't call it a \"fromJson\" twice.\n"        // 12
              "   */\n"                                                                            // 13
              "}\n");
    dir.write("proj/src/buf_mut.rs",
              "pub unsafe trait BufMut {\n"
              "    fn put_slice(&mut self, src: &[u8]) {\n"  // 2
              "        self.put_slice(src); // put_slice's own loop\n"
              "    }\n"
              "}\n");
    dir.write("proj/context.go",
              "// URLParam returns the URL parameter's value.\n"
              "func (x *Context) URLParam(key string) string {\n"  // 2
              "\treturn x.URLParam(key)\n"
              "}\n");
    dir.write("proj/object.c",
              "robj *createStringObject(const char *ptr, size_t len) {\n"  // 1
              "    robj *o = (len == 0) ? NULL\n"
              "        : createStringObject((char*)pValue,lenValue);\n"  // 3: a call
              "    o = vlen ? createStringObject((char*)pValue,lenValue) :\n"  // 4: a call
              "        NULL; /* createStringObject's twin */\n"  // 5: a comment
              "}\n");
    const struct {
        std::string symbol;
        std::vector<std::string> definitions;
        std::vector<std::string> calls;
        std::vector<std::string> comments;
    } cases[] = {
        {"fromJson", {"gson/Gson.java:4", "gson/Gson.java:7"}, {"gson/Gson.java:5"}, {"gson/Gson.java:12"}},
        {"Gson", {"gson/Gson.java:1", "gson/Gson.java:2"}, {"gson/Gson.java:9"}, {}},
        {"put_slice", {"src/buf_mut.rs:2"}, {"src/buf_mut.rs:3"}, {}},
        {"BufMut", {"src/buf_mut.rs:1"}, {}, {}},
        {"URLParam", {"context.go:2"}, {"context.go:3"}, {"context.go:1"}},
        {"createStringObject", {"object.c:1"}, {"object.c:3", "object.c:4"}, {"object.c:5"}},
    };
    for (const auto& c : cases) {
        const JSONValue r = ImpactMap::run(dir.file("proj"), c.symbol);
        JSONValue::Array definitions(c.definitions.begin(), c.definitions.end());
        JSONValue::Array calls(c.calls.begin(), c.calls.end());
        EXPECT_EQ(encoded(*r.get("definitions")), encoded(JSONValue(definitions))) << c.symbol;
        EXPECT_EQ(encoded(*r.get("calls")), encoded(JSONValue(calls))) << c.symbol;
        std::vector<std::string> comments;
        for (const JSONValue& v : *r.get("comments")->arrayValue()) comments.push_back(*v.get("location")->stringValue());
        EXPECT_EQ(comments, c.comments) << c.symbol;
        EXPECT_EQ(*r.get("strings"), JSONValue::array()) << c.symbol;
    }
}

TEST(ImpactMap, LongLinesAndTestNamesBelowTheRootOnly) {
    const test::TempDir dir;
    const std::string line = "foo();" + std::string(494, 'x');
    dir.write("testproj/src/spec/util.js", "\"" + line + " foo\"\n");
    dir.write("testproj/lib/main.js", "foo()\n");
    const JSONValue r = ImpactMap::run(dir.file("testproj"), "foo");
    EXPECT_EQ(*r.get("tests"), JSONValue::array({"src/spec/util.js:1"}));
    const auto& strings = *r.get("strings")->arrayValue();
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].get("line")->stringValue()->size(), 300u);
    EXPECT_EQ(*r.get("calls"), JSONValue::array({"lib/main.js:1"}));
}

}  // namespace
}  // namespace yelto
