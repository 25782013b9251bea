#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/tool.h"

namespace yelto::test {

// The default an argument's description states, read from the definition tools/list shows (the word
// after "기본 ", or before "(기본" in a list of choices), typed by the property's schema. Read from
// the shown text on purpose: a tool whose own literal drifts from its description fails against it.
inline std::optional<JSONValue> statedDefault(const MCPToolDefinition& definition,
                                              std::string_view argument) {
    const JSONValue* properties = definition.inputSchema.get("properties");
    const JSONValue* property = properties ? properties->get(argument) : nullptr;
    const JSONValue* description = property ? property->get("description") : nullptr;
    const JSONValue* type = property ? property->get("type") : nullptr;
    if (!description || !description->isString() || !type || !type->isString()) return std::nullopt;
    const std::string& text = *description->stringValue();
    auto wordChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
               c == '-' || c == '_';
    };
    std::string word;
    if (const std::size_t at = text.find("기본 "); at != std::string::npos) {
        for (std::size_t i = at + std::string_view("기본 ").size(); i < text.size() && wordChar(text[i]); ++i)
            word += text[i];
    } else if (const std::size_t mark = text.find("(기본"); mark != std::string::npos) {
        std::size_t start = mark;
        while (start > 0 && wordChar(text[start - 1])) --start;
        word = text.substr(start, mark - start);
    }
    if (word.empty()) return std::nullopt;
    const std::string& kind = *type->stringValue();
    if (kind == "string") return JSONValue(word);
    if (kind == "boolean" && (word == "true" || word == "false")) return JSONValue(word == "true");
    if (kind == "integer" || kind == "number") return parseJSON(word);
    return std::nullopt;
}

// A call without the argument answers as a call with it at its stated default; with `other` instead,
// the answer changes, so the argument is read at all.
inline void expectAbsentIsStatedDefault(const MCPTool& tool, const JSONValue::Object& base,
                                        std::string_view argument, const JSONValue& other) {
    SCOPED_TRACE(tool.definition().name + " " + std::string(argument));
    const std::optional<JSONValue> stated = statedDefault(tool.definition(), argument);
    ASSERT_TRUE(stated.has_value()) << "the description states no default";
    JSONValue::Object given = base, changed = base;
    given[std::string(argument)] = *stated;
    changed[std::string(argument)] = other;
    // The answer as one text: what it says, its structured value and whether it is an error.
    auto answer = [&](const JSONValue::Object& arguments) {
        const MCPToolResult result = tool.call(arguments);
        return result.content + "\n" +
               (result.structured ? writeJSON(*result.structured).value_or("?") : "-") +
               (result.isError ? "\nerror" : "");
    };
    const std::string absent = answer(base);
    EXPECT_EQ(absent, answer(given));
    EXPECT_NE(absent, answer(changed));
}

}  // namespace yelto::test
