#pragma once

// The OCR tools (screen, image, clipboard), the device report tool and what they share.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/tool.h"
#include "ocr/ocr_result.h"
#include "screen/device_types.h"
#include "ocr_screen/ocr_runner.h"

namespace yelto {

// The OCR options of a tool call: device (default ane; another word is the usage error
// "device는 ane, gpu, cpu, auto, all 중 하나입니다."), languages (absent or empty: ko-KR, en-US),
// fast, min_confidence; language correction always on.
OCROptions ocrOptions(const Args& args);

// The answer of an OCR tool: the texts ("(글자 없음)" for a result without lines, "## SOURCE"
// headings when there are several results, blocks separated by an empty line), or JSON of the
// one result or of the list (structured content {"results": …}).
MCPToolResult ocrResult(const std::vector<OCRResult>& results, bool json);

// The text of a "window" argument: a string, or a whole number taken as its decimal text;
// none when absent. Another kind is the usage error of Args::string.
std::optional<std::string> windowArgument(const Args& args);

// ocr_screen: the text of a display, a window or a region of the screen.
class OCRScreenTool final : public MCPTool {
public:
    // Captures with the X11 engine.
    OCRScreenTool();
    explicit OCRScreenTool(Yelto::ScreenCapturer capture);
    const MCPToolDefinition& definition() const override { return definition_; }
    // A whole-number window is its id; target, region and device have their own words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    Yelto::ScreenCapturer capture_;
};

// ocr_image: the text of image files.
class OCRImageTool final : public MCPTool {
public:
    OCRImageTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    // An unknown device has its own words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

// ocr_clipboard: the text of the clipboard image.
class OCRClipboardTool final : public MCPTool {
public:
    OCRClipboardTool();
    const MCPToolDefinition& definition() const override { return definition_; }
    // An unknown device has its own words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
};

// device_info: the compute units, screen access, the accessibility bus and whether the local
// model can summarise.
class DeviceInfoTool final : public MCPTool {
public:
    // Whether the local model can summarise; none when it can, else the reason it cannot.
    using ModelCheck = std::function<std::optional<std::string>()>;

    // The default check: the local model answers exactly when GPU ON mode is on.
    DeviceInfoTool();
    explicit DeviceInfoTool(ModelCheck modelCheck);
    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    ModelCheck modelCheck_;
};

}  // namespace yelto
