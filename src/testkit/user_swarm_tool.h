#pragma once

#include <filesystem>
#include <memory>

#include "core/tool.h"
#include "gpu/http_exchange.h"
#include "testkit/user_swarm.h"

namespace yelto {

// user_swarm: simulated users send real requests to a test API and the run's report comes back.
// Requests that may change data (any method but GET, HEAD and OPTIONS) go only to loopback, to a
// host listed in DATA/swarm/allow.json, or with "confirm_live": true; users × iterations is capped.
class UserSwarmTool final : public MCPTool {
public:
    // The most requests' worth of flow runs one call may ask for.
    static constexpr double kMaxRuns = 100'000;

    // An empty dataDirectory allows loopback hosts only.
    explicit UserSwarmTool(std::shared_ptr<const SwarmTransport> transport, std::filesystem::path dataDirectory = {});

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;
    // Every argument: the call's own texts for wrong kinds, fractions and ranges come first.

private:
    void requireMutationTarget(const HTTPExchange::ParsedURL& base, bool confirmed) const;

    std::shared_ptr<const SwarmTransport> transport_;
    std::filesystem::path dataDirectory_;
    MCPToolDefinition definition_;
};

}  // namespace yelto
