#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/reply_bound.h"
#include "support/stand_in_model_server.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using yelto::JSONValue;
using yelto::test::ChildProcess;
using yelto::test::StandInModelServer;
using yelto::test::StandInReply;
using yelto::test::TempDir;
using yelto::test::yeltoBinary;

namespace {

// Room for the reply's own frame around a bounded result: jsonrpc, id, the reading note.
constexpr std::size_t kFrameBytes = 4096;

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// A small value of the kind a schema asks for, so a call gets past its required arguments.
JSONValue stand(const JSONValue& schema) {
    if (const JSONValue* values = schema.get("enum"); values && values->arrayValue() && !values->arrayValue()->empty())
        return values->arrayValue()->front();
    const JSONValue* type = schema.get("type");
    const std::string kind = type && type->stringValue() ? *type->stringValue() : "string";
    if (kind == "integer" || kind == "number") return JSONValue(1);
    if (kind == "boolean") return JSONValue(false);
    if (kind == "array") return JSONValue::array({"x"});
    if (kind == "object") return JSONValue::object();
    return JSONValue("x");
}

// `yelto mcp` over a private home and data folder, in GPU ON mode against a stand-in model.
struct Server {
    explicit Server(const StandInModelServer& model)
        : mcp({yeltoBinary(), "mcp", "--no-warmup"},
              {{"YELTO_DATA_DIR", home.file("data")},
               {"HOME", home.path()},
               {"XDG_CONFIG_HOME", home.file("config")},
               {"XDG_DATA_HOME", home.file("share")},
               {"XDG_CACHE_HOME", home.file("cache")},
               {"YELTO_GPU", "1"},
               {"YELTO_GPU_URL", model.url()},
               {"LANG", "C.UTF-8"},
               {"TZ", "UTC"}},
              {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    }

    std::string ask(const std::string& line) {
        mcp.write(line + "\n");
        return mcp.readLine(180s).value_or("");
    }

    std::string call(const std::string& tool, JSONValue arguments) {
        const JSONValue request = JSONValue::object(
            {{"jsonrpc", "2.0"},
             {"id", 1},
             {"method", "tools/call"},
             {"params", JSONValue::object({{"name", tool}, {"arguments", std::move(arguments)}})}});
        return ask(*yelto::writeJSON(request));
    }

    TempDir home;
    ChildProcess mcp;
};

}  // namespace

TEST(MCPReplyBound, EveryToolAnswersA10MBArgumentWithinTheBound) {
    StandInModelServer model;
    model.reply("generate", StandInReply::texts({R"({"answer":"짧은 답"})"}));
    Server server(model);
    const std::optional<JSONValue> list = yelto::parseJSON(server.ask(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
    ASSERT_TRUE(list);
    const JSONValue* tools = list->get("result") ? list->get("result")->get("tools") : nullptr;
    ASSERT_TRUE(tools && tools->arrayValue() && tools->arrayValue()->size() > 100);

    // The argument needs no escapes, so each request is its frame around the one written text.
    const std::string huge = "\"" + repeated("가", std::size_t{10} << 20) + "\"";
    const std::string echoed = repeated("가", 3 * 201);
    constexpr std::string_view kSlot = "\"@HUGE@\"";
    std::map<int, std::string> inFlight;
    int nextID = 10;
    // A few calls at once, as a client sends them; each reply is matched by its id.
    const auto collect = [&](std::size_t keep) {
        while (inFlight.size() > keep) {
            const std::string reply = server.mcp.readLine(180s).value_or("");
            ASSERT_FALSE(reply.empty()) << "no answer; waiting for " << inFlight.begin()->second;
            const std::optional<JSONValue> parsed = yelto::parseJSON(reply);
            ASSERT_TRUE(parsed && parsed->get("id") && parsed->get("id")->numberValue()) << reply.substr(0, 300);
            const auto found = inFlight.find(static_cast<int>(*parsed->get("id")->numberValue()));
            ASSERT_NE(found, inFlight.end());
            SCOPED_TRACE(found->second);
            EXPECT_LE(reply.size(), yelto::kMaxWholeReplyBytes + kFrameBytes);
            if (reply.find(R"("isError":true)") != std::string::npos) {
                EXPECT_EQ(reply.find(echoed), std::string::npos) << "an error quotes the whole argument";
            }
            inFlight.erase(found);
        }
    };
    for (const JSONValue& tool : *tools->arrayValue()) {
        const std::string name = *tool.get("name")->stringValue();
        const JSONValue* schema = tool.get("inputSchema");
        const JSONValue* properties = schema ? schema->get("properties") : nullptr;
        if (!properties || !properties->objectValue()) continue;
        JSONValue::Object base;
        if (const JSONValue* required = schema->get("required"); required && required->arrayValue())
            for (const JSONValue& key : *required->arrayValue())
                if (const JSONValue* property = properties->get(*key.stringValue()))
                    base[*key.stringValue()] = stand(*property);
        // The first required free-text argument, else the first free-text one: where a tool reads
        // first and echoes most. (The server's own bound covers every argument alike.)
        std::vector<std::string> keys;
        for (const auto& [key, value] : base)
            if (value.isString() && !properties->get(key)->get("enum")) keys.push_back(key);
        for (const auto& [key, property] : *properties->objectValue()) {
            const JSONValue* type = property.get("type");
            if (type && type->stringValue() && *type->stringValue() == "string" && !property.get("enum") &&
                !base.contains(key))
                keys.push_back(key);
        }
        if (keys.size() > 1) keys.resize(1);
        for (const std::string& key : keys) {
            JSONValue::Object arguments = base;
            arguments[key] = std::string(kSlot.substr(1, kSlot.size() - 2));
            const int id = nextID++;
            std::string line = *yelto::writeJSON(JSONValue::object(
                {{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "tools/call"},
                 {"params", JSONValue::object({{"name", name}, {"arguments", JSONValue(std::move(arguments))}})}}));
            line.replace(line.find(kSlot), kSlot.size(), huge);
            server.mcp.write(line + "\n");
            inFlight.emplace(id, name + "." + key);
            collect(3);
        }
    }
    collect(0);
}

TEST(MCPReplyBound, AModelAnswerOf7MBGivesRepliesWithinTheBound) {
    StandInModelServer model;
    model.reply("generate", StandInReply::texts({repeated("긴 답 ", std::size_t{7} << 20)}));
    Server server(model);
    for (const auto& [tool, arguments] : std::vector<std::pair<std::string, JSONValue>>{
             {"best_of_n", JSONValue::object({{"prompt", "x"}, {"n", 2}})},
             {"best_of_n", JSONValue::object({{"prompt", "x"}, {"n", 2}, {"format", "json"}})},
             {"long_digest", JSONValue::object({{"text", repeated("문서 한 줄\n", 64 << 10)}})},
             {"long_digest", JSONValue::object({{"text", repeated("문서 한 줄\n", 64 << 10)}, {"format", "json"}})},
         }) {
        const std::string reply = server.call(tool, arguments);
        SCOPED_TRACE(tool);
        ASSERT_FALSE(reply.empty());
        EXPECT_LE(reply.size(), yelto::kMaxWholeReplyBytes + kFrameBytes);
        const std::optional<JSONValue> parsed = yelto::parseJSON(reply);
        ASSERT_TRUE(parsed && parsed->get("result")) << reply.substr(0, 400);
        // The answer's start is kept, not only the lines before it.
        EXPECT_NE(reply.find(repeated("긴 답 ", 4096)), std::string::npos) << reply.substr(0, 400);
    }
}
