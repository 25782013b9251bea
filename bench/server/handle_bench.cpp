// In-process cost of one request line, without pipes: parse, dispatch, reply text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_tools.h"
#include "server/mcp_server.h"

namespace {

using namespace yelto;

// A list about as long as the product's, with schemas of a realistic size.
class SchemaTool final : public MCPTool {
public:
    explicit SchemaTool(int i)
        : definition_{
              "tool_" + std::to_string(i), "도구 설명 문장입니다. 이 도구는 텍스트를 받아 결과를 돌려줍니다.",
              JSONValue::object(
                  {{"type", "object"},
                   {"properties", JSONValue::object({{"text", JSONValue::object({{"type", "string"}})},
                                                     {"limit", JSONValue::object({{"type", "integer"}})},
                                                     {"mode", JSONValue::object({{"type", "string"}})}})},
                   {"required", JSONValue::array({"text"})}})} {}
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object&) const override { return MCPToolResult::text("ok"); }

private:
    MCPToolDefinition definition_;
};

const MCPServer& server() {
    static const MCPServer s = [] {
        ToolList tools = {std::make_shared<bench::EchoTool>()};
        for (int i = 0; i < 170; ++i) tools.push_back(std::make_shared<SchemaTool>(i));
        return MCPServer("yelto-bench", "0.1.0", std::nullopt, std::move(tools), [] { return true; });
    }();
    return s;
}

void run(benchmark::State& state, const std::string& line) {
    const MCPServer& s = server();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto reply = s.handle(line);
        bytes += reply ? reply->size() : 0;
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_Ping(benchmark::State& state) {
    run(state, R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"})");
}
void BM_EchoCall(benchmark::State& state) {
    run(state,
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{"message":"hello"}}})");
}
void BM_ToolsList170(benchmark::State& state) {
    run(state, R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})");
}
void BM_Notification(benchmark::State& state) {
    run(state, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

BENCHMARK(BM_Ping);
BENCHMARK(BM_EchoCall);
BENCHMARK(BM_ToolsList170);
BENCHMARK(BM_Notification);

}  // namespace

BENCHMARK_MAIN();
