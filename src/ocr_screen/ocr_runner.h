#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_result.h"
#include "ocr/picture.h"
#include "screen/device_types.h"

namespace yelto {

namespace Yelto {

// Captures the screen target; the capture engine plugs in here.
using ScreenCapturer = std::function<CapturedImage(const CaptureTarget&)>;

// The X11 capture engine (ScreenCapture::capture).
CapturedImage captureScreen(const CaptureTarget& target);

// The `ocr` command's work and the OCR tools': one result per image path (recognizeBatch),
// exactly one for the screen (captured once with capture, captureScreen when none is given,
// the capture's label as source) and
// for the clipboard (source "clipboard"). With a save path the screen or clipboard picture is
// also written as PNG before anything is recognised. Throws the engines' YeltoErrors.
std::vector<OCRResult> runOCR(const OCRCommand& command, const ScreenCapturer& capture = {});

// One result per path, in path order, each with the path as given as its source. Every file is
// checked first (it opens and its header decodes), so a missing or unreadable file fails the
// call before any recognition; the images are then decoded and recognised on a pool of about
// one worker per core. With the device `all` and at least two paths each image gets the unit
// i mod the units of ComputeDevices::forOCR that are ane or gpu (auto when there are none);
// otherwise the options are used unchanged. The first failing path (in path order) fails the
// whole call; no partial results.
std::vector<OCRResult> recognizeBatch(const std::vector<std::string>& paths, const OCROptions& options);

// Writes the picture as PNG ("~" expanded). Throws YeltoError::failed
// "저장할 수 없는 경로입니다: PATH" or "PNG 저장 실패: PATH".
void savePNG(const Picture& picture, std::string_view path);

}  // namespace Yelto

// What a command prints: its result for standard output (none: nothing) and its remarks for
// standard error, each to be printed after "yelto: ".
struct CommandOutput {
    std::optional<std::string> out;
    std::vector<std::string> remarks;

    friend bool operator==(const CommandOutput&, const CommandOutput&) = default;
};

namespace OCRCommands {

// `yelto ocr`: the texts of the results joined with an empty line, or with json the JSON of
// the one result (an object) or of the list (an array); the text is copied to the clipboard
// with copy; "cli.ocr.empty" is remarked when no result has a line.
CommandOutput run(const OCRCommand& command, const Yelto::ScreenCapturer& capture = {});

// `yelto languages`: the recognition languages, one per line.
std::string languages();

// `yelto devices`: the compute-device report.
std::string devices();

}  // namespace OCRCommands

// Starts one recognition engine for the default languages by reading a small blank picture,
// so the first real request does not pay for it. Never fails.
void warmUpOCR();

}  // namespace yelto
