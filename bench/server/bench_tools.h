#pragma once

// Tools shaped like those of the reference MCP server, so that one driver sends both servers
// the same lines.
#include <chrono>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/json.h"
#include "core/tool.h"

namespace yelto::bench {

class EchoTool final : public MCPTool {
public:
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override {
        auto message = arguments.find("message");
        if (message == arguments.end() || !message->second.stringValue())
            throw YeltoError::usage("message 값이 필요합니다.");
        return MCPToolResult::text("Echo: " + *message->second.stringValue());
    }

private:
    MCPToolDefinition definition_{
        "echo", "Echoes back the input string",
        JSONValue::object(
            {{"type", "object"},
             {"properties", JSONValue::object({{"message", JSONValue::object({{"type", "string"}})}})},
             {"required", JSONValue::array({"message"})}})};
};

// Sleeps for "duration" seconds, like the reference server's long-running operation.
class SlowTool final : public MCPTool {
public:
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override {
        double duration = 10, steps = 5;
        if (auto d = arguments.find("duration"); d != arguments.end() && d->second.numberValue())
            duration = *d->second.numberValue();
        if (auto s = arguments.find("steps"); s != arguments.end() && s->second.numberValue())
            steps = *s->second.numberValue();
        std::this_thread::sleep_for(std::chrono::duration<double>(duration));
        std::string text = "Long running operation completed. Duration: ";
        appendJSONNumber(text, duration);
        text += " seconds, Steps: ";
        appendJSONNumber(text, steps);
        return MCPToolResult::text(text + ".");
    }

private:
    MCPToolDefinition definition_{
        "trigger-long-running-operation", "Demonstrates a long running operation.",
        JSONValue::object(
            {{"type", "object"},
             {"properties", JSONValue::object({{"duration", JSONValue::object({{"type", "number"}})},
                                               {"steps", JSONValue::object({{"type", "number"}})}})}})};
};

}  // namespace yelto::bench
