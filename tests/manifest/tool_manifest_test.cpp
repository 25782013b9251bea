#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "manifest/tool_manifest.h"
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

TEST(ToolManifest, ListsComeFromTheRows) {
    EXPECT_EQ(ToolManifest::names(ToolBlock::largeModel).size(), 19u);
    EXPECT_EQ(ToolManifest::names(ToolBlock::largeModel)[13], "mymodel");
    EXPECT_EQ(ToolManifest::scores().size(), 39u);
    EXPECT_EQ(ToolManifest::scores().at("claim_check"), "11/12 · 새 세트 6/6");
    EXPECT_TRUE(ToolManifest::belowBar().empty());
    EXPECT_EQ(ToolManifest::replacedOnPlatform(),
              (std::set<std::string, std::less<>>{"audio_clean", "code_complete", "commit_draft", "eval_score",
                                                  "stem_split", "table_ask", "voice_check"}));
    EXPECT_EQ(ToolManifest::groups().size(), 172u);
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

}  // namespace
}  // namespace yelto
