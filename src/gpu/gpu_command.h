#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/environment.h"
#include "gpu/gpu_mode.h"

// `yelto gpu on|off|status|start|model [PRESET]`: GPU ON mode, the model preset and the local
// model server from the terminal.
namespace yelto::GPUCommand {

// Writes one line of standard output (the text without its line feed).
using Output = std::function<void(std::string_view)>;

// What the command reads of the machine; current() gives the real one.
struct Context {
    std::filesystem::path dataDirectory;
    Environment environment;
    std::uint64_t physicalMemory = 0;
    Output out;

    // The default data directory, this process's environment and physical memory.
    static Context current(Output out);
};

// Carries out one action and returns the exit status: 0, or for "start" the server's own
// status (128 + signal when a signal ended it). The action is compared exactly with "on",
// "off", "model" and "status"; anything else starts the server on the port, with "--preload"
// only when the preload text is not empty. model is the preset named after "model", if any.
// Throws YeltoError: notFound when the server is not installed, failed when the settings cannot
// be written, a preset does not fit or the server cannot be launched.
int run(std::string_view action, std::int64_t port, std::string_view preload,
        const std::optional<GPUMode::Preset>& model, const Context& context);

// The same on this machine.
int run(std::string_view action, std::int64_t port, std::string_view preload,
        const std::optional<GPUMode::Preset>& model, Output out);

}  // namespace yelto::GPUCommand
