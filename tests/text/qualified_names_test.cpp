#include "text/qualified_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace yelto {
namespace {

using QualifiedNames::Name;

TEST(QualifiedNames, ParsesOwnersModulesAndMembers) {
    const struct {
        std::string written;
        std::optional<Name> expected;
    } cases[] = {
        {"Command.Find", Name{{}, "Command", "Find"}},
        {"Session.max_redirects", Name{{}, "Session", "max_redirects"}},
        {"basic_json::dump", Name{{}, "basic_json", "dump"}},
        {"nlohmann::basic_json::dump()", Name{{"nlohmann"}, "basic_json", "dump"}},
        {"requests.adapters.HTTPAdapter.send", Name{{"requests", "adapters"}, "HTTPAdapter", "send"}},
        {"requests.utils.get_auth_from_url", Name{{"requests", "utils"}, std::nullopt, "get_auth_from_url"}},
        {"io.BytesIO", Name{{"io"}, std::nullopt, "BytesIO"}},
        {"send", std::nullopt},
        {"a..b", std::nullopt},
        {"a.", std::nullopt},
        {"a.b-c", std::nullopt},
        {"1a.b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(QualifiedNames::parse(c.written), c.expected) << c.written;
}

TEST(QualifiedNames, ResolvesThroughTheOwnerOrTheModule) {
    const std::string go = "type Command struct {\n\tUse string\n}\n\nfunc (c *Command) Find(args []string) {}\n";
    const std::string goElsewhere = "package cobra\n\nfunc (c *Command) Traverse(args []string) {}\n";
    const std::string python =
        "class Session(Mixin):\n    def __init__(self):\n        self.max_redirects = 30\n        self.adapter.close()\n";
    const std::string header = "class basic_json {\n  public:\n    string_t dump(int indent = -1) const\n    {\n    }\n};\n";
    const std::string source = "void basic_json::parse(const char* text) {}\n";
    const std::string utils = "def get_auth_from_url(url):\n    pass\n";
    const std::string reexport = "from .api import get, post\n";
    const struct {
        std::string written, path, text;
        bool defined;
    } cases[] = {
        {"Command.Find", "command.go", go, true},
        {"Command.Use", "command.go", go, true},
        {"Command.Traverse", "args.go", goElsewhere, true},  // a receiver method outside the type's file
        {"Command.Search", "command.go", go, false},
        {"Session.max_redirects", "sessions.py", python, true},
        {"Session.trust_env", "sessions.py", python, false},
        {"Other.max_redirects", "sessions.py", python, false},
        {"Session.close", "sessions.py", python, false},  // called on another object, not defined
        {"basic_json::dump", "json.hpp", header, true},
        {"basic_json::parse", "json.cpp", source, true},
        {"basic_json::parse_fast", "json.hpp", header, false},
        {"requests.utils.get_auth_from_url", "src/requests/utils.py", utils, true},
        {"requests.utils.get_auth_from_url", "src/requests/auth.py", utils, false},
        {"requests.utils.get_auth_from_url", "src/myrequests/utils.py", utils, false},
        {"requests.get", "requests/__init__.py", reexport, true},
        {"requests.delete", "requests/__init__.py", reexport, false},
        {"requests.utils.get_auth_from_url", "", utils, false},  // no path, no module to match
    };
    for (const auto& c : cases) {
        const std::optional<Name> name = QualifiedNames::parse(c.written);
        ASSERT_TRUE(name) << c.written;
        EXPECT_EQ(QualifiedNames::definedIn(*name, c.path, c.text), c.defined) << c.written << " in " << c.path;
    }
}

}  // namespace
}  // namespace yelto
