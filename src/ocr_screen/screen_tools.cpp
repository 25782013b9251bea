#include "ocr_screen/screen_tools.h"

#include <utility>

#include "core/args.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "ocr_screen/ocr_tools.h"
#include "platform/screen_state.h"
#include "platform/x11_capture.h"
#include "screen/accessibility_walk.h"
#include "screen/device_types.h"

namespace yelto {

ScreenStateTool::ScreenStateTool() : ScreenStateTool(ScreenState::read) {}

ScreenStateTool::ScreenStateTool(Reader read)
    : definition_(ToolManifest::definition("screen_state")),
      read_(std::move(read)) {}

MCPToolResult ScreenStateTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const WindowQuery query =
        parseWindow(windowArgument(args).value_or(std::string(ToolDefaults::screenState::kWindow)));
    const std::optional<bool> ocr = args.boolean("ocr");
    const std::int64_t maxElements =
        args.integer("max_elements").value_or(ToolDefaults::screenState::kMaxElements);
    const ScreenStateResult result = read_(query, ocr, maxElements, ComputeChoice::ane);
    if (!args.wantsJSON()) return MCPToolResult::text(result.text());
    JSONValue value = result.toJSON();
    std::string text = Output::json(value);
    return MCPToolResult::json(std::move(text), std::move(value));
}

ListWindowsTool::ListWindowsTool() : ListWindowsTool([] { return ScreenCapture::windows(); }) {}

ListWindowsTool::ListWindowsTool(Lister list)
    : definition_(ToolManifest::definition("list_windows")),
      list_(std::move(list)) {}

MCPToolResult ListWindowsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<WindowInfo> windows = list_();
    if (!args.wantsJSON()) return MCPToolResult::text(Output::windowsTable(windows));
    JSONValue list = toJSON(windows);
    std::string text = Output::json(list);
    return MCPToolResult::json(std::move(text), JSONValue::object({{"windows", std::move(list)}}));
}

namespace ScreenCommands {

std::string windows(bool json) {
    const auto list = ScreenCapture::windows();
    return json ? Output::json(toJSON(list)) : Output::windowsTable(list);
}

std::string displays(bool json) {
    const auto list = ScreenCapture::displays();
    return json ? Output::json(toJSON(list)) : Output::displaysTable(list);
}

std::string screenState(const ScreenStateCommand& command) {
    const ScreenStateResult result = ScreenState::read(
        command.window, command.ocr, ToolDefaults::screenState::kMaxElements, ComputeChoice::ane);
    return command.json ? Output::json(result.toJSON()) : result.text();
}

}  // namespace ScreenCommands

}  // namespace yelto
