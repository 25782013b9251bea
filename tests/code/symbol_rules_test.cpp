#include <gtest/gtest.h>

#include "code/code_map.h"

namespace yelto {
namespace {

// One line, its language, and the symbol it must give (an empty name: none).
struct LineCase {
    std::string language;
    std::string line;
    std::string kind;
    std::string name;
};

void expectCases(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        const std::vector<std::string_view> lines = {c.line};
        const std::vector<CodeSymbol> got = CodeMap::symbols(lines, c.language);
        if (c.name.empty()) {
            EXPECT_TRUE(got.empty()) << c.language << ": " << c.line << " gave " << got[0].name;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.language << ": " << c.line;
        EXPECT_EQ(got[0], (CodeSymbol{c.name, c.kind, 1})) << c.language << ": " << c.line;
    }
}

TEST(SymbolRules, Swift) {
    expectCases({
        {"swift", "    public static func make() -> Self {", "func", "make"},
        {"swift", "@MainActor final class AppModel {", "type", "AppModel"},
        {"swift", "extension Foo.Bar {", "type", "Foo.Bar"},
        {"swift", "init?(coder: NSCoder) {", "init", "init"},
        {"swift", "let x = 1", "", ""},
        {"swift", "private var count = 0", "var", "count"},
    });
}

TEST(SymbolRules, Python) {
    expectCases({
        {"python", "class Parser(Base):", "type", "Parser"},
        {"python", "    async def fetch(self):", "func", "fetch"},
        {"python", "x = fetch()", "", ""},
    });
}

TEST(SymbolRules, ScriptLanguagesShareOneList) {
    expectCases({
        {"js", "export default async function* gen() {", "func", "gen"},
        {"ts", "export const load = async (req) => {", "func", "load"},
        {"ts", "  if (ready) {", "", ""},
        {"vue", "  render() {", "func", "render"},
        {"php", "interface Repo {", "type", "Repo"},
        {"svelte", "  } else {", "", ""},
    });
}

TEST(SymbolRules, GoAndRust) {
    expectCases({
        {"go", "func (s *Server) Start() error {", "func", "Start"},
        {"go", "type Config struct {", "type", "Config"},
        {"go", "\tfunc inner() {}", "", ""},
        {"rust", "pub(crate) async fn run() {", "func", "run"},
        {"rust", "impl<T> Display for Wrapper<T> {", "type", "Display"},
    });
}

TEST(SymbolRules, JVMFamily) {
    expectCases({
        {"java", "public static void main(String[] args) {", "func", "main"},
        {"kotlin", "suspend fun <T> load(id: T)", "func", "load"},
        {"kotlin", "data class Point(val x: Int)", "type", "Point"},
        {"csharp", "    } catch (Exception e) {", "", ""},
    });
}

TEST(SymbolRules, RubyAndMarkdown) {
    expectCases({
        {"ruby", "module Billing", "type", "Billing"},
        {"ruby", "def self.valid?", "func", "valid?"},
        {"ruby", "class lowercase", "", ""},
        {"markdown", "## Setup  ", "heading", "Setup"},
        {"markdown", "##### Deep", "", ""},
        {"markdown", "#NoSpace", "", ""},
    });
}

TEST(SymbolRules, CFamilyShellAndSQL) {
    expectCases({
        {"c", "typedef struct node {", "type", "node"},
        {"c", "int main(int argc, char **argv) {", "func", "main"},
        {"cpp", "    return f(x);", "", ""},
        {"cpp", "} else if (x) {", "", ""},
        {"objc", "@implementation AppDelegate", "type", "AppDelegate"},
        {"shell", "function build-all() {", "func", "build-all"},
        {"shell", "deploy() {", "func", "deploy"},
        {"sql", "CREATE TABLE IF NOT EXISTS public.users (", "type", "public.users"},
        {"sql", "create or replace view v_sales as", "type", "v_sales"},
        {"json", "\"class Foo\": 1", "", ""},
    });
}

TEST(SymbolRules, LongLinesNeverMatchAndLinesAreNumberedInOrder) {
    const std::string long400 = "func " + std::string(395, 'a');
    const std::string long399 = "func " + std::string(394, 'a');
    const std::string korean400 = "func 가" + std::string(394, 'a');  // 400 characters, more bytes
    const std::vector<std::string_view> lines = {long400, "", long399, korean400, "type T struct {\r"};
    const std::vector<CodeSymbol> got = CodeMap::symbols(lines, "go");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (CodeSymbol{std::string(394, 'a'), "func", 3}));
    EXPECT_EQ(got[1], (CodeSymbol{"T", "type", 5}));
}

}  // namespace
}  // namespace yelto
