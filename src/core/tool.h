#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/schema_check.h"

namespace yelto {

struct MCPToolDefinition {
    std::string name;
    std::string description;
    JSONValue inputSchema;
    // The arguments whose schema rules the tool checks itself; the span outlives every tool (the
    // manifest's rows hold it).
    std::span<const OwnCheck> ownChecks = {};

    friend bool operator==(const MCPToolDefinition& a, const MCPToolDefinition& b) {
        return a.name == b.name && a.description == b.description && a.inputSchema == b.inputSchema &&
               std::ranges::equal(a.ownChecks, b.ownChecks);
    }
};

struct MCPToolResult {
    std::string content;
    std::optional<JSONValue> structured;
    bool isError = false;

    MCPToolResult() = default;

    // The named constructors bound the text with boundReplyContent (core/reply_bound.h).
    // A plain answer.
    static MCPToolResult text(std::string content);
    // An answer with its structured value beside the text. Defined out of line: inlined into
    // callers, GCC 12 at -O3 takes the moved JSONValue for uninitialised.
    static MCPToolResult json(std::string content, JSONValue structured);
    // A tool error the client shows to the model, with a structured value when it has one.
    static MCPToolResult error(std::string content, std::optional<JSONValue> structured = std::nullopt);

    friend bool operator==(const MCPToolResult&, const MCPToolResult&) = default;

private:
    // Private, so results come only from the named constructors: an aggregate would take
    // MCPToolResult(text, false) as a structured value of false.
    MCPToolResult(std::string c, std::optional<JSONValue> s, bool e)
        : content(std::move(c)), structured(std::move(s)), isError(e) {}
};

// One tool. Tools are shared by every request: call may run on many threads at once,
// so a tool keeps no per-call state. Constructors do no I/O.
class MCPTool {
public:
    virtual ~MCPTool() = default;
    virtual const MCPToolDefinition& definition() const = 0;
    // Blocks until done; fails with YeltoError.
    virtual MCPToolResult call(const JSONValue::Object& arguments) const = 0;
    // The arguments whose schema rules this tool checks in call itself; the server checks
    // every other rule of inputSchema before call. Its definition's, which its manifest row gives.
    virtual std::span<const OwnCheck> ownChecks() const { return definition().ownChecks; }
    // False for a tool whose input schema is only shown: the server then checks no argument.
    virtual bool checksArguments() const { return true; }
};

using ToolList = std::vector<std::shared_ptr<const MCPTool>>;

}  // namespace yelto
