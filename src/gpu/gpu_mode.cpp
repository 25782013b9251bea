#include "gpu/gpu_mode.h"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/korean_particle.h"
#include "core/settings.h"

namespace yelto::GPUMode {

namespace {

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const std::array<Preset, 2>& presets() {
    static const std::array<Preset, 2> table = {
        Preset{"gemma", "mlx-community/gemma-4-26b-a4b-it-4bit", 20, "big",
               "품질과 속도 우선, 글과 그림을 한 모델로 처리", 32},
        Preset{"zuvazi", "prism-ml/Ternary-Zuvazi-2.5-27B-mlx-2bit", 12, "big",
               "메모리 여유가 적은 컴퓨터용, 글과 그림을 한 모델로 처리", 16},
    };
    return table;
}

std::uint64_t minimumBytes(const Preset& preset) {
    return preset.minimumMacGB <= 0 ? 0 : static_cast<std::uint64_t>(preset.minimumMacGB) * kGiB;
}

}  // namespace

const Preset& Preset::gemma() { return presets()[0]; }
const Preset& Preset::zuvazi() { return presets()[1]; }
std::span<const Preset> Preset::all() { return presets(); }

std::optional<Preset> Preset::named(std::string_view name) {
    // Only ASCII letters occur in the names, so ASCII lower-casing decides as full lower-casing.
    const std::string lowered = lowerASCII(name);
    for (const Preset& preset : presets())
        if (preset.name == lowered) return preset;
    return std::nullopt;
}

bool Preset::fits(std::uint64_t physicalMemory) const { return physicalMemory >= minimumBytes(*this); }

std::filesystem::path settingsURL(const std::filesystem::path& dataDirectory) {
    return dataDirectory / "settings.json";
}

bool isOn(const std::filesystem::path& dataDirectory, const Environment& environment) {
    if (const auto it = environment.find("YELTO_GPU"); it != environment.end()) {
        // No trimming: " yes" is passed over like any other word.
        const std::string value = lowerASCII(it->second);
        if (value == "1" || value == "on" || value == "true" || value == "yes") return true;
        if (value == "0" || value == "off" || value == "false" || value == "no") return false;
    }
    const JSONValue::Object settings = YeltoSettings::read(dataDirectory);
    if (const auto it = settings.find("gpu"); it != settings.end())
        if (const bool* on = it->second.boolValue()) return *on;
    return false;
}

bool isOn(const std::filesystem::path& dataDirectory) { return isOn(dataDirectory, processEnvironment()); }

void set(bool on, const std::filesystem::path& dataDirectory) {
    YeltoSettings::update(dataDirectory, [on](JSONValue::Object& settings) { settings["gpu"] = on; });
}

const Preset& recommendedModel(std::uint64_t physicalMemory) {
    return physicalMemory < 32 * kGiB ? Preset::zuvazi() : Preset::gemma();
}

Preset selectedModel(const std::filesystem::path& dataDirectory, const Environment& environment,
                     std::uint64_t physicalMemory) {
    if (const auto it = environment.find("YELTO_GPU_MODEL"); it != environment.end())
        if (auto preset = Preset::named(it->second)) return *preset;
    const JSONValue::Object settings = YeltoSettings::read(dataDirectory);
    if (const auto it = settings.find("gpu_model"); it != settings.end())
        if (const std::string* name = it->second.stringValue())
            if (auto preset = Preset::named(*name))
                return preset->fits(physicalMemory) ? *preset : Preset::zuvazi();
    return recommendedModel(physicalMemory);
}

void setModel(const Preset& preset, const std::filesystem::path& dataDirectory,
              std::uint64_t physicalMemory) {
    if (!preset.fits(physicalMemory))
        throw YeltoError::failed(Particle::attach(preset.name, "는 컴퓨터 메모리 ") + std::to_string(preset.minimumMacGB) +
                                 "GB 이상이 필요합니다(이 컴퓨터 " + std::to_string(physicalMemory / kGiB) +
                                 "GB).");
    YeltoSettings::update(dataDirectory,
                          [&preset](JSONValue::Object& settings) { settings["gpu_model"] = preset.name; });
}

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace yelto::GPUMode
