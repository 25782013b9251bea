#include "platform/compute_devices.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "text/regex.h"

namespace yelto::ComputeDevices {
namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) break;
            std::string model = line.substr(colon + 1);
            model.erase(0, model.find_first_not_of(" \t"));
            return model;
        }
    }
    return "";
}

std::string vendorName(const std::string& vendorID) {
    if (vendorID == "0x10de") return "NVIDIA";
    if (vendorID == "0x1002") return "AMD";
    if (vendorID == "0x8086") return "Intel";
    if (vendorID == "0x1af4") return "Virtio";
    if (vendorID == "0x15ad") return "VMware";
    if (vendorID == "0x1234") return "QEMU";
    return vendorID.empty() ? "알 수 없는 제조사" : vendorID;
}

// The model name the NVIDIA driver reports for the PCI address, when its driver is loaded.
std::string nvidiaModel(const std::string& pciAddress) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/driver/nvidia/gpus", ec)) {
        if (entry.path().filename().string() != pciAddress) continue;
        std::ifstream in(entry.path() / "information");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Model:", 0) == 0) {
                std::string model = line.substr(6);
                model.erase(0, model.find_first_not_of(" \t"));
                return model;
            }
    }
    return "";
}

// One line per graphics card the kernel's DRM layer lists.
std::vector<std::string> gpuLines() {
    std::vector<std::string> lines;
    std::error_code ec;
    std::vector<std::filesystem::path> cards;
    static const Regex cardName("card[0-9]+");
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec))
        if (cardName.matchesWhole(RegexSubject(entry.path().filename().string())).value_or(false))
            cards.push_back(entry.path());
    std::sort(cards.begin(), cards.end());
    for (const auto& card : cards) {
        const auto device = card / "device";
        if (!std::filesystem::exists(device, ec)) continue;
        const std::string vendor = firstLine(device / "vendor");
        const std::string id = firstLine(device / "device");
        std::string driver;
        if (auto target = std::filesystem::read_symlink(device / "driver", ec); !ec) driver = target.filename().string();
        std::string pciAddress;
        if (auto target = std::filesystem::canonical(device, ec); !ec) pciAddress = target.filename().string();
        std::string name = vendor == "0x10de" ? nvidiaModel(pciAddress) : "";
        if (name.empty()) {
            name = vendorName(vendor) + " GPU";
            if (!id.empty()) name += " " + id;
        }
        if (!driver.empty()) name += " (" + driver + ")";
        lines.push_back("gpu\t" + name);
    }
    return lines;
}

}  // namespace

std::vector<ComputeChoice> forOCR() { return {ComputeChoice::cpu}; }

std::optional<ComputeChoice> device(ComputeChoice choice) {
    for (const ComputeChoice unit : forOCR())
        if (unit == choice) return unit;
    return std::nullopt;
}

std::string describe() {
    std::vector<std::string> lines;
    std::string cpu = "cpu\tCPU";
    const std::string model = cpuModel();
    const unsigned cores = std::thread::hardware_concurrency();
    if (!model.empty() || cores > 0) {
        cpu += " (";
        if (!model.empty()) cpu += model;
        if (cores > 0) cpu += (model.empty() ? "" : ", ") + std::string("코어 ") + std::to_string(cores) + "개";
        cpu += ")";
    }
    lines.push_back(cpu);
    for (auto& line : gpuLines()) lines.push_back(std::move(line));

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += lines[i];
    }
    out += "\nOCR이 받는 칩: ";
    const auto units = forOCR();
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i > 0) out += ", ";
        out += rawValue(units[i]);
    }
    return out;
}

}  // namespace yelto::ComputeDevices
