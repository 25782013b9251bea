#include "manifest/tool_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace yelto {
namespace {

TEST(ToolManifest, DefinitionComesFromItsRowAndIsParsedOnce) {
    const MCPToolDefinition& compress = ToolManifest::definition("compress");
    EXPECT_EQ(compress.name, "compress");
    EXPECT_TRUE(compress.description.starts_with("긴 로그·diff·문서"));
    ASSERT_TRUE(compress.inputSchema.isObject());
    EXPECT_EQ(*compress.inputSchema.get("type")->stringValue(), "object");
    EXPECT_EQ(&ToolManifest::definition("compress"), &compress);
}

TEST(ToolManifest, NameWithoutADefinitionIsALogicError) {
    for (const char* name : {"no_such_tool", "mocap_video"})
        EXPECT_THROW(ToolManifest::definition(name), std::logic_error) << name;
}

// The lists the generated tables give, beside the same lists read from the manifest's own file.
TEST(ToolManifest, ListsComeFromTheRows) {
    const auto file = parseJSON(test::readFile(std::string(YELTO_SOURCE_DIR) + "/src/manifest/data/tools.json"));
    ASSERT_TRUE(file && file->arrayValue());
    std::vector<std::string> largeModel;
    std::map<std::string, std::string, std::less<>> scores;
    std::set<std::string> grouped;
    for (const JSONValue& row : *file->arrayValue()) {
        const JSONValue* name = row.get("name");
        if (!name) continue;  // the shared fragments
        const JSONValue* block = row.get("block");
        if (block && *block->stringValue() == "largeModel") largeModel.push_back(*name->stringValue());
        if (const JSONValue* score = row.get("score")) scores[*name->stringValue()] = *score->stringValue();
        if (row.get("group")) grouped.insert(*name->stringValue());
    }
    ASSERT_FALSE(largeModel.empty());
    const std::vector<std::string_view> names = ToolManifest::names(ToolBlock::largeModel);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), largeModel);
    EXPECT_NE(std::find(names.begin(), names.end(), "mymodel"), names.end());
    EXPECT_EQ(ToolManifest::scores(), scores);
    EXPECT_EQ(ToolManifest::scores().at("claim_check"), "11/12 · 새 세트 6/6");
    EXPECT_TRUE(ToolManifest::belowBar().empty());
    EXPECT_EQ(ToolManifest::replacedOnPlatform(),
              (std::set<std::string, std::less<>>{"audio_clean", "code_complete", "commit_draft", "eval_score",
                                                  "stem_split", "table_ask", "voice_check"}));
    std::set<std::string> groups;
    for (const auto& [name, group] : ToolManifest::groups()) groups.insert(name);
    EXPECT_EQ(groups, grouped);
    EXPECT_FALSE(ToolManifest::catalogued("ui_render_check"));
    EXPECT_TRUE(ToolManifest::catalogued("compress"));
}

TEST(ToolManifest, EveryRowWithAFactoryHasAnAreaAndADefinition) {
    for (const auto& row : ToolManifest::rows()) {
        if (row.factory.empty()) continue;
        EXPECT_FALSE(row.area.empty()) << row.name;
        EXPECT_NO_THROW(ToolManifest::definition(row.name, row.block)) << row.name;
    }
}

// A boost row shadows the judged rule tool of its name; each block keeps its own definition.
TEST(ToolManifest, ShadowedNamesKeepADefinitionPerBlock) {
    for (const std::string_view name : {"evidence_match", "app_hand_plan"}) {
        const MCPToolDefinition& boost = ToolManifest::definition(name, ToolBlock::boost);
        const MCPToolDefinition& rules = ToolManifest::definition(name, ToolBlock::judged);
        EXPECT_TRUE(boost.description.starts_with("[GPU ON]")) << name;
        EXPECT_NE(boost, rules) << name;
        EXPECT_THROW(ToolManifest::definition(name), std::logic_error) << name;
    }
    EXPECT_THROW(ToolManifest::definition("compress", ToolBlock::boost), std::logic_error);
}

// The generator refuses a malformed manifest and writes nothing.
TEST(ToolManifestGenerator, MalformedManifestsFailTheBuild) {
    const std::string def = R"("description": "d", "inputSchema": {"type": "object"})";
    struct Case {
        std::string manifest;
        std::string message;  // "" when it must pass
    };
    const std::vector<Case> cases = {
        {R"([{"name": "a", "block": "builtIn"}, {"name": "b", "block": "portable", "factory": "f", )" + def +
             R"(, "group": "g", "title": "t"}])",
         "catalogued row"},
        {R"([{"name": "a", "block": "builtIn", "catalogue": false}])", ""},
        {"[{", "not JSON"},
        {R"({"name": "a"})", "array of rows"},
        {R"([{"name": "a", "block": "middle", "catalogue": false}])", "unknown block \"middle\""},
        {R"([{"name": "a", "block": "builtIn", "colour": 1, "catalogue": false}])", "unknown field colour"},
        {R"([{"block": "builtIn", "catalogue": false}])", "no name"},
        {R"([{"name": "a", "block": "portable", "catalogue": false},
             {"name": "b", "block": "builtIn", "catalogue": false}])",
         "block builtIn after block portable"},
        {R"([{"name": "a", "block": "builtIn", "catalogue": false},
             {"name": "a", "block": "builtIn", "catalogue": false}])",
         "occurs twice in block builtIn"},
        {R"([{"name": "a", "block": "builtIn", "catalogue": false},
             {"name": "a", "block": "portable", "catalogue": false}])",
         "occurs in another block"},
        {R"([{"name": "a", "block": "portable", "catalogue": false},
             {"name": "a", "block": "platform", "replacesPortable": true, "catalogue": false}])",
         ""},
        {R"([{"name": "a", "block": "platform", "replacesPortable": true, "catalogue": false}])",
         "without a portable row"},
        {R"([{"name": "a", "block": "builtIn", "factory": "f", "catalogue": false, )" + def + R"(},
             {"name": "b", "block": "builtIn", "catalogue": false},
             {"name": "c", "block": "builtIn", "factory": "f", "catalogue": false, )" + def + "}]",
         "not consecutive"},
        {R"([{"name": "a", "block": "builtIn", "factory": "f", "catalogue": false}])",
         "needs its description and inputSchema"},
        {R"([{"name": "a", "block": "builtIn", "description": "d", "catalogue": false}])", "go together"},
        {R"([{"name": "a", "block": "boost", "catalogue": false}])", "judged list"},
        {R"([{"name": "a", "block": "judged", "judged": "weekly", "catalogue": false}])", "unknown judged list"},
        {R"([{"name": "a", "block": "builtIn", "requirement": "network", "catalogue": false}])",
         "unknown requirement"},
        {R"([{"name": "A b", "block": "builtIn", "catalogue": false}])", "name is malformed"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string in = dir.write("tools.json", c.manifest);
        const std::string out = dir.file("out.cpp");
        const auto result = test::runProcess({YELTO_MANIFEST_GEN, "manifest", in, out});
        if (c.message.empty()) {
            EXPECT_EQ(result.status, 0) << c.manifest << "\n" << result.err;
            continue;
        }
        EXPECT_EQ(result.status, 1) << c.manifest;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.manifest << "\n" << result.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.manifest;
    }
}

// A row that bends its schema, takes shared fragments and states a default.
TEST(ToolManifestGenerator, FragmentsOwnChecksAndDefaultsBecomeCode) {
    const std::string manifest = R"json([
      {"fragments": {"format": {"description": "text 또는 json", "enum": ["text", "json"], "type": "string"},
                     "parallel": {"$default": 4, "description": "동시 요청 수(기본 {default})", "type": "integer"}}},
      {"name": "deep_read", "block": "builtIn", "catalogue": false, "factory": "f", "description": "d",
       "inputSchema": {"type": "object", "properties": {
         "format": {"$fragment": "format"},
         "parallel": {"$fragment": "parallel"},
         "limit": {"$default": 6000, "description": "조각당 토큰 수(기본 {default})", "type": "integer"},
         "ratio": {"$default": 0.85, "description": "기준(기본 {default})", "type": "number"},
         "items": {"type": "array", "items": {"$fragment": "format"}}},
         "required": ["limit"]},
       "ownChecks": {"limit": ["required", "bounds"], "format": "all"}}])json";
    test::TempDir dir;
    const std::string out = dir.file("out.cpp"), defaults = dir.file("defaults.h");
    const auto result =
        test::runProcess({YELTO_MANIFEST_GEN, "manifest", dir.write("tools.json", manifest), out, defaults});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string source = test::readFile(out);
    // What tools/list shows carries the fragment, nested too, and the default in words only.
    EXPECT_NE(source.find(R"(\"format\":{\"description\":\"text 또는 json\",\"enum\":[\"text\",\"json\"])"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find(R"(\"items\":{\"items\":{\"description\":\"text 또는 json\")"), std::string::npos);
    EXPECT_NE(source.find("조각당 토큰 수(기본 6000)"), std::string::npos);
    EXPECT_NE(source.find("기준(기본 0.85)"), std::string::npos);
    EXPECT_NE(source.find("동시 요청 수(기본 4)"), std::string::npos);
    for (const char* gone : {"$fragment", "$default", "{default}"})
        EXPECT_EQ(source.find(gone), std::string::npos) << gone;
    EXPECT_NE(
        source.find(
            R"({{"format"sv, SchemaRule::All}, {"limit"sv, SchemaRule::Required | SchemaRule::Bounds}})"),
        std::string::npos)
        << source;
    const std::string header = test::readFile(defaults);
    EXPECT_NE(header.find(
                  "namespace deepRead {\ninline constexpr std::int64_t kLimit = 6000;\n"
                  "inline constexpr std::int64_t kParallel = 4;\ninline constexpr double kRatio = 0.85;\n}"),
              std::string::npos)
        << header;
}

TEST(ToolManifestGenerator, MalformedFragmentsOwnChecksAndDefaultsFailTheBuild) {
    auto row = [](const std::string& properties, const std::string& extra = "") {
        return R"({"name": "a", "block": "builtIn", "catalogue": false, "description": "d",
                  "inputSchema": {"type": "object", "properties": {)" +
               properties + "}}" + extra + "}";
    };
    const std::string fragments = R"({"fragments": {"format": {"type": "string"}}})";
    struct Case {
        std::string manifest;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"[" + row(R"("f": {"$fragment": "colour"})") + "]", "unknown fragment \"colour\""},
        {"[" + fragments + "," + row(R"("f": {"type": "string"})") + "]",
         "fragment format is used by no row"},
        {"[" + fragments + "," + row(R"("f": {"$fragment": "format", "type": "string"})") + "]",
         "holds only the fragment's name"},
        // A fragment is expanded once, as written: it names no other fragment.
        {R"([{"fragments": {"format": {"items": {"$fragment": "format"}, "type": "array"}}},)" +
             row(R"("f": {"$fragment": "format"})") + "]",
         "fragment format must be a plain property schema"},
        {R"([{"fragments": {}, "name": "a"}])", "leading fragments entry"},
        {"[" + row(R"("f": {"type": "string"})", R"(, "ownChecks": {"g": "all"})") + "]",
         "ownChecks names g, which the schema does not declare"},
        {"[" + row(R"("f": {"type": "string"})", R"(, "ownChecks": {"f": ["colour"]})") + "]",
         "unknown rule"},
        {"[" + row(R"("f": {"type": "string"})", R"(, "ownChecks": {"f": []})") + "]", "\"all\" or a list"},
        {"[" + row(R"("f": {"type": "string"})", R"(, "ownChecks": ["f"])") + "]",
         "map arguments to their rules"},
        {R"([{"name": "a", "block": "builtIn", "catalogue": false, "ownChecks": {"f": "all"}}])",
         "a schema the row does not have"},
        {"[" + row(R"json("n": {"$default": "many", "description": "({default})", "type": "integer"})json") +
             "]",
         "the default of n does not fit its type"},
        {"[" + row(R"json("n": {"$default": 1.5, "description": "({default})", "type": "integer"})json") +
             "]",
         "the default of n does not fit its type"},
        {"[" + row(R"("n": {"$default": 2, "description": "기본 2", "type": "integer"})") + "]",
         "does not say {default}"},
        {"[" + row(R"("n": {"description": "기본 {default}", "type": "integer"})") + "]", "is left where"},
        {"[" + row(R"("n": {"type": "object", "properties": {"m": {"$default": 1, "type": "integer"}}})") +
             "]",
         "is left where"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string in = dir.write("tools.json", c.manifest);
        const std::string out = dir.file("out.cpp"), defaults = dir.file("defaults.h");
        const auto result = test::runProcess({YELTO_MANIFEST_GEN, "manifest", in, out, defaults});
        EXPECT_EQ(result.status, 1) << c.manifest;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.manifest << "\n" << result.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.manifest;
        EXPECT_FALSE(std::filesystem::exists(defaults)) << c.manifest;
    }
}

// Rows of one name in two blocks state one default or the build fails.
TEST(ToolManifestGenerator, TwoRowsOfOneNameMustAgreeOnADefault) {
    auto row = [](const char* block, int value, const char* extra) {
        return std::string(R"({"name": "a", "block": ")") + block +
               R"(", "catalogue": false, "description": "d", "inputSchema": {"type": "object",
                  "properties": {"n": {"$default": )" +
               std::to_string(value) + R"(, "description": "기본 {default}", "type": "integer"}}})" + extra +
               "}";
    };
    for (const int platformValue : {2, 3}) {
        test::TempDir dir;
        const std::string in = dir.write(
            "tools.json", "[" + row("portable", 2, "") + "," +
                              row("platform", platformValue, R"(, "replacesPortable": true)") + "]");
        const auto result =
            test::runProcess({YELTO_MANIFEST_GEN, "manifest", in, dir.file("out.cpp"), dir.file("d.h")});
        EXPECT_EQ(result.status, platformValue == 2 ? 0 : 1) << result.err;
        if (platformValue == 3) {
            EXPECT_NE(result.err.find("different defaults"), std::string::npos) << result.err;
        }
    }
}

// What a factory needs: the registry table guards a large-model row once, and a row naming its
// class gets its factory written.
TEST(ToolManifestGenerator, NeedsGuardTheBackendAndWriteTrivialFactories) {
    const std::string def = R"("catalogue": false, "description": "d", "inputSchema": {"type": "object"})";
    const std::string manifest =
        R"([{"name": "a", "block": "largeModel", "factory": "aTool", "needs": ["backend"], )" + def +
        R"(}, {"name": "b", "block": "largeModel", "factory": "bTool", )" +
        R"("needs": ["backend", "dataDirectory"], "class": "BTool", "header": "retrieval/b_tool.h", )" + def +
        R"(}, {"name": "c", "block": "largeModel", "factory": "cTool", )" + def +
        R"(}, {"name": "d", "block": "largeModel", "factory": "dTool", "class": "DTool", "header": "ocr/d_tool.h", )" +
        def + "}]";
    test::TempDir dir;
    const std::string source = dir.file("rows.cpp"), header = dir.file("factories.h");
    const auto result =
        test::runProcess({YELTO_MANIFEST_GEN, "registry", dir.write("tools.json", manifest), source, header});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string rows = test::readFile(source);
    EXPECT_NE(rows.find("#include \"retrieval/b_tool.h\"\n"), std::string::npos) << rows;
    EXPECT_NE(
        rows.find("ToolList bTool(const ToolContext& context) {\n    if (!context.backend) return {};\n"
                  "    return {std::make_shared<BTool>(context.backend, context.engines.dataDirectory)};\n}"),
        std::string::npos)
        << rows;
    // The hand-written factory of a row that needs the backend is wrapped; a generated one is not.
    EXPECT_NE(rows.find("{\"a\"sv}, withBackend<ToolFactories::aTool>,"), std::string::npos) << rows;
    EXPECT_NE(rows.find("{\"b\"sv}, ToolFactories::bTool,"), std::string::npos) << rows;
    EXPECT_NE(rows.find("{\"c\"sv}, ToolFactories::cTool,"), std::string::npos) << rows;
    // A class built from nothing takes an unnamed context: a named, unused one fails under -Werror.
    EXPECT_NE(rows.find("ToolList dTool(const ToolContext&) {\n    return {std::make_shared<DTool>()};\n}"),
              std::string::npos)
        << rows;
    EXPECT_NE(test::readFile(header).find("ToolList bTool(const ToolContext& context);"), std::string::npos);

    struct Case {
        std::string row;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"("factory": "f", "needs": ["gpu"])", "unknown need"},
        {R"("factory": "f", "needs": "backend")", "needs must be a list"},
        {R"("factory": "f", "needs": ["backend", "backend"])", "named twice"},
        {R"("factory": "f", "class": "F")", "class and header go together"},
        {R"("factory": "f", "class": "F", "header": "../f.h")", "header is malformed"},
        {R"("needs": ["backend"])", "belong to a row with a factory"},
    };
    {
        const std::string portable =
            R"([{"name": "a", "block": "portable", "factory": "f", "needs": ["backend"], )" + def + "}]";
        const auto failed = test::runProcess(
            {YELTO_MANIFEST_GEN, "registry", dir.write("bad.json", portable), source + "2", header + "2"});
        EXPECT_NE(failed.err.find("only a GPU ON row needs the backend"), std::string::npos) << failed.err;
    }
    for (const Case& c : cases) {
        const std::string bad = R"([{"name": "a", "block": "largeModel", )" + c.row + ", " + def + "}]";
        const auto failed = test::runProcess(
            {YELTO_MANIFEST_GEN, "registry", dir.write("bad.json", bad), source + "2", header + "2"});
        EXPECT_EQ(failed.status, 1) << bad;
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << bad << "\n" << failed.err;
    }
    // One factory of two rows: both name the same needs, and no class (a generated factory builds one tool).
    for (const auto& [second, message] : std::vector<std::pair<std::string, std::string>>{
             {R"("needs": ["backend", "names"])", "different needs"},
             {R"("needs": ["backend"], "class": "F", "header": "a/f.h")", "builds one row"}}) {
        const std::string bad =
            R"([{"name": "a", "block": "largeModel", "factory": "f", "needs": ["backend"], )" + def +
            R"(}, {"name": "b", "block": "largeModel", "factory": "f", )" + second + ", " + def + "}]";
        const auto failed = test::runProcess(
            {YELTO_MANIFEST_GEN, "registry", dir.write("bad.json", bad), source + "2", header + "2"});
        EXPECT_EQ(failed.status, 1) << bad;
        EXPECT_NE(failed.err.find(message), std::string::npos) << bad << "\n" << failed.err;
    }
}

// The rows carry what their tools check themselves, and so do the definitions built from them.
TEST(ToolManifest, OwnChecksComeWithTheDefinition) {
    const MCPToolDefinition& model = ToolManifest::definition("mymodel");
    const OwnCheck expected[] = {{"action", SchemaRule::Enum | SchemaRule::Required},
                                 {"examples", SchemaRule::Type},
                                 {"name", SchemaRule::Required}};
    EXPECT_TRUE(std::ranges::equal(model.ownChecks, expected));
    EXPECT_TRUE(ToolManifest::definition("summarize").ownChecks.empty());
    // The portable and platform rows of a replaced tool bend its schema alike.
    EXPECT_EQ(ToolManifest::definition("code_complete", ToolBlock::portable),
              ToolManifest::definition("code_complete", ToolBlock::platform));
}

}  // namespace
}  // namespace yelto
