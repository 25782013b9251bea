#include "vision/mocap_bvh_tool.h"

#include <cmath>
#include <filesystem>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/korean_particle.h"
#include "core/output.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "vision/given_file.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

std::vector<MocapFrame> readFrameFile(const std::string& given) {
    const std::string bytes = readGivenFile(given);
    const auto value = parseJSON(bytes);
    if (!value) throw YeltoError::usage("frames 형식이 올바르지 않습니다: " + Particle::attach(given, "은 JSON이 아닙니다."));
    return MotionCapture::decodeFrames(*value);
}

// The time or coordinate of the largest magnitude.
double largestValue(const std::vector<MocapFrame>& frames) {
    double largest = 0;
    const auto consider = [&](double v) {
        if (std::fabs(v) > std::fabs(largest)) largest = v;
    };
    for (const MocapFrame& frame : frames) {
        consider(frame.time);
        for (const auto& joint : frame.joints) {
            consider(joint.second.x);
            consider(joint.second.y);
            consider(joint.second.z);
        }
    }
    return largest;
}

// Whether every number of the report is finite. The BVH text prints a non-finite number as
// "nan", "inf" or "-inf", words its keywords and joint names never hold.
bool finiteReport(const MocapReport& report) {
    return std::isfinite(report.fps) && std::isfinite(report.jitterBefore) && std::isfinite(report.jitterAfter) &&
           report.bvh.find("inf") == std::string::npos && report.bvh.find("nan") == std::string::npos;
}

}  // namespace

MocapBVHTool::MocapBVHTool() : definition_(ToolManifest::definition("mocap_bvh")) {}

double MocapBVHTool::minCutoff(std::optional<double> smoothing) {
    if (!smoothing) return MocapOptions{}.minCutoff;
    if (*smoothing >= 1) return 0.20000000000000018;
    return 3 - 2.8 * std::max(*smoothing, 0.0);
}

MCPToolResult MocapBVHTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::vector<MocapFrame> frames;
    std::optional<std::string> file;
    if (const auto inline_ = arguments.find("frames"); inline_ != arguments.end()) {
        frames = MotionCapture::decodeFrames(inline_->second);
    } else {
        file = args.path("file");
        if (!file) throw YeltoError::usage("frames 또는 file이 필요합니다.");
        frames = readFrameFile(*file);
    }
    // Inline frames name no folder: a relative output goes to the data directory's mocap folder.
    std::optional<OutputFile> output;
    if (const auto given = args.path("output")) {
        OutputRequest place;
        place.given = given;
        if (file) place.inputs = {fs::path(expandTilde(*file))};
        place.base = file ? besideInput(*file) : outputFolder("mocap");
        place.format = "BVH";
        place.extensions = {".bvh"};
        place.overwrite = overwriteAllowed(args, ToolDefaults::mocapBvh::kOverwrite);
        output = OutputFile::place(place);
    }
    MocapOptions options;
    options.minCutoff = minCutoff(args.number("smoothing"));
    options.beta = 0.3;
    options.scale = 100;
    // Values near ±1e308 overflow the scaled offsets and the jitter: refused rather than an
    // animation of "inf" or an answer that cannot be written.
    const double largest = largestValue(frames);
    const MocapReport report = MotionCapture::process(std::move(frames), options);
    if (!finiteReport(report))
        throw YeltoError::usage("frames의 값이 너무 커서 계산할 수 없습니다: " +
                                Output::decimal(largest, Output::Notation::ExponentOutside));
    return result(report, output, args.wantsJSON());
}

MCPToolResult MocapBVHTool::result(const MocapReport& report, const std::optional<OutputFile>& output, bool json) {
    std::optional<std::string> written;
    if (output) {
        output->write(report.bvh);
        written = output->string();
    }
    JSONValue object = report.toJSON();
    JSONValue::Object& fields = *object.objectValue();
    if (written) {
        fields["output"] = *written;
        fields["bvh"] = nullptr;
    } else {
        fields["output"] = nullptr;
    }

    std::string text;
    if (json) {
        text = Output::json(object);
    } else {
        const double reduction =
            report.jitterBefore > 0 ? (1 - report.jitterAfter / report.jitterBefore) * 100 : 0.0;
        text = "프레임 " + std::to_string(report.frames) + "개(" + Output::fixed(report.fps, 1) + " fps), 관절 " +
               std::to_string(report.joints.size()) + "개, 채운 빈칸 " + std::to_string(report.filledGaps) +
               ", 떨림 " + Output::fixed(reduction, 0) + "% 감소";
        if (written) {
            text += "\n저장: " + *written;
        } else {
            text += "\n";
            std::size_t lines = 0, start = 0;
            const std::string& bvh = report.bvh;
            while (lines < 12 && start < bvh.size()) {
                std::size_t end = bvh.find('\n', start);
                if (end == std::string::npos) end = bvh.size();
                if (end > start) {
                    text += "\n" + bvh.substr(start, end - start);
                    ++lines;
                }
                start = end + 1;
            }
            text += "\n…";
        }
    }
    return MCPToolResult::json(std::move(text), std::move(object));
}

}  // namespace yelto
