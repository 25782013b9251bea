#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yelto {

// Which large model the setup of GPU ON mode downloads, and how many bytes that is.
struct ModelPlan {
    std::string name;        // a preset name, or the first word of a manifest line
    std::int64_t bytes = 0;  // download size

    // "Google Gemma 4 26B" for exactly "gemma", "Zuvazi 2.5 27B" for exactly "zuvazi", else name.
    std::string displayName() const;
    // memoryGB of the preset of that name (letter case ignored); 12 when none has it.
    std::int64_t capGB() const;

    // From a manifest: either two lines, a preset's model identifier and a size of at least 1;
    // or table lines "NAME ANY SIZE MEMORY_GB" (size at least 1, memory at least 0, other lines
    // ignored), of which the one named gpuModel wins, else the first that fits memoryGB, else
    // the last. Without a usable line: ("zuvazi", 8881434097). Never fails.
    static ModelPlan select(const std::optional<std::string>& models,
                            const std::optional<std::string>& gpuModel, std::int64_t memoryGB);

    friend bool operator==(const ModelPlan&, const ModelPlan&) = default;
};

}  // namespace yelto
