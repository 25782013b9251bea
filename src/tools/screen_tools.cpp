#include "tools/screen_tools.h"

#include <utility>

#include "core/args.h"
#include "core/output.h"
#include "platform/screen_state.h"
#include "platform/x11_capture.h"
#include "screen/accessibility_walk.h"
#include "screen/device_types.h"
#include "tools/ocr_tools.h"

namespace yelto {

ScreenStateTool::ScreenStateTool() : ScreenStateTool(ScreenState::read) {}

ScreenStateTool::ScreenStateTool(Reader read)
    : definition_{"screen_state",
                  "창 하나의 구조(앱, 제목, 버튼·글·입력칸과 위치, 비활성·포커스)를 접근성 트리(AT-SPI)와 "
                  "OCR로 "
                  "읽는다. 스크린샷 대신 쓴다. 암호 칸의 값은 읽지 않는다.",
                  schema({
                      {"window",
                       prop("string", "창: 앱 이름·창 제목 일부, list_windows의 id, 또는 front(기본)")},
                      {"ocr", prop("boolean",
                                   "true면 OCR도 항상 함께, false면 안 함. 없으면 트리 글자가 적을 때만")},
                      {"max_elements", prop("integer", "요소 최대 개수 (기본 250)")},
                      {"format", formatProp()},
                  })},
      read_(std::move(read)) {}

MCPToolResult ScreenStateTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const WindowQuery query = parseWindow(windowArgument(args).value_or("front"));
    const std::optional<bool> ocr = args.boolean("ocr");
    const std::int64_t maxElements = args.integer("max_elements").value_or(ScreenState::kDefaultMaxElements);
    const ScreenStateResult result = read_(query, ocr, maxElements, ComputeChoice::ane);
    if (!args.wantsJSON()) return MCPToolResult(result.text(), false);
    JSONValue value = result.toJSON();
    std::string text = Output::json(value);
    return MCPToolResult(std::move(text), std::move(value), false);
}

ListWindowsTool::ListWindowsTool() : ListWindowsTool([] { return ScreenCapture::windows(); }) {}

ListWindowsTool::ListWindowsTool(Lister list)
    : definition_{"list_windows", "화면에 보이는 창 목록 (앞에서 뒤 순서, id·앱·제목·크기).",
                  schema({{"format", formatProp()}})},
      list_(std::move(list)) {}

MCPToolResult ListWindowsTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<WindowInfo> windows = list_();
    if (!args.wantsJSON()) return MCPToolResult(Output::windowsTable(windows), false);
    JSONValue list = toJSON(windows);
    std::string text = Output::json(list);
    return MCPToolResult(std::move(text), JSONValue::object({{"windows", std::move(list)}}), false);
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

std::string screenState(const Command::ScreenState& command) {
    const ScreenStateResult result =
        ScreenState::read(command.window, command.ocr, ScreenState::kDefaultMaxElements, ComputeChoice::ane);
    return command.json ? Output::json(result.toJSON()) : result.text();
}

}  // namespace ScreenCommands

}  // namespace yelto
