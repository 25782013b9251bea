#pragma once

// MCPServer: serves a tool list over the Model Context Protocol on standard input and output.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/json.h"
#include "core/tool.h"
#include "server/line_reader.h"

namespace yelto {

struct MCPRunOptions {
    std::size_t maxLineBytes = LineReader::kDefaultMaxLineBytes;
    // Readable: stop (the client's SIGTERM). -1: only the end of the input ends a run.
    int stopFd = -1;
    // Called once on a stop, after every call in flight has been cancelled: ends what they
    // started that a cancellation cannot reach, such as child processes.
    std::function<void()> onStop;
    // How long a stop waits for the cancelled calls to finish and be answered.
    std::chrono::milliseconds stopGrace{1000};
};

// Serves a tool list over the Model Context Protocol: JSON-RPC 2.0, one message per line.
// Answers initialize, ping, tools/list and tools/call; keeps no state between requests beyond
// the calls in flight, which notifications/cancelled can stop.
class MCPServer {
public:
    using EnabledCheck = std::function<bool()>;

    enum class RunEnd { InputEnded, Stopped };

    // isEnabled is asked anew for every tools/list and tools/call; empty means always on.
    MCPServer(std::string name, std::string version, std::optional<std::string> instructions, ToolList tools,
              EnabledCheck isEnabled = {});

    // Serves the input until it ends or fails, writing one line per reply to the output. The
    // reading thread answers everything but tools/call itself; each tool call runs on a worker
    // with a cancellation token of its own made current, and is answered when it finishes. A
    // call that the client cancels gets no reply. When the input ends nothing more is read and
    // run returns once every started call has been answered. When the stop descriptor becomes
    // readable, every call in flight is cancelled and run returns once they have been answered
    // or after the stop grace, whichever is first. Nothing is written after it returns.
    RunEnd run(int inputFd, int outputFd, const MCPRunOptions& options = {}) const;

    // The reply to one line without its line end, or nothing for a notification or a client's
    // reply. A tool call runs on the calling thread; a cancellation has nothing to stop here.
    std::optional<std::string> handle(std::string_view line) const;

private:
    struct Call {
        std::shared_ptr<const MCPTool> tool;
        JSONValue::Object arguments;
        std::string id;  // JSON text of the request id
    };
    struct Step {
        std::optional<std::string> reply;
        std::optional<Call> call;
        std::optional<std::string> cancelID;  // JSON text of the id a client's cancellation names

        static Step answer(std::string reply) {
            Step step;
            step.reply = std::move(reply);
            return step;
        }
        static Step start(Call call) {
            Step step;
            step.call = std::move(call);
            return step;
        }
    };

    Step dispatch(std::string_view line) const;
    Step dispatchMethod(const std::string& method, const std::string& id, JSONValue* params) const;
    static Step notification(std::string_view text, const JSONValue& message, const std::string& method);
    std::string initializeResult(const JSONValue* params) const;
    bool enabled() const;
    static std::string callTool(const Call& call);

    std::string name_;
    std::string version_;
    std::optional<std::string> instructions_;
    ToolList tools_;
    EnabledCheck isEnabled_;
    std::unordered_map<std::string, std::shared_ptr<const MCPTool>> byName_;  // first tool of each name
    std::optional<std::string> listResult_;                   // nothing when a definition cannot be written
};

}  // namespace yelto
