#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/environment.h"

// GPU ON mode and the choice of the model the local model server runs. Both live in
// settings.json of the data directory and can be forced from the environment. Nothing is kept in
// memory: every question re-reads the file and the environment.
namespace yelto::GPUMode {

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// One model choice of the local model server.
struct Preset {
    std::string name;           // what is saved, looked up and given to the server
    std::string modelID;        // organisation/name
    std::int64_t memoryGB;      // memory the model takes, shown to the user
    std::string vision;         // the server alias that reads images
    std::string description;    // one Korean line
    std::int64_t minimumMacGB;  // least physical memory on which it may be chosen

    static const Preset& gemma();
    static const Preset& zuvazi();
    // gemma, then zuvazi.
    static std::span<const Preset> all();
    // The preset whose name equals the argument lower-cased; none otherwise.
    static std::optional<Preset> named(std::string_view name);

    bool fits(std::uint64_t physicalMemory) const;

    friend bool operator==(const Preset&, const Preset&) = default;
};

// settings.json inside the data directory.
std::filesystem::path settingsURL(const std::filesystem::path& dataDirectory);

// Whether GPU ON mode is on. YELTO_GPU decides first: lower-cased, "1", "on", "true" and "yes"
// mean on, "0", "off", "false" and "no" mean off, anything else is passed over. Otherwise the
// Boolean under "gpu" in settings.json; a missing or unreadable file, a missing key or another
// kind of value (a number too) means off. Never fails.
bool isOn(const std::filesystem::path& dataDirectory, const Environment& environment);

// The same with this process's environment.
bool isOn(const std::filesystem::path& dataDirectory);

// Stores the mode under "gpu", keeping every other key. Throws YeltoError::failed when the
// folder or the file cannot be written; the old file stays whole then.
void set(bool on, const std::filesystem::path& dataDirectory);

// zuvazi below 32 GiB, gemma from 32 GiB up.
const Preset& recommendedModel(std::uint64_t physicalMemory);

// The preset in force: the one YELTO_GPU_MODEL names (whether it fits or not); else the saved
// "gpu_model" when it names one, replaced by zuvazi when it does not fit; else the
// recommendation. Never fails.
Preset selectedModel(const std::filesystem::path& dataDirectory, const Environment& environment,
                     std::uint64_t physicalMemory);

// Saves the preset's name under "gpu_model". A preset that does not fit fails with
// YeltoError::failed and nothing is written.
void setModel(const Preset& preset, const std::filesystem::path& dataDirectory, std::uint64_t physicalMemory);

// This machine's physical memory in bytes (0 when the system does not tell).
std::uint64_t physicalMemory();

}  // namespace yelto::GPUMode
