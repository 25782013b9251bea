#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "core/tool.h"
#include "server/line_reader.h"

namespace yelto {

// Serves a tool list over the Model Context Protocol: JSON-RPC 2.0, one message per line.
// Answers initialize, ping, tools/list and tools/call; keeps no state between requests.
class MCPServer {
public:
    using EnabledCheck = std::function<bool()>;

    // isEnabled is asked anew for every tools/list and tools/call; empty means always on.
    MCPServer(std::string name, std::string version, std::optional<std::string> instructions, ToolList tools,
              EnabledCheck isEnabled = {});

    // Serves the input until it ends or fails, writing one line per reply to the output. The
    // reading thread answers everything but tools/call itself; each tool call runs on a worker
    // and is answered when it finishes. Returns once every started call has been answered.
    void run(int inputFd, int outputFd, std::size_t maxLineBytes = LineReader::kDefaultMaxLineBytes) const;

    // The reply to one line without its line end, or nothing for a notification or a client's
    // reply. A tool call runs on the calling thread.
    std::optional<std::string> handle(std::string_view line) const;

private:
    struct Call {
        const MCPTool* tool = nullptr;
        JSONValue::Object arguments;
        std::string id;  // JSON text of the request id
    };
    struct Step {
        std::optional<std::string> reply;
        std::optional<Call> call;
    };

    Step dispatch(std::string_view line) const;
    Step dispatchMethod(const std::string& method, const std::string& id, JSONValue* params) const;
    std::string initializeResult(const JSONValue* params) const;
    bool enabled() const;
    static std::string callTool(const Call& call);

    std::string name_;
    std::string version_;
    std::optional<std::string> instructions_;
    ToolList tools_;
    EnabledCheck isEnabled_;
    std::unordered_map<std::string, const MCPTool*> byName_;  // first tool of each name
    std::optional<std::string> listResult_;                   // nothing when a definition cannot be written
};

}  // namespace yelto
