#include "gpu/gpu_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/engines.h"
#include "core/error.h"
#include "core/process.h"
#include "gpu/http_gpu_backend.h"
#include "l10n/l10n.h"

namespace yelto::GPUCommand {

namespace fs = std::filesystem;

namespace {

std::string text(std::string_view key) {
    return L10n::format(key, std::span<const FormatArgument>{}, L10n::current());
}

std::string onOff(bool on) { return text(on ? "cli.on" : "cli.off"); }

std::string wholeGiB(std::uint64_t bytes) { return std::to_string(bytes / GPUMode::kGiB); }

void listModels(const Context& context) {
    const GPUMode::Preset selected =
        GPUMode::selectedModel(context.dataDirectory, context.environment, context.physicalMemory);
    const GPUMode::Preset& recommended = GPUMode::recommendedModel(context.physicalMemory);
    context.out("선택: " + selected.name + " · 추천: " + recommended.name +
                " · 컴퓨터 메모리: " + wholeGiB(context.physicalMemory) + "GB");
    for (const GPUMode::Preset& preset : GPUMode::Preset::all()) {
        std::string line = preset.name + " (GPU 메모리 최대 " + std::to_string(preset.memoryGB) +
                           "GB, 컴퓨터 " + std::to_string(preset.minimumMacGB) + "GB 이상";
        if (!preset.fits(context.physicalMemory)) line += " · 이 컴퓨터에서 못 씀";
        line += ") — " + preset.description;
        context.out(line);
    }
}

void saveModel(const GPUMode::Preset& preset, const Context& context) {
    GPUMode::setModel(preset, context.dataDirectory, context.physicalMemory);
    context.out("저장한 모델: " + preset.name + ". GPU 서버가 켜져 있으면 다시 시작해야 적용됩니다.");
    const GPUMode::Preset selected =
        GPUMode::selectedModel(context.dataDirectory, context.environment, context.physicalMemory);
    if (selected != preset) context.out("YELTO_GPU_MODEL 환경 변수가 저장한 모델보다 우선합니다.");
}

void status(const Context& context) {
    const GPUMode::Preset selected =
        GPUMode::selectedModel(context.dataDirectory, context.environment, context.physicalMemory);
    context.out("GPU model: " + selected.name + " (max " + std::to_string(selected.memoryGB) + "GB)");
    context.out(
        L10n::t("cli.gpu.status", {onOff(GPUMode::isOn(context.dataDirectory, context.environment))}));
    const HTTPGPUBackend backend(HTTPGPUBackend::defaultURL(context.environment), 900);
    try {
        context.out(L10n::t("cli.gpu.server", {backend.health()}));
    } catch (const std::exception&) {
        // A server that does not answer is what this line reports, not an error.
        context.out(text("cli.gpu.serverOff"));
    }
}

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isRegularFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs the program in the foreground with the terminal's standard streams and waits for it.
int runForeground(const fs::path& program, const std::vector<std::string>& arguments,
                  const Environment& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    try {
        return Process::runForeground(program, arguments, entries);
    } catch (const ProcessStartError& error) {
        throw YeltoError::failed("GPU 서버를 시작할 수 없습니다(" + program.string() +
                                 "): " + std::strerror(error.errorNumber()));
    }
}

int start(std::int64_t port, std::string_view preload, const Context& context) {
    const fs::path gpuDirectory = context.dataDirectory / "gpu";
    const fs::path python = gpuDirectory / "venv" / "bin" / "python";
    const fs::path script = gpuDirectory / "yelto_gpu_server.py";
    if (!isExecutableFile(python) || !isRegularFile(script))
        throw YeltoError::notFound(text("cli.gpu.notInstalled"));

    const GPUMode::Preset selected =
        GPUMode::selectedModel(context.dataDirectory, context.environment, context.physicalMemory);
    std::vector<std::string> arguments = {script.string(), "--port", std::to_string(port)};
    if (!preload.empty()) {
        arguments.emplace_back("--preload");
        arguments.emplace_back(preload);
    }
    Environment environment = context.environment;
    environment["YELTO_GPU_MODEL"] = selected.name;
    return runForeground(python, arguments, environment);
}

}  // namespace

Context Context::current(Output out) {
    return Context{DediZivaroz::defaultDataDirectory(), processEnvironment(), GPUMode::physicalMemory(),
                   std::move(out)};
}

int run(std::string_view action, std::int64_t port, std::string_view preload,
        const std::optional<GPUMode::Preset>& model, const Context& context) {
    if (action == "on" || action == "off") {
        const bool on = action == "on";
        GPUMode::set(on, context.dataDirectory);
        context.out(L10n::t("cli.gpu.changed", {onOff(on)}));
        return 0;
    }
    if (action == "model") {
        if (model)
            saveModel(*model, context);
        else
            listModels(context);
        return 0;
    }
    if (action == "status") {
        status(context);
        return 0;
    }
    return start(port, preload, context);
}

int run(std::string_view action, std::int64_t port, std::string_view preload,
        const std::optional<GPUMode::Preset>& model, Output out) {
    return run(action, port, preload, model, Context::current(std::move(out)));
}

}  // namespace yelto::GPUCommand
