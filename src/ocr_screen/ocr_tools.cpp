#include "ocr_screen/ocr_tools.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/engines.h"
#include "core/error.h"
#include "core/output.h"
#include "core/version.h"
#include "gpu/gpu_mode.h"
#include "manifest/tool_manifest.h"
#include "platform/compute_devices.h"
#include "platform/platform_access.h"

namespace yelto {

OCROptions ocrOptions(const Args& args) {
    OCROptions options;
    if (const auto device = args.string("device")) {
        const auto choice = computeChoiceFromRawValue(*device);
        if (!choice) throw YeltoError::usage("device는 ane, gpu, cpu, auto, all 중 하나입니다.");
        options.device = *choice;
    }
    if (auto languages = args.strings("languages"); languages && !languages->empty())
        options.languages = std::move(*languages);
    if (const auto fast = args.boolean("fast")) options.fast = *fast;
    if (const auto minimum = args.number("min_confidence")) options.minConfidence = *minimum;
    options.languageCorrection = true;
    return options;
}

MCPToolResult ocrResult(const std::vector<OCRResult>& results, bool json) {
    if (json) {
        if (results.size() == 1) {
            JSONValue value = results.front().toJSON();
            std::string text = Output::json(value);
            return MCPToolResult::json(std::move(text), std::move(value));
        }
        JSONValue list = toJSON(results);
        std::string text = Output::json(list);
        return MCPToolResult::json(std::move(text), JSONValue::object({{"results", std::move(list)}}));
    }
    std::string text;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) text += "\n\n";
        if (results.size() > 1) text += "## " + results[i].source + "\n";
        text += results[i].lines.empty() ? "(글자 없음)" : results[i].text();
    }
    return MCPToolResult::text(std::move(text));
}

std::optional<std::string> windowArgument(const Args& args) {
    const auto found = args.raw().find("window");
    if (found != args.raw().end()) {
        if (const double* number = found->second.numberValue()) {
            // Whole numbers within the exact range of a double; others fail as not a string.
            if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) <= 9007199254740992.0)
                return std::to_string(static_cast<std::int64_t>(*number));
        }
    }
    return args.string("window");
}

namespace {

// x, y, width and height as finite numbers, width and height above 0.
std::optional<Rect> regionArgument(const JSONValue::Object& arguments) {
    const auto found = arguments.find("region");
    if (found == arguments.end() || !found->second.isObject()) return std::nullopt;
    const JSONValue& region = found->second;
    double values[4];
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const JSONValue* member = region.get(names[i]);
        const double* number = member ? member->numberValue() : nullptr;
        if (!number || !std::isfinite(*number)) return std::nullopt;
        values[i] = *number;
    }
    if (!(values[2] > 0) || !(values[3] > 0)) return std::nullopt;
    return Rect{values[0], values[1], values[2], values[3]};
}

}  // namespace

OCRScreenTool::OCRScreenTool() : OCRScreenTool(Yelto::captureScreen) {}

OCRScreenTool::OCRScreenTool(Yelto::ScreenCapturer capture)
    : definition_(ToolManifest::definition("ocr_screen")),
      capture_(std::move(capture)) {}

MCPToolResult OCRScreenTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::optional<std::int64_t> display = args.integer("display");
    const std::optional<std::string> window = windowArgument(args);
    std::string target;
    if (const auto given = args.string("target"))
        target = *given;
    else
        target = window ? "window" : arguments.count("region") ? "region" : "display";

    CaptureTarget capture;
    if (target == "display") {
        capture = CaptureTarget::display(display);
    } else if (target == "front") {
        capture = CaptureTarget::window(WindowQuery::front());
    } else if (target == "window") {
        if (!window) throw YeltoError::usage("target이 window면 window가 필요합니다.");
        capture = CaptureTarget::window(parseWindow(*window));
    } else if (target == "region") {
        const auto rect = regionArgument(arguments);
        if (!rect) throw YeltoError::usage("region은 {x, y, width, height} (양수)입니다.");
        capture = CaptureTarget::region(*rect, display);
    } else {
        throw YeltoError::usage("모르는 target입니다: " + target);
    }

    OCRCommand command;
    command.input = OCRInput::screen(std::move(capture));
    command.options = ocrOptions(args);
    return ocrResult(Yelto::runOCR(command, capture_), args.wantsJSON());
}

OCRImageTool::OCRImageTool()
    : definition_(ToolManifest::definition("ocr_image")) {}

MCPToolResult OCRImageTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    auto paths = args.paths("paths");
    if (!paths || paths->empty()) throw YeltoError::usage("paths가 필요합니다.");
    OCRCommand command;
    command.input = OCRInput::images(std::move(*paths));
    command.options = ocrOptions(args);
    return ocrResult(Yelto::runOCR(command), args.wantsJSON());
}

OCRClipboardTool::OCRClipboardTool()
    : definition_(ToolManifest::definition("ocr_clipboard")) {}

MCPToolResult OCRClipboardTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    OCRCommand command;
    command.input = OCRInput::clipboard();
    command.options = ocrOptions(args);
    return ocrResult(Yelto::runOCR(command), args.wantsJSON());
}

DeviceInfoTool::DeviceInfoTool()
    : DeviceInfoTool([]() -> std::optional<std::string> {
          if (GPUMode::isOn(DediZivaroz::defaultDataDirectory())) return std::nullopt;
          return "GPU ON 모드가 꺼져 있습니다. yelto gpu on으로 켜세요";
      }) {}

DeviceInfoTool::DeviceInfoTool(ModelCheck modelCheck)
    : definition_(ToolManifest::definition("device_info")),
      modelCheck_(std::move(modelCheck)) {}

MCPToolResult DeviceInfoTool::call(const JSONValue::Object&) const {
    std::string text = "yelto " + std::string(Yelto::version) + "\n" + ComputeDevices::describe() + "\n";
    const auto screen = PlatformAccess::screen();
    text += screen.server.empty() ? std::string("화면 접근: 없음 (디스플레이 없음)")
                                  : "화면 접근 (" + screen.server + "): " + (screen.available ? "있음" : "없음");
    text += "\n접근성 버스 (AT-SPI): ";
    text += PlatformAccess::accessibilityBus() ? "있음" : "없음";
    text += "\n로컬 모델 요약 (GPU ON 모드): ";
    const auto unavailable = modelCheck_ ? modelCheck_() : std::optional<std::string>("확인할 수 없습니다");
    text += unavailable ? "불가 (" + *unavailable + ")" : "사용 가능";
    return MCPToolResult::text(std::move(text));
}

}  // namespace yelto
