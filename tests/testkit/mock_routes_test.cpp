#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "testkit/mock_router.h"
#include "testkit/mock_routes.h"

namespace yelto {
namespace {

JSONValue json(std::string_view text) {
    auto value = parseJSON(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

std::string usageOf(const JSONValue& spec) {
    try {
        MockRoutes::routes(spec);
    } catch (const YeltoError& error) {
        EXPECT_EQ(error.kind(), YeltoError::Kind::Usage);
        return error.message();
    }
    return "";
}

TEST(MockRoutesTest, RouteDefaultsAndKeys) {
    const auto routes = MockRoutes::routes(json(R"([{"path":"/a"},{"path":"/b","method":"post","delayMs":5}])"));
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].method, "GET");
    EXPECT_EQ(routes[0].status, 200);
    EXPECT_FALSE(routes[0].body || routes[0].text || routes[0].headers || routes[0].delayMs || routes[0].when);
    EXPECT_EQ(routes[1].method, "POST");
    EXPECT_FALSE(routes[1].delayMs);  // only "delay_ms" is the key
    EXPECT_TRUE(MockRoutes::routes(JSONValue::array()).empty());
    // "routes" wins over "openapi".
    EXPECT_EQ(MockRoutes::routes(json(R"({"routes":[{"path":"/r"}],"openapi":"3.0.0"})"))[0].path, "/r");
    EXPECT_EQ(MockRoutes::routes(json(R"([{"path":"/a","status":201.0}])"))[0].status, 201);
}

TEST(MockRoutesTest, RefusedRouteDocuments) {
    const std::string prefix = "모의 경로를 읽지 못했습니다: ";
    struct Case {
        const char* spec;
        const char* message;  // whole message, or only the prefix when empty
    };
    const Case cases[] = {
        {R"({"paths":{}})", "routes 또는 openapi 키가 필요합니다."},
        {R"("x")", "모의 명세는 객체나 배열이어야 합니다."},
        {"null", "모의 명세는 객체나 배열이어야 합니다."},
        {R"([{"method":"GET"}])", ""},
        {R"([{"path":"/a","status":200.5}])", ""},
        {R"([{"path":"/a","status":"200"}])", ""},
        {R"([{"path":"/a","headers":{"X":1}}])", ""},
        {R"([{"path":"/a","headers":{"X":"a\r\nSet-Cookie: x=1"}}])", ""},
        {R"([{"path":"/a","headers":{"Bad Name":"v"}}])", ""},
        {R"([{"path":"/a","headers":{"":"v"}}])", ""},
        {R"([{"path":"/a","status":99}])", ""},
        {R"([{"path":"/a","status":1000}])", ""},
        {R"([{"path":"/a","when":{"query.x":1}}])", ""},
        {R"([1])", ""},
    };
    for (const Case& c : cases) {
        const std::string message = usageOf(json(c.spec));
        if (*c.message) {
            EXPECT_EQ(message, c.message) << c.spec;
        } else {
            EXPECT_TRUE(message.starts_with(prefix) && message.size() > prefix.size()) << c.spec << " " << message;
        }
    }
}

TEST(MockRoutesTest, OpenAPIRoutesAndStatuses) {
    const auto routes = MockRoutes::routes(json(R"({"openapi":"3.0.0","paths":{
      "/b":{"post":{"responses":{"201":{},"200":{"content":{"application/json":{"example":{"ok":true}}}}}},
            "GET":{"responses":{}},"parameters":[],"summary":"s",
            "get":{"responses":{"default":{"content":{"application/json":{"example":"d"}}}}}},
      "/a":{"delete":{"responses":{"404":{"content":{"application/json":{"examples":{"z":{"value":2},"a":{"summary":"s"}}}}}}},
            "put":{}}}})"));
    ASSERT_EQ(routes.size(), 4u);
    EXPECT_EQ(routes[0].method, "DELETE");
    EXPECT_EQ(routes[0].path, "/a");
    EXPECT_EQ(routes[0].status, 404);
    EXPECT_EQ(routes[0].body, json(R"({"summary":"s"})"));  // an entry without "value" is used whole
    EXPECT_EQ(routes[1].method, "PUT");
    EXPECT_EQ(routes[1].status, 200);
    EXPECT_FALSE(routes[1].body);
    EXPECT_EQ(routes[2].method, "GET");
    EXPECT_EQ(routes[2].status, 200);
    EXPECT_EQ(routes[2].body, JSONValue("d"));
    EXPECT_EQ(routes[3].method, "POST");
    EXPECT_EQ(routes[3].status, 200);
    EXPECT_EQ(routes[3].body, json(R"({"ok":true})"));
    EXPECT_TRUE(MockRoutes::routes(json(R"({"swagger":"2.0"})")).empty());
}

// Responses, request bodies and examples kept once under components and referred to
// (cloudflare/api-schemas openapi.json, trimmed); a remote reference is never fetched.
TEST(MockRoutesTest, OpenAPIFollowsLocalReferences) {
    const auto routes = MockRoutes::routes(json(R"({"openapi":"3.0.3","paths":{
      "/accounts/{account_id}/rulesets":{
        "get":{"responses":{"200":{"$ref":"#/components/responses/rulesets_Rulesets"},
                            "4XX":{"$ref":"#/components/responses/rulesets_Failure"}}},
        "post":{"requestBody":{"$ref":"#/components/requestBodies/rulesets_Create"},
                "responses":{"200":{"$ref":"#/components/responses/rulesets_Again"}}}},
      "/zones/{zone_id}/cache/cache_reserve":{
        "get":{"responses":{"200":{"content":{"application/json":{"examples":{
          "off":{"$ref":"#/components/examples/cache_cache_reserve_off"}}}}}}},
        "patch":{"responses":{"200":{"content":{"application/json":{"examples":{
          "off":{"$ref":"https://example.com/examples.json#/off"}}}}}}}},
      "/remote":{"get":{"responses":{"200":{"$ref":"https://example.com/responses.json#/ok"}}}}},
      "components":{
        "responses":{
          "rulesets_Rulesets":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/rulesets_Response"}}}},
          "rulesets_Again":{"$ref":"#/components/responses/rulesets_Rulesets"},
          "rulesets_Failure":{"content":{"application/json":{"example":{"success":false}}}}},
        "requestBodies":{"rulesets_Create":{"required":true,"content":{"application/json":{"schema":{}}}}},
        "examples":{"cache_cache_reserve_off":{"value":{"result":{"id":"cache_reserve","value":"off"},"success":true}}},
        "schemas":{"rulesets_Response":{"type":"object","properties":{"success":{"type":"boolean"}}}}}})"));
    ASSERT_EQ(routes.size(), 5u);
    EXPECT_EQ(routes[0].path, "/accounts/{account_id}/rulesets");
    EXPECT_EQ(routes[0].body, json(R"({"success":true})"));
    EXPECT_EQ(routes[1].body, json(R"({"success":true})"));  // a reference to a reference
    EXPECT_EQ(routes[1].bodyRule, MockBodyRule::JSONOnly);
    EXPECT_TRUE(routes[1].bodyRequired);
    EXPECT_EQ(routes[2].path, "/remote");
    EXPECT_FALSE(routes[2].body);
    EXPECT_EQ(routes[3].method, "GET");
    EXPECT_EQ(routes[3].body, json(R"({"result":{"id":"cache_reserve","value":"off"},"success":true})"));
    EXPECT_EQ(routes[4].method, "PATCH");
    EXPECT_FALSE(routes[4].body);
}

// Generated documents name their JSON answers in other ways than "application/json": springdoc
// writes "*/*", Spring adds a charset, error answers use problem+json. Other types give no body.
TEST(MockRoutesTest, OpenAPIAnswersOtherJSONMediaTypes) {
    struct Case {
        const char* content;
        std::optional<const char*> body;
        std::optional<const char*> contentType;  // the route's own header, when it sets one
    };
    const Case cases[] = {
        {R"({"*/*":{"schema":{"type":"object","properties":{"id":{"type":"integer"}}}}})", R"({"id":1})", std::nullopt},
        {R"({"application/json;charset=UTF-8":{"example":{"a":1}}})", R"({"a":1})", "application/json;charset=UTF-8"},
        {R"({"application/xml":{"example":"<a/>"},"application/problem+json":{"example":{"title":"t"}}})",
         R"({"title":"t"})", "application/problem+json"},
        {R"({"application/xml":{"example":"x"},"application/json":{"example":2},"*/*":{"example":3}})", "2",
         std::nullopt},
        {R"({"application/xml":{"example":"<a/>"},"text/plain":{"example":"t"}})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto routes = MockRoutes::routes(json(std::string(R"({"openapi":"3.0.0","paths":{"/a":{"get":{"responses":{"200":{"content":)") +
                                                    c.content + "}}}}}}"));
        ASSERT_EQ(routes.size(), 1u);
        EXPECT_EQ(routes[0].body, c.body ? std::optional(json(*c.body)) : std::nullopt) << c.content;
        const std::optional<MockStringMap> headers =
            c.contentType ? std::optional(MockStringMap{{"Content-Type", *c.contentType}}) : std::nullopt;
        EXPECT_EQ(routes[0].headers, headers) << c.content;
    }
}

TEST(MockRoutesTest, Examples) {
    const JSONValue::Object none;
    struct Case {
        const char* schema;
        const char* example;
    };
    const Case cases[] = {
        {R"({"type":"array"})", R"(["string"])"},
        {R"({"type":"integer","minimum":5})", "5"},
        {R"({"type":"number"})", "1.5"},
        {R"({"properties":{"a":{"type":"boolean"},"b":{"type":"null"}}})", R"({"a":true,"b":null})"},
        {"{}", R"("string")"},
        {R"({"type":["string","null"]})", R"("string")"},
        {R"({"oneOf":[],"anyOf":[{"type":"integer"}],"type":"boolean"})", "true"},
        {R"({"anyOf":[{"type":"integer"}]})", "1"},
        {R"({"enum":["x","y"],"type":"integer"})", R"("x")"},
        {R"({"default":3,"example":4})", "4"},
        {R"({"type":"string","format":"date-time"})", R"("2026-01-01T00:00:00Z")"},
        {R"({"type":"string","format":"uuid"})", R"("00000000-0000-4000-8000-000000000001")"},
        {R"({"$ref":"#/components/schemas/Missing","type":"integer"})", "1"},
        {"3", "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(MockRoutes::example(json(c.schema), none, 0), json(c.example)) << c.schema;

    // A definition that refers to itself stops where it would repeat: an optional link is left
    // out, a required one stands as null, an array of itself comes out empty.
    const JSONValue::Object defs = *json(R"({
        "Node":{"type":"object","properties":{"id":{"type":"integer"},"next":{"$ref":"#/definitions/Node"}}},
        "Link":{"type":"object","required":["next"],"properties":{"next":{"$ref":"#/components/schemas/Link"}}},
        "Tree":{"type":"object","properties":{"children":{"type":"array","items":{"$ref":"#/components/schemas/Tree"}}}},
        "A":{"$ref":"#/components/schemas/B"},"B":{"allOf":[{"$ref":"#/components/schemas/A"}]}})")
                                        .objectValue();
    const Case cyclic[] = {
        {R"({"$ref":"#/components/schemas/Node"})", R"({"id":1})"},
        {R"({"$ref":"#/components/schemas/Link"})", R"({"next":null})"},
        {R"({"type":"array","items":{"$ref":"#/components/schemas/Tree"}})", R"([{"children":[]}])"},
        {R"({"$ref":"#/components/schemas/A"})", "null"},
    };
    for (const Case& c : cyclic) EXPECT_EQ(MockRoutes::example(json(c.schema), defs, 0), json(c.example)) << c.schema;
}

// Real documents describe bodies through chains of references and allOf; the example must still
// be what the schema describes.
TEST(MockRoutesTest, ExamplesFollowReferenceChainsAndAllOf) {
    // OAI/OpenAPI-Specification examples/v3.0/petstore-expanded.json: Pet is NewPet plus a
    // required id.
    const JSONValue petstore = json(R"({"openapi":"3.0.0","paths":{"/pets/{id}":{"get":{"responses":{
        "200":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Pet"}}}}}}}},
      "components":{"schemas":{
        "Pet":{"allOf":[{"$ref":"#/components/schemas/NewPet"},
                        {"type":"object","required":["id"],"properties":{"id":{"type":"integer","format":"int64"}}}]},
        "NewPet":{"type":"object","required":["name"],"properties":{"name":{"type":"string"},"tag":{"type":"string"}}}}}})");
    const auto routes = MockRoutes::routes(petstore);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].body, json(R"({"id":1,"name":"string","tag":"string"})"));

    // readmeio/oas-examples 3.0/json/star-trek.json: every level a reference, as generated
    // documents write them; four levels of nesting hold values, not nulls.
    const JSONValue::Object defs = *json(R"({
        "AnimalSearchResponse":{"type":"object","properties":{"sort":{"$ref":"#/components/schemas/ResponseSort"}}},
        "ResponseSort":{"type":"object","properties":{"clauses":{"type":"array","items":{"$ref":"#/components/schemas/ResponseSortClause"}}}},
        "ResponseSortClause":{"type":"object","properties":{"name":{"type":"string"},"direction":{"$ref":"#/components/schemas/ResponseSortDirection"},"clauseOrder":{"type":"integer"}}},
        "ResponseSortDirection":{"type":"string","enum":["ASC","DESC"]}})")
                                        .objectValue();
    EXPECT_EQ(MockRoutes::example(json(R"({"$ref":"#/components/schemas/AnimalSearchResponse"})"), defs, 0),
              json(R"({"sort":{"clauses":[{"clauseOrder":1,"direction":"ASC","name":"string"}]}})"));

    struct Case {
        const char* schema;
        const char* example;
    };
    const Case cases[] = {
        // Later parts of an allOf win over earlier ones.
        {R"({"allOf":[{"properties":{"a":{"type":"integer"}}},{"properties":{"a":{"type":"string"}}}]})",
         R"({"a":"string"})"},
        // A part that is no object leaves the first part's example.
        {R"({"allOf":[{"type":"string","format":"date"},{"maxLength":10}]})", R"("2026-01-01")"},
        // Below eight levels objects and arrays are empty and values keep their kind.
        {R"({"properties":{"a":{"properties":{"b":{"properties":{"c":{"properties":{"d":{"properties":{"e":{
            "properties":{"f":{"properties":{"g":{"properties":{"h":{"type":"object","properties":{"i":{}}},
            "s":{"type":"string"},"l":{"type":"array"}}}}}}}}}}}}}}}}})",
         R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{},"l":[],"s":"string"}}}}}}}})"},
    };
    const JSONValue::Object none;
    for (const Case& c : cases) EXPECT_EQ(MockRoutes::example(json(c.schema), none, 0), json(c.example)) << c.schema;
}

// A chain of distinct definitions longer than any real document stops, so a hostile document
// cannot recurse the stack away.
TEST(MockRoutesTest, ExampleReferenceChainIsBounded) {
    std::string defs = "{";
    for (int i = 0; i < 5000; ++i)
        defs += "\"D" + std::to_string(i) + "\":{\"oneOf\":[{\"$ref\":\"#/components/schemas/D" + std::to_string(i + 1) +
                "\"}]},";
    defs += "\"D5000\":{\"type\":\"integer\"}}";
    const JSONValue defsValue = json(defs);
    EXPECT_TRUE(MockRoutes::example(json(R"({"$ref":"#/x/D0"})"), *defsValue.objectValue(), 0).isNull());
    EXPECT_EQ(MockRoutes::example(json(R"({"$ref":"#/x/D4990"})"), *defsValue.objectValue(), 0), JSONValue(1));
}

TEST(MockRoutesTest, ExampleStopsGrowingAtItsValueBudget) {
    // Twenty properties each linking to the next definition: 168,421 values without a budget.
    std::string defs = "{";
    for (int i = 0; i < 8; ++i) {
        if (i) defs += ",";
        defs += "\"D" + std::to_string(i) + "\":{\"type\":\"object\",\"properties\":{";
        for (int k = 0; k < 20; ++k) {
            if (k) defs += ",";
            defs += "\"p" + std::to_string(k) + "\":{\"$ref\":\"#/components/schemas/D" + std::to_string(i + 1) + "\"}";
        }
        defs += "}}";
    }
    defs += "}";
    const JSONValue defsValue = json(defs);
    const JSONValue value = MockRoutes::example(json(R"({"$ref":"#/x/D0"})"), *defsValue.objectValue(), 0);
    std::size_t count = 0;
    const std::function<void(const JSONValue&)> walk = [&](const JSONValue& v) {
        ++count;
        if (const auto* object = v.objectValue())
            for (const auto& [key, child] : *object) walk(child);
    };
    walk(value);
    EXPECT_LE(count, 2 * MockRoutes::kMaxExampleValues);
    EXPECT_GT(count, 1000u);
}

MockRequest request(std::string method, std::string path, MockStringMap query = {}, MockStringMap headers = {},
                    std::string body = "") {
    return MockRequest(method, std::move(path), std::move(query), headers, std::move(body));
}

TEST(MockRoutesTest, BasePathOfTheDocumentsServer) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"openapi":"3.0.2","servers":[{"url":"https://petstore3.swagger.io/api/v3"}]})", "/api/v3"},
        {R"({"openapi":"3.0.2","servers":[{"url":"/api/v3/"}]})", "/api/v3"},
        {R"({"openapi":"3.0.2","servers":[{"url":"http://localhost:8080"}]})", ""},
        {R"({"openapi":"3.0.2","servers":[{"url":"https://{host}/v1"}]})", "/v1"},
        {R"({"openapi":"3.0.2","servers":[{"url":"/{version}/api"}]})", ""},
        {R"({"openapi":"3.0.2","servers":[{"url":"/v1?x=1"},{"url":"/v2"}]})", "/v1"},
        {R"({"openapi":"3.0.2","servers":[{"url":"/a%20b"}]})", "/a b"},
        {R"({"swagger":"2.0","basePath":"/v2"})", "/v2"},
        {R"({"openapi":"3.0.2","servers":[]})", ""},
        {R"({"openapi":"3.0.2","servers":[{"url":3}]})", ""},
        {R"([1])", ""},
    };
    for (const auto& [document, base] : cases) EXPECT_EQ(MockRoutes::basePath(parseJSON(document).value()), base) << document;
}

TEST(MockRouterTest, RoutesAnswerUnderTheBaseAndCheckJSONBodies) {
    const JSONValue document = parseJSON(R"({"openapi":"3.0.2","paths":{
        "/pet":{"post":{"requestBody":{"required":true,"content":{"application/json":{},"application/xml":{}}},
                        "responses":{"200":{"description":"ok"}}}},
        "/pet/{petId}":{"get":{"responses":{"200":{"description":"ok"}}},
                        "put":{"requestBody":{"content":{"application/json":{}}},"responses":{"200":{"description":"ok"}}}}}})")
                                  .value();
    const MockRouter router(MockRoutes::openAPI(*document.objectValue()), "/api/v3");
    const auto status = [&](std::string_view method, std::string path, std::string body = "",
                            std::string type = "") {
        MockStringMap headers;
        if (!type.empty()) headers["Content-Type"] = type;
        return router.respond(MockRequest(method, std::move(path), {}, headers, std::move(body))).status;
    };
    EXPECT_EQ(status("GET", "/api/v3/pet/10"), 200);
    EXPECT_EQ(status("GET", "/pet/10"), 200);
    EXPECT_EQ(status("GET", "/api/v3x/pet/10"), 404);
    EXPECT_EQ(status("GET", "/api/v3"), 404);
    EXPECT_EQ(status("DELETE", "/api/v3/pet/10"), 405);
    // JSON among other types: a body sent as JSON must read as JSON; the body is required.
    EXPECT_EQ(status("POST", "/api/v3/pet", R"({"id":1})", "application/json"), 200);
    EXPECT_EQ(status("POST", "/api/v3/pet", "{id:1", "application/json; charset=utf-8"), 400);
    EXPECT_EQ(status("POST", "/pet", "<pet/>", "application/xml"), 200);
    EXPECT_EQ(status("POST", "/pet"), 400);
    // JSON only: any body must read as JSON; an empty one is fine when not required.
    EXPECT_EQ(status("PUT", "/pet/1", "name=x"), 400);
    EXPECT_EQ(status("PUT", "/pet/1", "[1]"), 200);
    EXPECT_EQ(status("PUT", "/pet/1"), 200);
    const MockResponse refused = router.respond(MockRequest("PUT", "/pet/1", {}, {}, "name=x"));
    EXPECT_EQ(refused.body, R"({"error":"요청 본문이 JSON이 아닙니다","method":"PUT","path":"/pet/1"})");
    // Routes of a plain list take any body and have no base.
    const MockRouter plain(MockRoutes::routes(parseJSON(R"([{"method":"POST","path":"/p"}])").value()));
    EXPECT_EQ(plain.respond(MockRequest("POST", "/p", {}, {{"Content-Type", "application/json"}}, "{x")).status, 200);
}

TEST(MockRouterTest, Match) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
        MockStringMap params;
    };
    const Case cases[] = {
        {"/files/**", "/files", true, {}},
        {"/files/**", "/files/a", true, {}},
        {"/files/**", "/files/a/b", true, {}},
        {"/files/**", "/other", false, {}},
        {"/", "", true, {}},
        {"/", "//", true, {}},
        {"/", "/a", false, {}},
        {"/a/", "a", true, {}},
        {"/users/{id}", "/users/7", true, {{"id", "7"}}},
        {"/users/{id}", "/users/a%2Fb", true, {{"id", "a/b"}}},
        {"/users/{id}", "/users/%zz", true, {{"id", "%zz"}}},
        {"/{x}/{x}", "/1/2", true, {{"x", "2"}}},
        {"/*/b", "/a/b", true, {}},
        {"/A", "/a", false, {}},
        // Captures inside a segment, as documents write them (twilio/twilio-oai
        // spec/json/twilio_api_v2010.json; Google's custom methods; a format suffix).
        {"/2010-04-01/Accounts/{AccountSid}/Calls/{Sid}.json", "/2010-04-01/Accounts/AC1/Calls/CA2.json", true,
         {{"AccountSid", "AC1"}, {"Sid", "CA2"}}},
        {"/Calls/{Sid}.json", "/Calls/a.b.json", true, {{"Sid", "a.b"}}},
        {"/Calls/{Sid}.json", "/Calls/.json", false, {}},
        {"/Calls/{Sid}.json", "/Calls/CA2.xml", false, {}},
        {"/v1/{name}:cancel", "/v1/op%201:cancel", true, {{"name", "op 1"}}},
        {"/v1/{name}:cancel", "/v1/op1", false, {}},
        {"/report.{format}", "/report.csv", true, {{"format", "csv"}}},
        {"/{name}.{ext}", "/a.tar.gz", true, {{"ext", "tar.gz"}, {"name", "a"}}},
        {"/{a}{b}", "/xyz", true, {{"a", "x"}, {"b", "yz"}}},
        {"/v{version}", "/v", false, {}},
        // Braces that make no capture stay literal text.
        {"/a{}b", "/a{}b", true, {}},
        {"/a{b", "/axb", false, {}},
    };
    for (const Case& c : cases) {
        const auto params = MockRouter::match(c.pattern, c.path);
        EXPECT_EQ(params.has_value(), c.matches) << c.pattern << " " << c.path;
        if (params) {
            EXPECT_EQ(*params, c.params) << c.pattern << " " << c.path;
        }
    }
}

TEST(MockRouterTest, PicksTheFirstFittingRoute) {
    const MockRouter router(MockRoutes::routes(parseJSON(R"([
        {"path":"/users/{user}","body":{"who":"{{params.user}}","n":1}},
        {"path":"/users/me","text":"me"},
        {"method":"POST","path":"/items"},
        {"method":"HEAD","path":"/head"},
        {"path":"/guarded","when":{"header.X-Token":"t"},"text":"ok"},
        {"path":"/both","text":"plain","body":{"a":1},"headers":{"content-type":"x/y"}},
        {"path":"/slow","delay_ms":99999},
        {"path":"/neg","delay_ms":-5}])")
                                                  .value()));
    MockResponse r = router.respond(request("get", "/users/me"));
    EXPECT_EQ(r.body, R"({"n":1,"who":"me"})");
    EXPECT_EQ(r.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(r.route, 0u);
    EXPECT_EQ(router.respond(request("HEAD", "/users/x")).route, 0u);
    EXPECT_EQ(router.respond(request("GET", "/head")).status, 405);  // HEAD routes take no GET

    r = router.respond(request("GET", "/items"));
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.body, R"({"error":"모의 경로의 메서드가 다릅니다","method":"GET","path":"/items"})");
    EXPECT_EQ(r.headers, (MockStringMap{{"Content-Type", "application/json"}}));
    EXPECT_FALSE(r.route);
    r = router.respond(request("GET", "/nothing"));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"모의 경로가 없습니다","method":"GET","path":"/nothing"})");

    EXPECT_EQ(router.respond(request("GET", "/guarded")).status, 404);  // a failed condition is no 405
    EXPECT_EQ(router.respond(request("GET", "/guarded", {}, {{"x-token", "t"}})).body, "ok");

    r = router.respond(request("GET", "/both"));
    EXPECT_EQ(r.body, "plain");
    EXPECT_EQ(r.headers.at("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.headers.at("content-type"), "x/y");
    EXPECT_EQ(router.respond(request("GET", "/slow")).delayMs, 30000);
    EXPECT_EQ(router.respond(request("GET", "/neg")).delayMs, 0);

    for (int i = 0; i < 2; ++i) router.respond(request("GET", "/guarded", {}, {{"X-TOKEN", "t"}}));
    const auto hits = router.hits();
    EXPECT_EQ(hits.at(4), 3u);
    EXPECT_EQ(hits.at(0), 2u);
    EXPECT_FALSE(hits.contains(2));
}

TEST(MockRouterTest, TemplatesAndLookups) {
    const MockStringMap params{{"id", "7"}};
    const MockRequest r = request("post", "/p", {{"q", "a+b"}}, {{"X-Token", "t"}},
                                  R"({"user":[{"name":"kim","age":2.0,"ratio":2.5,"tags":["a"],"none":null}]})");
    struct Case {
        const char* text;
        const char* filled;
    };
    const Case cases[] = {
        {"{{params.id}}", "7"},
        {"{{ path.id }}", "7"},
        {"{{query.q}}", "a+b"},
        {"{{header.x-token}}/{{headers.X-TOKEN}}", "t/t"},
        {"{{method}}", "POST"},
        {"{{body.user.0.name}}", "kim"},
        {"{{body.user.0.age}}|{{body.user.0.ratio}}", "2|2.5"},
        {"{{body.user.0.tags}}", R"(["a"])"},
        {"{{body.user.0.none}}", ""},
        {"{{body.user.5.name}}", ""},
        {"{{params}}", ""},
        {"{{other.x}}", ""},
        {"{{ bad key }}", "{{ bad key }}"},
        {"{single}", "{single}"},
        {"{{{params.id}}}", "{7}"},
        {"no braces", "no braces"},
    };
    for (const Case& c : cases) EXPECT_EQ(MockRouter::fill(std::string(c.text), r, params), c.filled) << c.text;
    // A template always gives a string, and a filled value is not scanned again.
    EXPECT_EQ(MockRouter::fill(parseJSON(R"({"a":["{{params.id}}",3,true,null]})").value(), r, params),
              parseJSON(R"({"a":["7",3,true,null]})").value());
    const MockRequest echo = request("GET", "/", {{"q", "{{params.id}}"}}, {}, "");
    EXPECT_EQ(MockRouter::fill(std::string("{{query.q}}"), echo, params), "{{params.id}}");

    EXPECT_TRUE(MockRouter::conditions(MockStringMap{{"body.user.0.name", "kim"}}, r, params));
    EXPECT_FALSE(MockRouter::conditions(MockStringMap{{"body.user.0.name", "kim"}},
                                        request("POST", "/", {}, {}, "not json"), params));
    EXPECT_TRUE(MockRouter::conditions(MockStringMap{}, r, params));
}

}  // namespace
}  // namespace yelto
