#include <gtest/gtest.h>

#include "code/code_map.h"

namespace yelto {

void PrintTo(const CodeSymbol& s, std::ostream* os) { *os << s.line << " " << s.kind << " " << s.name; }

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
        {"ts", "  async get<R>(url: string): Promise<R> {", "func", "get"},
        {"ts", "  get size(): number {", "func", "size"},
        {"ts", "  protected override render(): void {", "func", "render"},
        {"ts", "  *entries() {", "func", "entries"},
        {"ts", "\tasync #fetch(): Promise<Response> {", "func", "#fetch"},
        {"js", "\tstatic #normalize(params) {", "func", "#normalize"},
    });
}

TEST(SymbolRules, GoAndRust) {
    expectCases({
        {"go", "func (s *Server) Start() error {", "func", "Start"},
        {"go", "type Config struct {", "type", "Config"},
        {"go", "\tfunc inner() {}", "", ""},
        {"rust", "pub(crate) async fn run() {", "func", "run"},
        // An impl block is named after the type it is for, never the trait.
        {"rust", "impl<T> Display for Wrapper<T> {", "impl", "Wrapper"},
        {"rust", "impl PartialEq<[u8]> for BytesMut {", "impl", "BytesMut"},
        {"rust", "impl<'a, T: AsRef<[u8]> + ?Sized> PartialEq<&'a T> for BytesMut {", "impl", "BytesMut"},
        {"rust", "impl<F: Fn() -> u8> Source for Closure<F> where F: Send {", "impl", "Closure"},
        {"rust", "unsafe impl BufMut for &mut [u8] {", "impl", "[u8]"},
        {"rust", "impl bytes::BytesMut {", "impl", "BytesMut"},
        {"rust", "pub unsafe trait BufMut {", "type", "BufMut"},
        {"rust", "pub(crate) union Shared {", "type", "Shared"},
        {"rust", "macro_rules! buf_get_impl {", "macro", "buf_get_impl"},
        {"rust", "    let implied = 1;", "", ""},
        // A name after a definition key word is a name even where it is a keyword elsewhere.
        {"rust", "    pub const fn new(x: T) -> Self { Self { x } }", "func", "new"},
        {"rust", "pub extern \"C\" fn ffi_init() {}", "func", "ffi_init"},
        {"rust", "    pub(crate) async unsafe fn go(&self) {}", "func", "go"},
        {"python", "    def new(cls):", "func", "new"},
        {"go", "func (f *Factory) new() *T {", "func", "new"},
        {"ts", "  const x = new Foo(bar) {", "", ""},
    });
}

TEST(SymbolRules, JVMFamily) {
    expectCases({
        {"java", "public static void main(String[] args) {", "func", "main"},
        {"kotlin", "suspend fun <T> load(id: T)", "func", "load"},
        {"kotlin", "data class Point(val x: Int)", "type", "Point"},
        {"csharp", "    } catch (Exception e) {", "", ""},
        {"java", "        return new Runnable() {", "", ""},
        {"csharp", "    public new string Describe() {", "func", "Describe"},
        {"java", "    public <T> List<T> items(Map<String, T> m) throws IOException {", "func", "items"},
        {"java", "  public <T> T fromJson(String json, Class<T> classOfT) throws JsonSyntaxException {", "func",
         "fromJson"},
        {"java", "  Gson() {", "func", "Gson"},
        {"java", "public @interface SerializedName {", "type", "SerializedName"},
        {"java", "  protected abstract <T> T read(JsonReader in) throws IOException;", "func", "read"},
        {"java", "  String value();", "", ""},
        {"java", "    Objects.requireNonNull(typeOfT);", "", ""},
    });
}

// A Java file as it is laid out: overloads whose throws clause or parameters go on over lines,
// constructors, interface and annotation members without a body, and calls that look alike.
TEST(SymbolRules, JavaDeclarationsOverSeveralLines) {
    const std::vector<std::string_view> lines = {
        "public final class Gson {",                                                  // 1
        "  Gson() {",                                                                 // 2
        "    this(Excluder.DEFAULT,",                                                 // 3
        "        FieldNamingPolicy.IDENTITY);",                                       // 4
        "  }",                                                                        // 5
        "  public Gson(Excluder excluder,",                                           // 6
        "      FieldNamingStrategy fieldNamingStrategy) {",                           // 7
        "  }",                                                                        // 8
        "  public <T> T fromJson(Reader json, TypeToken<T> typeOfT)",                 // 9
        "      throws JsonIOException, JsonSyntaxException {",                        // 10
        "    return fromJson(json,",                                                  // 11
        "        typeOfT);",                                                          // 12
        "  }",                                                                        // 13
        "  /** Calls {@code fromJson(String json) {} } */",                           // 14
        "}",                                                                          // 15
        "public interface JsonSerializer<T> {",                                       // 16
        "  public JsonElement serialize(T src, Type typeOfSrc,",                      // 17
        "      JsonSerializationContext context);",                                   // 18
        "  <R> R visit(Visitor<R> v);",                                               // 19
        "}",                                                                          // 20
        "@interface Since {",                                                         // 21
        "  double value();",                                                          // 22
        "  String[] alternate() default {};",                                         // 23
        "}",                                                                          // 24
        "class Plain {",                                                              // 25
        "  void run();",                                                              // 26
        "}",                                                                          // 27
    };
    EXPECT_EQ(CodeMap::symbols(lines, "java"),
              (std::vector<CodeSymbol>{{"Gson", "type", 1},
                                       {"Gson", "func", 2},
                                       {"Gson", "func", 6},
                                       {"fromJson", "func", 9},
                                       {"JsonSerializer", "type", 16},
                                       {"serialize", "func", 17},
                                       {"visit", "func", 19},
                                       {"Since", "type", 21},
                                       {"value", "func", 22},
                                       {"alternate", "func", 23},
                                       {"Plain", "type", 25}}));
    // A definition has a body; an interface's members have none.
    EXPECT_EQ(CodeMap::definitions(lines, "java", "fromJson"), (std::vector<CodeSymbol>{{"fromJson", "func", 9}}));
    EXPECT_TRUE(CodeMap::definitions(lines, "java", "visit").empty());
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

// Lines of a C++ header library as they are written: members indented in their class, templates,
// constructors, operators, attribute macros and comments around them.
TEST(SymbolRules, CPlusPlusHeaders) {
    expectCases({
        {"cpp", "enum class token_type : std::uint8_t", "type", "token_type"},
        {"cpp", "    enum class value_t : std::uint8_t {", "type", "value_t"},
        {"cpp", "template<typename BasicJsonType>", "", ""},
        {"cpp", "class serializer", "type", "serializer"},
        {"cpp", "struct JSON_API diyfp : base<diyfp> {", "type", "diyfp"},
        {"cpp", "class parser;", "", ""},
        {"cpp", "    struct foo bar;", "", ""},
        {"cpp", "    void dump_escaped(const string_t& s, const bool ensure_ascii)", "func", "dump_escaped"},
        {"cpp", "    static diyfp mul(const diyfp& x, const diyfp& y) noexcept", "func", "mul"},
        {"cpp", "JSON_HEDLEY_RETURNS_NON_NULL static char* format_buffer(char* buf, int len)", "func",
         "format_buffer"},
        {"cpp", "    template<typename T, typename U = int>", "", ""},
        {"cpp", "    std::size_t get_position() const noexcept { return position; }", "func", "get_position"},
        {"cpp", "    bool operator==(const iter_impl& other) const", "func", "operator=="},
        {"cpp", "    reference operator[](size_type idx)", "func", "operator[]"},
        {"cpp", "    explicit serializer(output_adapter_t<char> s, const char ichar,", "func", "serializer"},
        {"cpp", "    lexer(InputAdapterType&& adapter, bool ignore_comments_ = false) noexcept", "", ""},
        {"cpp", "    basic_json(const value_t v) : m_data(v) {", "func", "basic_json"},
        {"cpp", "    ~basic_json() noexcept {", "func", "~basic_json"},
        {"cpp", "    serializer(const serializer&) = delete;", "func", "serializer"},
        {"cpp", "inline void swap(json& j1, json& j2) noexcept(noexcept(j1.swap(j2)))", "func", "swap"},
        {"cpp", "    using string_t = StringType;", "type", "string_t"},
        {"c", "typedef struct git_oid git_oid;", "type", "git_oid"},
        {"c", "typedef int (*git_cb)(const char *name, void *payload);", "type", "git_cb"},
        // Statements and comments.
        {"cpp", "    // buffer (size) holds the characters", "", ""},
        {"cpp", "     * @param[in] buffer  the buffer to read (without the zero)", "", ""},
        {"cpp", "        return dump_escaped(s, true);", "", ""},
        {"cpp", "        throw type_error::create(302, \"type must be number\");", "", ""},
        {"cpp", "        o->write_characters(buffer.data(), len);", "", ""},
        {"cpp", "        const auto n = get_number(x);", "", ""},
        {"cpp", "        JSON_ASSERT(len > 0);", "", ""},
        {"cpp", "        std::cout << dump(x);", "", ""},
        {"cpp", "        dump_escaped(s, true);", "", ""},
        {"cpp", "#define JSON_ASSERT(x) assert(x)", "macro", "JSON_ASSERT"},
        {"c", "#  define REDIS_OK 0", "macro", "REDIS_OK"},
        {"cpp", "class basic_json // NOLINT(cppcoreguidelines-special-member-functions)", "type", "basic_json"},
        {"cpp", "struct diyfp // f * 2^e", "type", "diyfp"},
        {"cpp", "template <typename Char> struct formatter<day, Char> : formatter<int, Char> {", "type",
         "formatter"},
        {"cpp", "FMT_EXPORT template <typename Context> class basic_format_args {", "type", "basic_format_args"},
        {"cpp", "template <> struct is_char<char> : std::true_type {};", "type", "is_char"},
        {"c", "typedef struct { int x; } tinyPair;", "type", "tinyPair"},
        {"c", "    serverLog(LL_WARNING,\"Error: {%s}; retrying (%d)\",", "", ""},
        {"c", "        redis_fstat(fileno(fp),&sb) == -1) {", "", ""},
        {"c", "    if (log(x) {", "", ""},
        {"cpp", "    const diyfp one(std::uint64_t{1} << -M_plus.e, M_plus.e);", "", ""},
        {"cpp", "        basic_json current_item(std::move(stack.back()));", "", ""},
        {"cpp", "    JSON_CATCH(...) {}", "", ""},
        {"cpp", "    auto operator()(BasicJsonType& j, T&& val) const noexcept(noexcept(to_json(j, val)))", "func",
         "operator()"},
        {"cpp", "    JSON_EXPLICIT operator ValueType() const", "func", "operator ValueType"},
        {"cpp", "    const decltype(JSON_MARKERS_) markers =", "", ""},
        // An object made with constructor arguments declares no function; parameters do.
        {"cpp", "        json_sax_dom_parser<BasicJsonType> sdp(result, allow_exceptions);", "", ""},
        {"cpp", "        iterator result(this);", "", ""},
        {"cpp", "        basic_json result(value_t::object);", "", ""},
        {"cpp", "        string_t s(1, static_cast<typename string_t::value_type>(current));", "", ""},
        {"cpp", "    void write_character(CharType c);", "func", "write_character"},
        {"cpp", "    int compare(int, char) const;", "func", "compare"},
        {"cpp", "    iter_impl& operator=(iter_impl&&) noexcept = default;", "func", "operator="},
        {"cpp", "    template<typename... Args> void emplace(Args&&... args);", "func", "emplace"},
        // Out-of-class members of a class template.
        {"cpp", "int X<int>::value() const", "func", "X<int>::value"},
        {"cpp", "template <typename T> void Stack<T>::push(const T& v) {", "func", "Stack<T>::push"},
    });
}

// Definitions whose shape needs the line above or below: the GNU and K&R layout with the return
// type on a line of its own, and constructors and destructors whose body or initialiser list opens
// on the next line. Calls that pass a lambda, the members of a long initialiser list and the tail
// of a parameter list stay no definitions.
TEST(SymbolRules, CDefinitionsOverTwoLines) {
    const std::vector<std::string_view> lines = {
        "static int",                                              // 1
        "foo (void)",                                              // 2
        "{",                                                       // 3
        "  return bar (1);",                                       // 4
        "}",                                                       // 5
        "static const char *",                                     // 6
        "name_of (struct thing *t,",                               // 7
        "         int flags)",                                     // 8
        "{",                                                       // 9
        "}",                                                       // 10
        "class Widget : public Base<Widget> {",                    // 11
        "public:",                                                 // 12
        "    explicit Widget(int v)",                              // 13
        "        : v_(v),",                                        // 14
        "          w_(v)",                                         // 15
        "    {",                                                   // 16
        "        std::sort(a.begin(), a.end(), [](int x, int y)",  // 17
        "        {",                                               // 18
        "        });",                                             // 19
        "    }",                                                   // 20
        "    ~Widget() override",                                  // 21
        "    {",                                                   // 22
        "    }",                                                   // 23
        "    void set(int x,",                                     // 24
        "             void (*done)(int))",                         // 25
        "    {",                                                   // 26
        "    }",                                                   // 27
        "};",                                                      // 28
        "Widget::Widget(const Widget& other)\r",                   // 29
        "    : Base(other) {}",                                    // 30
        "    if (ready)",                                          // 31
        "    {",                                                   // 32
        "return_type_is_not (here);",                              // 33
    };
    EXPECT_EQ(CodeMap::symbols(lines, "cpp"), (std::vector<CodeSymbol>{{"foo", "func", 2},
                                                                       {"name_of", "func", 7},
                                                                       {"Widget", "type", 11},
                                                                       {"Widget", "func", 13},
                                                                       {"~Widget", "func", 21},
                                                                       {"set", "func", 24},
                                                                       {"Widget::Widget", "func", 29}}));
}

// C and C++ as large libraries write it: trailing comments, specialisations, export macros,
// anonymous typedefs closed on a later line, constructors whose parameters go on, and the
// arguments, operands and member initialisers that look like definitions.
TEST(SymbolRules, CAndCPlusPlusLibraries) {
    const std::vector<std::string_view> lines = {
        "#define serverAssert(_e) ((_e)?(void)0 : (_serverAssert(#_e,__FILE__,__LINE__)))",  // 1
        "typedef struct {",                                                                    // 2
        "    int a;",                                                                          // 3
        "} clientReplyBlock;",                                                                 // 4
        "typedef struct redisObject {",                                                        // 5
        "    unsigned type:4;",                                                                // 6
        "} robj;",                                                                             // 7
        "int loadData(FILE *fp) {",                                                            // 8
        "    if (fp == NULL ||",                                                               // 9
        "        redis_fstat(fileno(fp),&sb) == -1) {",                                        // 10
        "        serverLog(LL_WARNING,\"Error loading {%s}\",",                                // 11
        "            strerror(errno));",                                                       // 12
        "    }",                                                                               // 13
        "    robj *o = (len == 0) ? NULL",                                                     // 14
        "        : createStringObject((char*)pValue,lenValue);",                               // 15
        "    return 0;",                                                                       // 16
        "}",                                                                                   // 17
        "class tm_writer {",                                                                   // 18
        "  explicit tm_writer(const std::locale& loc, OutputIt out, const std::tm& tm,",       // 19
        "                     const Duration* subsecs = nullptr)",                             // 20
        "      : loc_(loc),",                                                                  // 21
        "        out_(out),",                                                                  // 22
        "        tm_(tm) {}",                                                                  // 23
        "  format_facet(string_view sep,",                                                     // 24
        "               std::string grouping)",                                                // 25
        "      : separator_(sep) {}",                                                          // 26
        "  void on_text(const char* begin,",                                                   // 27
        "               const char* end);",                                                    // 28
        "};",                                                                                  // 29
    };
    EXPECT_EQ(CodeMap::symbols(lines, "cpp"), (std::vector<CodeSymbol>{{"serverAssert", "macro", 1},
                                                                       {"clientReplyBlock", "type", 4},
                                                                       {"redisObject", "type", 5},
                                                                       {"robj", "type", 7},
                                                                       {"loadData", "func", 8},
                                                                       {"tm_writer", "type", 18},
                                                                       {"tm_writer", "func", 19},
                                                                       {"format_facet", "func", 24},
                                                                       {"on_text", "func", 27}}));
    // A prototype declares; it defines nothing.
    EXPECT_TRUE(CodeMap::definitions(lines, "cpp", "on_text").empty());
    EXPECT_EQ(CodeMap::definitions(lines, "cpp", "format_facet"),
              (std::vector<CodeSymbol>{{"format_facet", "func", 24}}));
}

TEST(SymbolRules, RustImplBlocksAreNoDefinitionsOfTheirType) {
    const std::vector<std::string_view> lines = {
        "pub struct BytesMut {",                     // 1
        "}",                                         // 2
        "impl PartialEq<[u8]> for BytesMut {",       // 3
        "    fn eq(&self, other: &[u8]) -> bool {",  // 4
        "    }",                                     // 5
        "}",                                         // 6
        "impl BufMut for BytesMut {",                // 7
        "    fn put_slice(&mut self, src: &[u8]) {", // 8
        "    }",                                     // 9
        "}",                                         // 10
    };
    EXPECT_EQ(CodeMap::definitions(lines, "rust", "BytesMut"), (std::vector<CodeSymbol>{{"BytesMut", "type", 1}}));
    EXPECT_EQ(CodeMap::definitions(lines, "rust", "put_slice"), (std::vector<CodeSymbol>{{"put_slice", "func", 8}}));
    EXPECT_TRUE(CodeMap::definitions(lines, "rust", "PartialEq").empty());
}

TEST(SymbolRules, GoTypeGroups) {
    const std::vector<std::string_view> lines = {
        "type (",                    // 1
        "\t// Alpha is the first.",  // 2
        "\tAlpha struct {",          // 3
        "\t\tinner int",             // 4: a field
        "\t}",                       // 5
        "\tBeta  = int",             // 6
        "\tList[T any] []T",         // 7
        "",                          // 8
        ")",                         // 9
        "\tnotAType int",            // 10
        "func main() {}",            // 11
    };
    EXPECT_EQ(CodeMap::symbols(lines, "go"),
              (std::vector<CodeSymbol>{
                  {"Alpha", "type", 3}, {"Beta", "type", 6}, {"List", "type", 7}, {"main", "func", 11}}));
}

TEST(SymbolRules, AByteOrderMarkIsNoPartOfTheFirstLine) {
    const std::vector<std::string_view> lines = {
        "\xEF\xBB\xBF"
        "class Bom:",
        "    pass"};
    EXPECT_EQ(CodeMap::symbols(lines, "python"), (std::vector<CodeSymbol>{{"Bom", "type", 1}}));
    const std::vector<std::string_view> go = {
        "\xEF\xBB\xBF"
        "func main() {\r",
        "}"};
    EXPECT_EQ(CodeMap::symbols(go, "go"), (std::vector<CodeSymbol>{{"main", "func", 1}}));
}

// Prose inside a block comment and the body of a macro are no code.
TEST(SymbolRules, CBlockCommentsAndMacroBodies) {
    const std::vector<std::string_view> lines = {
        "/*!",
        "Input adapter for a (caching) istream. Ignores a UFT Byte Order Mark at",
        "treated as an object (@a is_array == false), or as an",
        "*/",
        "int first(int a) { return a; } /* a comment",
        "that goes on (here) */ int second(int b);",
        "#define DEFINE_FROM(Type) \\",
        "    inline void from_json(const json& j, Type& t) { t = j; } \\",
        "    inline void to_json(json& j, const Type& t) { j = t; }",
        "// a line comment /* that opens nothing",
        "void third(void);",
    };
    EXPECT_EQ(CodeMap::symbols(lines, "cpp"),
              (std::vector<CodeSymbol>{{"first", "func", 5}, {"DEFINE_FROM", "macro", 7}, {"third", "func", 11}}));
}

TEST(SymbolRules, MarkdownFencesHoldNoHeadings) {
    const std::vector<std::string_view> lines = {"# Title", "```sh", "# a comment, not a heading", "```",
                                                 "## Next", "~~~", "# inside", "~~~"};
    EXPECT_EQ(CodeMap::symbols(lines, "markdown"),
              (std::vector<CodeSymbol>{{"Title", "heading", 1}, {"Next", "heading", 5}}));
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
