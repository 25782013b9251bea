#include "media/ui_render_check_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "core/output.h"
#include "core/output_file.h"
#include "core/process.h"
#include "core/random.h"
#include "core/utf8.h"
#include "manifest/tool_defaults.h"
#include "manifest/tool_manifest.h"
#include "media/html_renderer.h"

namespace yelto {

namespace fs = std::filesystem;

namespace {

// Hard cap on a page read from `path`, the same as the other text readers.
constexpr std::size_t kMaxPageBytes = std::size_t{256} << 20;

void writeStandardError(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string readPage(const std::string& given) {
    std::string bytes;
    try {
        bytes = readFileSafely(expandTilde(given), kMaxPageBytes);
    } catch (const FileReadError& error) {
        if (error.reason() == FileReadError::Reason::TooLarge)
            throw YeltoError::failed("파일이 너무 큽니다 (256MiB 초과): " + given);
        throw YeltoError::notFound("파일이 없습니다: " + given);
    }
    if (!utf8::isValid(bytes)) throw YeltoError::failed("HTML 파일이 UTF-8 글이 아닙니다: " + given);
    return bytes;
}

// "yelto-ui-" and six upper-case hexadecimal digits in the temporary folder, made 0700.
fs::path newRenderFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string id = Random::hexWord("임시 폴더를 만들 수 없습니다.").substr(0, 6);
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const fs::path folder = base / ("yelto-ui-" + id);
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) break;
    }
    throw YeltoError::failed("임시 폴더를 만들 수 없습니다: " + (base / "yelto-ui-").string());
}

// Copies each render to its checked place; when one fails, the pictures already copied and a
// folder made for them are removed again.
void keep(const std::vector<UIRenderCheck::Render>& made, const std::vector<OutputFile>& places,
          const fs::path& folder) {
    std::error_code error;
    const bool folderExisted = fs::exists(folder, error);
    std::vector<fs::path> written;
    try {
        for (std::size_t i = 0; i < made.size() && i < places.size(); ++i) {
            places[i].writeVia([&](const fs::path& fresh) {
                fs::copy_file(made[i].image, fresh, fs::copy_options::overwrite_existing);
            });
            written.push_back(places[i].path());
        }
    } catch (...) {
        for (const fs::path& file : written) fs::remove(file, error);
        if (!folderExisted) fs::remove(folder, error);  // only when left empty
        throw;
    }
}

}  // namespace

UIRenderCheckTool::UIRenderCheckTool(std::shared_ptr<const GPUBackend> backend, std::string binary)
    : definition_(ToolManifest::definition("ui_render_check")), backend_(std::move(backend)), binary_(std::move(binary)) {}

std::vector<UIRenderCheck::Render> UIRenderCheckTool::renders(std::string_view html, const std::string& binary,
                                                              const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw YeltoError::failed("폴더를 만들 수 없습니다: " + directory.string() + " (" + error.message() + ")");
    const fs::path page = directory / "page.html";
    AtomicWriteOptions options;
    options.userMode = true;
    writeFileAtomically(page, html, options);

    std::vector<UIRenderCheck::Render> out;
    for (const Condition& condition : conditions) {
        const fs::path image = directory / (std::string(condition.name) + ".png");
        std::vector<std::string> argv = {binary,      "render-html", page.string(), "--width",
                                         std::to_string(condition.width), "--height",
                                         std::to_string(condition.height), "--out", image.string()};
        if (condition.dark) argv.push_back("--dark");
        if (condition.longText) argv.push_back("--long-text");
        // The folder's renders are this tool's own: a second check replaces them.
        argv.push_back("--overwrite");
        ProcessOptions options;
        options.timeout = kRenderDeadline;
        // The child's scratch (the browser's profile) lives inside the folder: a child killed by a
        // cancel or a stop cannot leave it behind.
        options.environment = {{"TMPDIR", directory.string()}};
        options.outputCap = 4u << 20;
        const ProcessResult run = Process::run(argv, options);
        // The child's own error line belongs on the shared standard error.
        writeStandardError(run.err);
        const std::optional<HTMLRenderer::Output> result =
            run.succeeded() ? HTMLRenderer::Output::decode(run.out) : std::nullopt;
        if (!result)
            throw YeltoError::failed("화면을 그리지 못했습니다(" + std::string(condition.name) + ").");
        out.push_back({.condition = std::string(condition.name),
                       .width = condition.width,
                       .image = result->image,
                       .domIssues = result->issues});
    }
    return out;
}

MCPToolResult UIRenderCheckTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    std::string html;
    if (auto given = args.string("html")) {
        html = std::move(*given);
    } else if (auto path = args.path("path")) {
        html = readPage(*path);
    } else {
        throw YeltoError::usage("path 또는 html이 필요합니다.");
    }
    if (binary_.empty()) throw YeltoError::failed("실행 파일의 경로를 알 수 없습니다.");
    const auto outputDir = args.path("output_dir");
    // Pictures asked to be kept go through the output rules, checked before any work: a
    // relative folder is taken from the page's folder (the data folder's for an inline page)
    // and may not climb out of it, a taken name is refused unless overwrite says otherwise.
    fs::path folder;
    std::vector<OutputFile> kept;
    if (outputDir) {
        const auto page = args.path("path");
        const fs::path base = page && !args.string("html") ? besideInput(*page) : outputFolder("ui-renders");
        folder = outputDirectory(outputDir, base, base);
        const bool overwrite = overwriteAllowed(args, ToolDefaults::uiRenderCheck::kOverwrite);
        for (const Condition& condition : conditions) {
            OutputRequest request;
            request.given = (folder / (std::string(condition.name) + ".png")).string();
            request.base = folder;
            if (page) request.inputs = {fs::path(*page)};
            request.overwrite = overwrite;
            request.createFolders = true;
            kept.push_back(OutputFile::place(request));
        }
    }
    // Every render, and the browser's own scratch inside it, is made in the call's folder, which
    // goes with the call however it ends.
    const ScratchDir scratch(newRenderFolder());
    const std::vector<UIRenderCheck::Render> made = renders(html, binary_, scratch.path());
    const UIRenderCheck::Report report = UIRenderCheck::review(made, *backend_);
    if (outputDir) keep(made, kept, folder);
    JSONValue structured = report.json();
    std::string text;
    if (args.wantsJSON()) {
        text = Output::json(structured);
    } else if (report.ok) {
        text = "깨진 곳을 찾지 못했습니다(" + std::to_string(report.renders) + "개 조건).";
    } else {
        for (const UIRenderCheck::Finding& finding : report.findings)
            text += "- [" + finding.condition + "] " + finding.kind + ": " + finding.detail + "\n";
        // Only a kept folder is worth naming.
        if (outputDir) text += "그림: " + folder.string();
        else text.pop_back();
    }
    return MCPToolResult::json(std::move(text), std::move(structured));
}

}  // namespace yelto
