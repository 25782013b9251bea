#include "vision/capture_check_tool.h"

#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "manifest/tool_manifest.h"

namespace yelto {

namespace {

constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

}  // namespace

CaptureCheckTool::CaptureCheckTool() : definition_(ToolManifest::definition("capture_check")) {}

MeshSummary CaptureCheckTool::summarizeFile(const std::string& given, std::size_t chunkBytes) {
    const auto refused = [&] { return YeltoError::notFound("파일을 읽을 수 없습니다: " + given); };
    OBJReader::Summarizer summarizer;
    try {
        StreamedFile file(expandTilde(given));
        std::vector<char> buffer(std::max<std::size_t>(chunkBytes, 1));
        while (const std::size_t n = file.read(buffer.data(), buffer.size())) {
            summarizer.feed({buffer.data(), n});
            if (!summarizer.validUTF8()) throw refused();
            // A file without line breaks would otherwise be held whole as one line.
            if (summarizer.pendingLineBytes() > kMaxLineBytes)
                throw YeltoError::usage("OBJ 줄이 너무 깁니다(최대 1MiB): " + given);
        }
    } catch (const FileReadError&) {
        throw refused();
    }
    MeshSummary summary = summarizer.finish();
    if (!summarizer.validUTF8()) throw refused();
    return summary;
}

MCPToolResult CaptureCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    if (const auto obj = args.path("obj")) {
        const MeshSummary m = summarizeFile(*obj);
        JSONValue structured = m.toJSON();
        std::string text =
            args.wantsJSON()
                ? Output::json(structured)
                : "꼭짓점 " + std::to_string(m.vertices) + ", 면 " + std::to_string(m.faces) + "(삼각형 " +
                      std::to_string(m.triangles) + "), 크기 " + Output::fixed(m.sizeX, 3) + "×" +
                      Output::fixed(m.sizeY, 3) + "×" + Output::fixed(m.sizeZ, 3) + ", 겉넓이 " +
                      Output::fixed(m.surfaceArea, 3) + ", UV " + (m.hasUV ? "있음" : "없음");
        return MCPToolResult::json(std::move(text), std::move(structured));
    }
    const auto photos = arguments.find("photos");
    if (photos == arguments.end()) throw YeltoError::usage("photos 또는 obj가 필요합니다.");
    return result(CapturePlanner::check(CapturePlanner::decodePhotos(photos->second)), args.wantsJSON());
}

MCPToolResult CaptureCheckTool::result(const CaptureCheck& check, bool json) {
    JSONValue structured = check.toJSON();
    std::string text;
    if (json) {
        text = Output::json(structured);
    } else {
        text = "촬영 점수 " + std::to_string(check.score) + "/100, 쓸 사진 " + std::to_string(check.usable.size()) +
               "장, " + (check.ready ? "재구성 가능" : "더 찍어야 함") + ", 권장 품질 " + check.suggestedDetail;
        for (const auto& p : check.problems) text += "\n- " + p;
        for (const auto& t : check.tips) text += "\n→ " + t;
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
