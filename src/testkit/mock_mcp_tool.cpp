#include "testkit/mock_mcp_tool.h"

#include <set>

#include "core/error.h"
#include "testkit/mock_routes.h"

namespace yelto {

namespace {

MockMCPTool::Reply decodeReply(const JSONValue& value, const std::string& where) {
    const JSONValue::Object& object = MockRoutes::requireObject(value, where);
    MockMCPTool::Reply reply;
    if (const JSONValue* when = MockRoutes::member(object, "when"))
        reply.when = MockRoutes::requireObject(*when, where + ".when");
    const JSONValue* text = MockRoutes::member(object, "text");
    if (!text) throw MockDecodeError(where + ".text: 값이 없습니다");
    reply.text = MockRoutes::requireString(*text, where + ".text");
    if (const JSONValue* flag = MockRoutes::member(object, "is_error"))
        reply.isError = MockRoutes::requireBool(*flag, where + ".is_error");
    return reply;
}

MockMCPTool::Spec decodeSpec(const JSONValue& value, const std::string& where) {
    const JSONValue::Object& object = MockRoutes::requireObject(value, where);
    MockMCPTool::Spec spec;
    const JSONValue* name = MockRoutes::member(object, "name");
    if (!name) throw MockDecodeError(where + ".name: 값이 없습니다");
    spec.name = MockRoutes::requireString(*name, where + ".name");
    if (const JSONValue* description = MockRoutes::member(object, "description"))
        spec.description = MockRoutes::requireString(*description, where + ".description");
    // A tool list saved from a server's tools/list names it "inputSchema"; either way a client
    // is shown an object schema.
    const char* schemaKey = MockRoutes::member(object, "input_schema") ? "input_schema" : "inputSchema";
    if (const JSONValue* schema = MockRoutes::member(object, schemaKey)) {
        MockRoutes::requireObject(*schema, where + "." + schemaKey);
        spec.inputSchema = *schema;
    }
    if (const JSONValue* responses = MockRoutes::member(object, "responses")) {
        const JSONValue::Array& items = MockRoutes::requireArray(*responses, where + ".responses");
        std::vector<MockMCPTool::Reply> replies;
        for (std::size_t i = 0; i < items.size(); ++i)
            replies.push_back(decodeReply(items[i], where + ".responses[" + std::to_string(i) + "]"));
        spec.responses = std::move(replies);
    }
    if (const JSONValue* text = MockRoutes::member(object, "text"))
        spec.text = MockRoutes::requireString(*text, where + ".text");
    return spec;
}

// JSON equality with numbers as doubles and strings exactly (no normalisation).
bool sameJSON(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::Bool: return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::Number: return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::String: return *a.stringValue() == *b.stringValue();
    case JSONValue::Kind::Null: return true;
    case JSONValue::Kind::Array: {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameJSON(x[i], y[i])) return false;
        return true;
    }
    case JSONValue::Kind::Object: {
        const auto& x = *a.objectValue();
        const auto& y = *b.objectValue();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameJSON(i->second, j->second)) return false;
        return true;
    }
    }
    return false;
}

std::string textOf(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::Bool: return *value.boolValue() ? "true" : "false";
    case JSONValue::Kind::Number: return MockText::number(*value.numberValue());
    case JSONValue::Kind::String: return *value.stringValue();
    default: return MockText::encode(value);
    }
}

}  // namespace

JSONValue MockMCPTool::Spec::toJSON() const {
    JSONValue out = JSONValue::object({{"name", name}});
    if (description) out["description"] = *description;
    if (responses) {
        JSONValue list = JSONValue::array();
        for (const Reply& reply : *responses) {
            JSONValue item = JSONValue::object({{"text", reply.text}});
            if (reply.when) item["when"] = JSONValue(*reply.when);
            if (reply.isError) item["is_error"] = *reply.isError;
            list.push(std::move(item));
        }
        out["responses"] = std::move(list);
    }
    if (text) out["text"] = *text;
    if (inputSchema) out["input_schema"] = *inputSchema;
    return out;
}

MockMCPTool::MockMCPTool(Spec spec) : spec_(std::move(spec)) {
    definition_.name = spec_.name;
    definition_.description = spec_.description.value_or("모의 도구");
    definition_.inputSchema = spec_.inputSchema.value_or(JSONValue::object({{"type", "object"}}));
}

std::vector<std::shared_ptr<const MockMCPTool>> MockMCPTool::tools(const JSONValue& file) {
    const JSONValue* list = &file;
    if (const JSONValue* inner = file.get("tools")) list = inner;
    std::vector<Spec> specs;
    try {
        const JSONValue::Array& items = MockRoutes::requireArray(*list, "");
        for (std::size_t i = 0; i < items.size(); ++i)
            specs.push_back(decodeSpec(items[i], "[" + std::to_string(i) + "]"));
    } catch (const MockDecodeError& error) {
        throw YeltoError::usage(std::string(MockRoutes::kDecodeFailure) + error.description());
    }
    std::set<std::string, std::less<>> names;
    for (const Spec& spec : specs)
        if (!names.insert(spec.name).second) throw YeltoError::usage("도구 이름이 겹칩니다.");
    std::vector<std::shared_ptr<const MockMCPTool>> out;
    out.reserve(specs.size());
    for (Spec& spec : specs) out.push_back(std::make_shared<const MockMCPTool>(std::move(spec)));
    return out;
}

std::string MockMCPTool::fill(const std::string& text, const JSONValue::Object& arguments) {
    if (text.find("{{") == std::string::npos) return text;
    std::string out = text;
    // Arguments in key order; a value's own text is never scanned again for its own key.
    for (const auto& [key, value] : arguments) {
        const std::string placeholder = "{{" + key + "}}";
        if (out.find(placeholder) == std::string::npos) continue;
        const std::string replacement = textOf(value);
        std::string next;
        std::size_t from = 0;
        for (std::size_t at; (at = out.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
            next.append(out, from, at - from);
            next += replacement;
        }
        next.append(out, from, std::string::npos);
        out = std::move(next);
    }
    return out;
}

MCPToolResult MockMCPTool::call(const JSONValue::Object& arguments) const {
    if (spec_.responses) {
        for (const Reply& reply : *spec_.responses) {
            bool fits = true;
            if (reply.when) {
                for (const auto& [key, expected] : *reply.when) {
                    const auto it = arguments.find(key);
                    if (it == arguments.end() || !sameJSON(it->second, expected)) {
                        fits = false;
                        break;
                    }
                }
            }
            if (!fits) continue;
            std::string text = fill(reply.text, arguments);
            return reply.isError.value_or(false) ? MCPToolResult::error(std::move(text))
                                                 : MCPToolResult::text(std::move(text));
        }
    }
    return MCPToolResult::text(fill(spec_.text.value_or("모의 응답 없음: " + spec_.name), arguments));
}

}  // namespace yelto
