#pragma once

// The shape a tools/call result must have for a client to take it: the protocol's
// CallToolResult schema, checked member by member.

#include <optional>
#include <string>

#include "core/json.h"

namespace yelto::test {

// What keeps a tools/call result from fitting CallToolResult; nothing when it fits.
inline std::optional<std::string> callToolResultProblem(const JSONValue& result) {
    if (!result.isObject()) return "the result is not an object";
    auto isString = [](const JSONValue& block, const char* key) {
        const JSONValue* value = block.get(key);
        return value && value->stringValue();
    };
    const JSONValue* content = result.get("content");
    if (!content || !content->arrayValue()) return "content is not an array";
    for (const JSONValue& block : *content->arrayValue()) {
        if (!block.isObject() || !isString(block, "type")) return "a content block has no type";
        const std::string& type = *block.get("type")->stringValue();
        if (type == "text") {
            if (!isString(block, "text")) return "a text block has no text";
        } else if (type == "image" || type == "audio") {
            if (!isString(block, "data") || !isString(block, "mimeType")) return "a " + type + " block lacks data";
        } else if (type == "resource_link") {
            if (!isString(block, "uri") || !isString(block, "name")) return "a resource link lacks its uri or name";
        } else if (type == "resource") {
            const JSONValue* resource = block.get("resource");
            if (!resource || !resource->isObject() || !isString(*resource, "uri")) return "a resource lacks its uri";
        } else {
            return "a content block of unknown type " + type;
        }
    }
    if (const JSONValue* isError = result.get("isError"); isError && !isError->isBool())
        return "isError is not a boolean";
    if (const JSONValue* structured = result.get("structuredContent"); structured && !structured->isObject())
        return "structuredContent is not an object";
    if (const JSONValue* meta = result.get("_meta"); meta && !meta->isObject()) return "_meta is not an object";
    return std::nullopt;
}

}  // namespace yelto::test
