#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/tool.h"
#include "testkit/mock_http_server.h"

namespace yelto {

// The running mock servers of this process, by id. Ids are never reused.
class MockRegistry {
public:
    static const std::shared_ptr<MockRegistry>& shared();

    std::string add(std::shared_ptr<MockHTTPServer> server);
    std::shared_ptr<MockHTTPServer> get(const std::string& id) const;
    std::shared_ptr<MockHTTPServer> remove(const std::string& id);
    // In plain code-point order of the ids (mock10 before mock2).
    std::vector<std::pair<std::string, std::shared_ptr<MockHTTPServer>>> all() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<MockHTTPServer>> servers_;
    std::uint64_t next_ = 1;
};

// mock_api: starts, lists, logs and stops mock HTTP APIs on 127.0.0.1.
class MockAPITool final : public MCPTool {
public:
    explicit MockAPITool(std::shared_ptr<MockRegistry> registry);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolResult start(const JSONValue::Object& arguments) const;
    MCPToolDefinition definition_;
    std::shared_ptr<MockRegistry> registry_;
};

}  // namespace yelto
