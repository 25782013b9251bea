#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>

#include "core/error.h"
#include "support/test_support.h"
#include "support/tool_errors.h"
#include "testkit/mock_api_tool.h"
#include "testkit/mock_mcp_tool.h"
#include "testkit/raw_http.h"

namespace yelto {
namespace {

JSONValue::Object args(std::string_view text) { return *parseJSON(text).value().objectValue(); }

std::string get(std::uint16_t port, std::string_view method, std::string_view path) {
    return test::exchange(port, {std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"});
}

TEST(MockAPIToolTest, StartListLogStop) {
    const MockAPITool tool(std::make_shared<MockRegistry>());
    EXPECT_EQ(tool.definition().name, "mock_api");
    const MCPToolResult started =
        tool.call(args(R"({"routes":[{"path":"/users/{id}","body":{"id":"{{params.id}}"}},{"path":"/never","status":204}]})"));
    ASSERT_TRUE(started.structured);
    const std::string url = *started.structured->get("url")->stringValue();
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    EXPECT_EQ(started.content, "mock1 시작: " + url + " (경로 2개)\n  GET /users/{id} → 200\n  GET /never → 204");
    EXPECT_EQ(*started.structured, JSONValue::object({{"id", "mock1"}, {"url", url}, {"routes", 2}}));

    EXPECT_EQ(tool.call(args(R"({"action":"log","id":"mock1"})")).content,
              "요청 없음\n한 번도 안 불린 경로: GET /users/{id}, GET /never");
    const std::string ok = get(port, "GET", "/users/7");
    EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n")) << ok;
    EXPECT_TRUE(ok.ends_with("\r\n\r\n{\"id\":\"7\"}")) << ok;
    const std::string wrong = get(port, "POST", "/users/7");
    EXPECT_TRUE(wrong.starts_with("HTTP/1.1 405 Method Not Allowed\r\n")) << wrong;
    EXPECT_TRUE(wrong.ends_with(R"({"error":"모의 경로의 메서드가 다릅니다","method":"POST","path":"/users/7"})"));
    EXPECT_EQ(tool.call(args(R"({"action":"log","id":"mock1"})")).content,
              "GET /users/7 → 200\nPOST /users/7 → 405\n한 번도 안 불린 경로: GET /never");

    // A path that decodes to line breaks cannot add lines of its own to the listing.
    EXPECT_TRUE(get(port, "GET", "/users/x%0A%E2%80%A8GET%20%2Fnever%20%E2%86%92%20200").starts_with("HTTP/1.1 404 "));
    EXPECT_EQ(tool.call(args(R"({"action":"log","id":"mock1"})")).content,
              "GET /users/7 → 200\nPOST /users/7 → 405\nGET /users/x  GET /never → 200 → 404\n한 번도 안 불린 경로: GET /never");

    EXPECT_EQ(tool.call(args(R"({"action":"list"})")).content, "mock1 " + url + " 경로 2개");
    EXPECT_EQ(tool.call(args(R"({"action":"stop","id":"mock1"})")).content, "mock1 멈춤");
    EXPECT_EQ(tool.call(args(R"({"action":"list"})")).content, "돌고 있는 모의 서버 없음");
    const YeltoError again = test::callError(tool, args(R"({"action":"stop","id":"mock1"})"));
    EXPECT_EQ(again.kind(), YeltoError::Kind::NotFound);
    EXPECT_EQ(again.message(), "그 id의 모의 서버가 없습니다.");
}

// The document's own URLs: routes answer under the path of its first server.
TEST(MockAPIToolTest, AnOpenAPIDocumentAnswersUnderItsServerPath) {
    const MockAPITool tool(std::make_shared<MockRegistry>());
    const MCPToolResult started = tool.call(args(R"({"spec":{"openapi":"3.0.2",
        "servers":[{"url":"https://petstore3.swagger.io/api/v3"}],
        "paths":{"/pet/{petId}":{"get":{"responses":{"200":{"content":{"application/json":{"example":{"id":10}}}}}}}}}})"));
    ASSERT_TRUE(started.structured);
    const std::string url = *started.structured->get("url")->stringValue();
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    EXPECT_EQ(started.content, "mock1 시작: " + url + " (경로 1개)\n  기준 경로 /api/v3: " + url +
                                   "/api/v3 아래에서도 답합니다\n  GET /pet/{petId} → 200");
    EXPECT_EQ(*started.structured->get("base")->stringValue(), "/api/v3");
    EXPECT_TRUE(get(port, "GET", "/api/v3/pet/10").ends_with("\r\n\r\n{\"id\":10}"));
    EXPECT_TRUE(get(port, "GET", "/pet/10").ends_with("\r\n\r\n{\"id\":10}"));
    tool.call(args(R"({"action":"stop","id":"mock1"})"));
}

TEST(MockAPIToolTest, IdsAreNeverReusedAndSortAsText) {
    const MockAPITool tool(std::make_shared<MockRegistry>());
    for (int i = 0; i < 3; ++i) tool.call(args(R"({"spec":null,"routes":[{"path":"/"}]})"));
    tool.call(args(R"({"action":"stop","id":"mock2"})"));
    std::string routes = "[";
    for (int i = 0; i < 25; ++i) routes += std::string(i ? "," : "") + "{\"path\":\"/r" + std::to_string(i) + "\"}";
    routes += "]";
    const MCPToolResult many = tool.call(args(R"({"spec":{"routes":)" + routes + "}}"));
    EXPECT_TRUE(many.content.starts_with("mock4 시작: ")) << many.content;
    EXPECT_NE(many.content.find("(경로 25개)"), std::string::npos);
    EXPECT_NE(many.content.find("  GET /r19 → 200"), std::string::npos);
    EXPECT_EQ(many.content.find("/r20"), std::string::npos);
    for (int i = 5; i <= 10; ++i) tool.call(args(R"({"routes":[{"path":"/"}]})"));
    const std::string list = tool.call(args(R"({"action":"list"})")).content;
    EXPECT_LT(list.find("mock10 "), list.find("mock3 "));
    EXPECT_EQ(list.find("mock2 "), std::string::npos);
    for (const std::string id : {"mock1", "mock3", "mock4", "mock5", "mock6", "mock7", "mock8", "mock9", "mock10"})
        tool.call(args(R"({"action":"stop","id":")" + id + "\"}"));
}

TEST(MockAPIToolTest, Refusals) {
    const MockAPITool tool(std::make_shared<MockRegistry>());
    const test::TempDir dir;
    const std::string bad = dir.write("bad.json", "{not json");
    const std::string empty = dir.write("empty.json", R"({"openapi":"3.0.0"})");
    struct Case {
        std::string arguments;
        YeltoError::Kind kind;
        std::string message;
    };
    // A document over the cap is named as too large, not as missing (a sparse file: no bytes written).
    const std::string huge = dir.write("huge.json", "");
    std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    const Case cases[] = {
        {R"({"spec_path":")" + huge + "\"}", YeltoError::Kind::Usage, "파일이 너무 큽니다 (64MiB 초과): " + huge},
        {R"({"action":"restart"})", YeltoError::Kind::Usage, "action은 start, stop, list, log 중 하나입니다."},
        {R"({})", YeltoError::Kind::Usage, "spec, routes 또는 spec_path가 필요합니다."},
        {R"({"spec_path":"/no/such/file.json"})", YeltoError::Kind::NotFound, "파일이 없습니다: /no/such/file.json"},
        {R"({"spec_path":")" + empty + "\"}", YeltoError::Kind::Usage, "경로가 없습니다."},
        {R"({"routes":[]})", YeltoError::Kind::Usage, "경로가 없습니다."},
        {R"({"routes":[{"path":"/"}],"port":70000})", YeltoError::Kind::Usage, "port는 0~65535입니다."},
        {R"({"routes":[{"path":"/"}],"port":-1})", YeltoError::Kind::Usage, "port는 0~65535입니다."},
        {R"({"action":"log"})", YeltoError::Kind::NotFound, "그 id의 모의 서버가 없습니다."},
        {R"({"spec":{"paths":{}}})", YeltoError::Kind::Usage, "routes 또는 openapi 키가 필요합니다."},
    };
    for (const Case& c : cases) {
        const YeltoError error = test::callError(tool, args(c.arguments));
        EXPECT_EQ(error.kind(), c.kind) << c.arguments;
        EXPECT_EQ(error.message(), c.message) << c.arguments;
    }
    // A file that is not JSON names the place; a YAML document (OAI/OpenAPI-Specification
    // schemas/v3.0/pass/petstore.yaml, its head) is named as such.
    const std::string yaml = dir.write("petstore.yaml", "openapi: \"3.0.0\"\ninfo:\n  version: 1.0.0\n");
    const Case unread[] = {
        {bad, YeltoError::Kind::Usage, "spec_path의 JSON을 읽을 수 없습니다 (1바이트): "},
        {yaml, YeltoError::Kind::Usage, "spec_path의 JSON을 읽을 수 없습니다 (0바이트): "},
    };
    for (const Case& c : unread) {
        const YeltoError error = test::callError(tool, args(R"({"spec_path":")" + c.arguments + "\"}"));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_TRUE(error.message().starts_with(c.message)) << error.message();
        EXPECT_EQ(error.message().ends_with(" — YAML 문서는 JSON으로 바꿔 주세요"), c.arguments == yaml) << error.message();
    }
}

TEST(MockMCPToolTest, ToolsFromAFile) {
    const JSONValue list = parseJSON(R"([{"name":"a"},{"name":"A","description":"d","input_schema":{"type":"object","required":["x"]}}])").value();
    const auto tools = MockMCPTool::tools(list);
    const auto wrapped = MockMCPTool::tools(JSONValue::object({{"tools", list}}));
    ASSERT_EQ(tools.size(), 2u);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(tools[0]->definition(), wrapped[0]->definition());
    EXPECT_EQ(tools[0]->definition().description, "모의 도구");
    EXPECT_EQ(tools[0]->definition().inputSchema, JSONValue::object({{"type", "object"}}));
    EXPECT_EQ(tools[1]->definition().description, "d");
    EXPECT_FALSE(tools[1]->checksArguments());
    EXPECT_TRUE(MockMCPTool::tools(JSONValue::array()).empty());

    // A server's own tools/list answer, saved as it came, keeps the tools' input schemas.
    const JSONValue listed = parseJSON(R"({"tools":[{"name":"get_weather","description":"Weather for a city",
        "inputSchema":{"type":"object","properties":{"city":{"type":"string"}}}}],"nextCursor":"page2"})")
                                 .value();
    const auto served = MockMCPTool::tools(listed);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0]->definition().inputSchema,
              parseJSON(R"({"type":"object","properties":{"city":{"type":"string"}}})").value());

    const std::string prefix = "모의 경로를 읽지 못했습니다: ";
    for (const char* file : {R"({"other":[]})", R"([{"description":"x"}])", R"([{"name":"t","responses":[{"when":{}}]}])",
                             R"([{"name":"t","responses":[{"text":"x","is_error":"yes"}]}])", "3",
                             // An input schema that is no object would make the tool list invalid.
                             R"([{"name":"t","input_schema":5}])", R"([{"name":"t","inputSchema":"object"}])"}) {
        try {
            MockMCPTool::tools(parseJSON(file).value());
            ADD_FAILURE() << file;
        } catch (const YeltoError& error) {
            EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
            EXPECT_TRUE(error.message().starts_with(prefix)) << error.message();
        }
    }
    try {
        MockMCPTool::tools(parseJSON(R"([{"name":"t"},{"name":"t"}])").value());
        ADD_FAILURE();
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.message(), "도구 이름이 겹칩니다.");
    }
}

TEST(MockMCPToolTest, RepliesByArguments) {
    const auto tools = MockMCPTool::tools(parseJSON(R"([
        {"name":"weather","responses":[{"when":{"city":"Seoul"},"text":"맑음 {{city}}"},
                                       {"when":{"n":1},"text":"one {{n}} {{list}} {{flag}} {{obj}} {{x.y}} {{missing}}"},
                                       {"when":{"gone":null},"text":"null"},
                                       {"when":{"fail":true},"text":"bad {{fail}}","is_error":true}],
         "text":"모름"},
        {"name":"silent"}])").value());
    const MockMCPTool& weather = *tools[0];
    EXPECT_EQ(weather.call(args(R"({"city":"Seoul"})")), MCPToolResult::text("맑음 Seoul"));
    EXPECT_EQ(weather.call(args(R"({"city":"Busan"})")), MCPToolResult::text("모름"));
    EXPECT_EQ(weather.call(args(R"({"n":1.0,"list":[1,"a/b"],"flag":false,"obj":{"b":1,"a":2.5},"x.y":"dot"})")),
              MCPToolResult::text(R"(one 1 [1,"a/b"] false {"a":2.5,"b":1} dot {{missing}})"));
    EXPECT_EQ(weather.call(args(R"({"n":"1"})")), MCPToolResult::text("모름"));
    EXPECT_EQ(weather.call(args(R"({})")), MCPToolResult::text("모름"));  // an absent argument is no null
    EXPECT_EQ(weather.call(args(R"({"fail":true})")), MCPToolResult::error("bad true"));
    EXPECT_EQ(tools[1]->call({}), MCPToolResult::text("모의 응답 없음: silent"));
    EXPECT_EQ(MockMCPTool::fill("{{count}} {{ count }}", args(R"({"count":3})")), "3 {{ count }}");
}

TEST(MockMCPCommandTest, ServesTheFileOverStandardStreams) {
    const test::TempDir dir;
    const std::string file = dir.write("tools.json", R"({"tools":[{"name":"weather","input_schema":{"type":"object","properties":{"city":{"type":"integer"}},"required":["x"]},
        "responses":[{"when":{"city":"Seoul"},"text":"맑음 {{city}}"}],"text":"모름"}]})");
    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"weather","arguments":{"city":"Seoul"}}})" "\n";
    const auto output = test::runProcess({test::yeltoBinary(), "mock-mcp", file}, input);
    EXPECT_EQ(output.status, 0) << output.err;
    EXPECT_NE(output.out.find(R"("serverInfo":{"name":"yelto-mock","version":")"), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find("instructions"), std::string::npos);
    EXPECT_NE(output.out.find(R"("description":"모의 도구")"), std::string::npos);
    // The schema is shown but not enforced: a string city and no "x" still get an answer.
    EXPECT_NE(output.out.find(R"({"content":[{"type":"text","text":"맑음 Seoul"}],"isError":false})"), std::string::npos)
        << output.out;

    struct Case {
        std::string path;
        std::string content;
        int status;
    };
    const Case failures[] = {
        {dir.file("missing.json"), "", 3},
        {dir.write("bad.json", "{"), "", 4},
        {dir.write("twice.json", R"([{"name":"t"},{"name":"t"}])"), "", 1},
    };
    for (const Case& c : failures) {
        const auto failed = test::runProcess({test::yeltoBinary(), "mock-mcp", c.path}, "");
        EXPECT_EQ(failed.status, c.status) << c.path << failed.err;
        EXPECT_TRUE(failed.out.empty());
    }
    EXPECT_NE(test::runProcess({test::yeltoBinary(), "mock-mcp", failures[2].path}).err.find("도구 이름이 겹칩니다."),
              std::string::npos);
}

}  // namespace
}  // namespace yelto
