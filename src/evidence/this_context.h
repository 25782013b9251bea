#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// What a pointing word ("이거", "this error") in a request refers to, among the bounded pieces
// of what the client sees; nothing of a private app is used.
namespace ThisContext {

struct Input {
    std::string request;
    std::optional<std::string> screenshot;
    std::optional<std::string> windowTitle;
    std::optional<std::string> app;
    std::optional<std::string> selection;
    std::optional<std::string> clipboard;
    std::optional<std::string> terminal;
    std::vector<std::string> files;
};

struct Chip {
    std::string kind;
    std::int64_t chars = 0;
    std::string preview;
    bool used = false;

    JSONValue json() const;
    friend bool operator==(const Chip&, const Chip&) = default;
};

struct Result {
    std::string target;
    std::optional<std::string> quote;
    std::vector<Chip> chips;
    std::string bundle;
    std::int64_t masked = 0;
    bool blockedApp = false;
    bool modelUsed = false;

    JSONValue json() const;
};

// Password managers, messengers, wallets and banking apps, matched by containment.
const std::vector<std::string>& privateApps();
bool isPrivate(const std::optional<std::string>& app);

// The folder relative screenshot paths resolve against; "~" is expanded first.
std::filesystem::path resolvedImage(std::string_view path);

Result run(const Input& input, const GPUBackend& backend);

}  // namespace ThisContext

class ThisContextTool final : public MCPTool {
public:
    explicit ThisContextTool(std::shared_ptr<const GPUBackend> backend);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
};

}  // namespace yelto
