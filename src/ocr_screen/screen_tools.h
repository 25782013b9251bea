#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/tool.h"
#include "screen/device_types.h"
#include "screen/screen_types.h"

namespace yelto {

// screen_state: one window's controls and texts from its accessibility tree, OCR when the
// tree says too little; password values are never read.
class ScreenStateTool final : public MCPTool {
public:
    using Reader = std::function<ScreenStateResult(const WindowQuery&, std::optional<bool> ocr,
                                                   std::int64_t maxElements, ComputeChoice device)>;

    // Reads with ScreenState::read.
    ScreenStateTool();
    explicit ScreenStateTool(Reader read);
    const MCPToolDefinition& definition() const override { return definition_; }
    // A whole-number window is its id.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    Reader read_;
};

// list_windows: the visible windows, front to back.
class ListWindowsTool final : public MCPTool {
public:
    using Lister = std::function<std::vector<WindowInfo>()>;

    // Lists with ScreenCapture::windows.
    ListWindowsTool();
    explicit ListWindowsTool(Lister list);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    Lister list_;
};

namespace ScreenCommands {

// `yelto windows`: the window table, or with json the JSON array of the windows.
std::string windows(bool json);

// `yelto displays`: the display table, or with json the JSON array of the displays.
std::string displays(bool json);

// `yelto screen-state`: the reading of the window (at most 250 elements) as text, or as JSON.
std::string screenState(const ScreenStateCommand& command);

}  // namespace ScreenCommands

}  // namespace yelto
