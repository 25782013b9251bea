#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "layout/area_map.h"
#include "support/test_support.h"

namespace yelto::test {
namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(AreaBoundaries, TheTreeKeepsItsDeclaredLayering) {
    const AreaMap map = readAreaMap(YELTO_SOURCE_DIR);
    // Guards against a reader that silently finds nothing.
    ASSERT_TRUE(map.deps.contains("core"));
    ASSERT_TRUE(map.deps.contains("app"));
    ASSERT_FALSE(map.includes.empty());
    EXPECT_EQ(joined(areaBoundaryProblems(map)), "");
}

// A small tree: core at the bottom, text over core, platform over text, and the app driver.
std::map<std::string, std::string> baseTree() {
    return {
        {"src/core/CMakeLists.txt", "yelto_area(core LIBS Threads::Threads)\n"},
        {"src/core/json.h", "#pragma once\n#include <string>\n"},
        {"src/text/CMakeLists.txt",
         "# The term table is data.\n"
         "yelto_area(text\n  DEPS core  # below everything\n  SOURCES ${generated_cpp})\n"},
        {"src/text/unicode.h", "#pragma once\n#include \"core/json.h\"\n"},
        {"src/text/unicode.cpp", "#include \"text/unicode.h\"\n#include \"generated/table.h\"\n"},
        {"src/platform/CMakeLists.txt",
         "pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)\n"
         "yelto_area(platform DEPS text core LIBS PkgConfig::XCB)\n"},
        {"src/platform/x11/capture.cpp",
         "  #  include \"text/unicode.h\"\n#include <unicode/uchar.h>\n#include <core/json.h>\n"},
        {"src/app/CMakeLists.txt", "yelto_area(app DEPS platform core)\n"},
        {"src/app/dispatch.h", "#pragma once\n#include \"platform/x11/capture.h\"\n#include \"core/json.h\"\n"},
        {"app/main.cpp", "#include \"app/dispatch.h\"\n#include \"core/json.h\"\n"},
    };
}

TEST(AreaBoundaries, FindsEachBreakInAFixtureTree) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> changes;  // files written over the base tree
        std::vector<std::string> expected;           // the problems, exactly
    };
    const std::vector<Case> cases = {
        {"the base tree holds", {}, {}},
        {"a stray include of a higher area",
         {{"src/platform/screen.h", "#pragma once\n\n#include \"app/dispatch.h\"\n"}},
         {"src/platform/screen.h:3 includes \"app/dispatch.h\", but the DEPS of platform do not name app"}},
        {"a header reached only through another area's DEPS",
         {{"src/app/dispatch.cpp", "#include \"app/dispatch.h\"\n#include \"text/unicode.h\"\n"}},
         {"src/app/dispatch.cpp:2 includes \"text/unicode.h\", but the DEPS of app do not name text"}},
        {"the driver folder is judged by the app area's DEPS",
         {{"app/main.cpp", "#include \"app/dispatch.h\"\n#include \"text/unicode.h\"\n"}},
         {"app/main.cpp:2 includes \"text/unicode.h\", but the DEPS of app do not name text"}},
        {"a cycle between two areas",
         {{"src/core/CMakeLists.txt", "yelto_area(core DEPS text)\n"},
          {"src/core/json.cpp", "#include \"text/unicode.h\"\n"}},
         {"cycle between areas: core -> text -> core"}},
        {"a longer cycle is reported once",
         {{"src/core/CMakeLists.txt", "yelto_area(core DEPS platform)\n"},
          {"src/core/json.cpp", "#include \"platform/x11/capture.h\"\n"}},
         {"cycle between areas: core -> platform -> text -> core"}},
        {"DEPS naming no area",
         {{"src/text/CMakeLists.txt", "yelto_area(text DEPS core kernel)\n"}},
         {"DEPS of text names kernel, which is no area"}},
        // Every form the compiler accepts reaches the header, so every form is judged.
        {"an angle-bracket include of a higher area (src/ is on the include path)",
         {{"src/platform/screen.h", "#pragma once\n#include <app/dispatch.h>\n"}},
         {"src/platform/screen.h:2 includes <app/dispatch.h>, but the DEPS of platform do not name app"}},
        {"an include relative to the including file",
         {{"src/platform/screen.h", "#include \"../app/dispatch.h\"\n"},
          {"src/platform/x11/window.cpp", "#include \"../screen.h\"\n#include \"../../text/../app/dispatch.h\"\n"}},
         {"src/platform/screen.h:1 includes \"../app/dispatch.h\", but the DEPS of platform do not name app",
          "src/platform/x11/window.cpp:2 includes \"../../text/../app/dispatch.h\", but the DEPS of platform do not "
          "name app"}},
        {"a quoted name is found beside the includer first, as the compiler does",
         {{"src/platform/app/dispatch.h", "#pragma once\n"},
          {"src/platform/screen.cpp", "#include \"app/dispatch.h\"\n"},
          {"src/platform/x11/window.cpp", "#include \"../app/dispatch.h\"\n"}},
         {}},
        {"headers outside src/ are no area's",
         {{"src/platform/screen.h", "#include <gtest/gtest.h>\n#include \"../../tests/app/fake.h\"\n#include <app>\n"}},
         {}},
        {"an area in DEPS that no file includes",
         {{"src/app/CMakeLists.txt", "yelto_area(app DEPS platform text core)  # link-only: no area named\n"}},
         {"DEPS of app names text, but no file of app includes a header of text (a need to link it only is said "
          "in a comment \"# link-only text: why\")"}},
        {"a relative include is a use of its area",
         {{"src/app/CMakeLists.txt", "yelto_area(app DEPS platform text core)\n"},
          {"src/app/dispatch.cpp", "#include \"../text/unicode.h\"\n"}},
         {}},
        {"a link-only need says why in a comment",
         {{"src/app/CMakeLists.txt",
           "# link-only text: its term tables register themselves at start-up\n"
           "yelto_area(app DEPS platform text core)\n"}},
         {}},
        {"a link-only comment without a reason explains nothing",
         {{"src/app/CMakeLists.txt", "# link-only text:\nyelto_area(app DEPS platform text core)\n"}},
         {"DEPS of app names text, but no file of app includes a header of text (a need to link it only is said "
          "in a comment \"# link-only text: why\")"}},
        {"a link-only comment that no longer holds",
         {{"src/app/CMakeLists.txt",
           "# link-only platform: the capture engines\n# link-only text: its tables\nyelto_area(app DEPS platform core)\n"}},
         {"a link-only comment of app names platform, but app includes a header of platform",
          "a link-only comment of app names text, which its DEPS do not"}},
        {"a folder of src/ without its area",
         {{"src/screen/CMakeLists.txt", "add_library(screen STATIC window.cpp)\n"}},
         {"src/screen declares 0 areas; each folder of src/ declares exactly one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files = baseTree();
        for (const auto& [path, text] : c.changes) files[path] = text;
        TempDir tree;
        for (const auto& [path, text] : files) tree.write(path, text);
        EXPECT_EQ(joined(areaBoundaryProblems(readAreaMap(tree.path()))), joined(c.expected));
    }
}

}  // namespace
}  // namespace yelto::test
