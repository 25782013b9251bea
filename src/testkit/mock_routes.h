#pragma once

// The routes of a mock HTTP API, their decoding from JSON and OpenAPI documents, and their texts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace yelto {

using MockStringMap = std::map<std::string, std::string, std::less<>>;

// What an operation accepts as request body.
enum class MockBodyRule { Any, JSONAmongOthers, JSONOnly };

// One route of a mock API.
struct MockRoute {
    std::string method = "GET";
    std::string path;
    int status = 200;
    std::optional<JSONValue> body;
    std::optional<std::string> text;
    std::optional<MockStringMap> headers;
    std::optional<std::int64_t> delayMs;
    std::optional<MockStringMap> when;
    // From an OpenAPI operation's requestBody: the body must read as JSON (its only media types
    // are JSON, or the request says it sends JSON), and must not be empty when required.
    MockBodyRule bodyRule = MockBodyRule::Any;
    bool bodyRequired = false;

    JSONValue toJSON() const;
    friend bool operator==(const MockRoute&, const MockRoute&) = default;
};

// One request as the router sees it.
struct MockRequest {
    std::string method;
    std::string path;
    MockStringMap query;
    MockStringMap headers;
    std::string body;

    // Upper-cases the method and lower-cases every header name.
    MockRequest(std::string_view method, std::string path, MockStringMap query, const MockStringMap& headers,
                std::string body);
    friend bool operator==(const MockRequest&, const MockRequest&) = default;
};

struct MockResponse {
    int status = 200;
    MockStringMap headers;
    std::string body;
    int delayMs = 0;
    std::optional<std::size_t> route;

    friend bool operator==(const MockResponse&, const MockResponse&) = default;
};

// Reads a value of the decoded kind from JSON, or fails with the decoder's description.
class MockDecodeError {
public:
    explicit MockDecodeError(std::string description) : description_(std::move(description)) {}
    const std::string& description() const { return description_; }

private:
    std::string description_;
};

namespace MockRoutes {

inline constexpr std::string_view kDecodeFailure = "모의 경로를 읽지 못했습니다: ";
// Examples made up from an OpenAPI schema stop growing after this many values (linked schemas
// otherwise grow as k to the depth).
inline constexpr std::size_t kMaxExampleValues = 10000;

// Route list, {"routes": […]} or an OpenAPI document. Fails with a usage YeltoError.
std::vector<MockRoute> routes(const JSONValue& document);
// One route per operation of the document's paths; never fails.
std::vector<MockRoute> openAPI(const JSONValue::Object& document);
// The path of an OpenAPI document's servers[0].url (or a Swagger 2 basePath) without its
// trailing "/": "https://petstore3.swagger.io/api/v3" gives "/api/v3". Empty when there is none,
// it is "/", or it holds a server variable.
std::string basePath(const JSONValue& document);
// A made-up example of a schema; never fails. budget counts the values still allowed. depth
// counts nesting (properties, array items): below 8 levels objects and arrays come out empty.
// References and compositions cost no depth; an allOf merges the members of its object parts;
// a reference back into a definition being expanded ends that branch (an empty array, an
// optional property left out, null where one is required).
JSONValue example(const JSONValue& schema, const JSONValue::Object& defs, int depth);
JSONValue example(const JSONValue& schema, const JSONValue::Object& defs, int depth, std::size_t& budget);

// The strict reader of a route list: every element a route object, "path" required, whole
// numbers for "status" (100 to 999) and "delay_ms", strings for the header and condition
// values; header names must be tokens and their values free of CR, LF and NUL. Fails with a
// usage YeltoError that starts with kDecodeFailure.
std::vector<MockRoute> decodeRoutes(const JSONValue& list);

// Helpers of the strict reader, shared with the mock MCP tools: throw MockDecodeError.
const JSONValue::Array& requireArray(const JSONValue& value, const std::string& where);
const JSONValue::Object& requireObject(const JSONValue& value, const std::string& where);
std::string requireString(const JSONValue& value, const std::string& where);
bool requireBool(const JSONValue& value, const std::string& where);
// A member that is absent or null counts as not there.
const JSONValue* member(const JSONValue::Object& object, std::string_view key);

}  // namespace MockRoutes

// Texts the mock answers put together.
namespace MockText {
// ASCII case mapping: methods and header names are ASCII tokens.
std::string upper(std::string_view text);
std::string lower(std::string_view text);
// Percent-escapes decoded; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
// A number with a whole value in the signed 64-bit range as its digits, any other as the
// shortest decimal that reads back the same.
std::string number(double value);
// application/json or an application/…+json type, parameters after ";" ignored, any case.
bool isJSONMediaType(std::string_view type);
// Compact JSON, sorted keys, "/" unescaped; "null" when a number cannot be written.
std::string encode(const JSONValue& value);
}  // namespace MockText

}  // namespace yelto
