#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace yelto {

// The backend of stores that must work without the model server (the screen history's
// recorder): every request fails at once with YeltoError::failed "GPU 없음" and does nothing
// else. Holds no state; any thread may use it.
class NoGPU final : public GPUBackend {
public:
    static constexpr std::string_view kMessage = "GPU 없음";

    std::vector<std::string> generate(const std::vector<ChatMessage>& messages,
                                      const GenerateOptions& options) const override;
    std::string see(const std::vector<std::filesystem::path>& images, std::string_view prompt,
                    std::int64_t maxTokens) const override;
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const override;
    std::vector<double> rerank(std::string_view query, const std::vector<std::string>& documents) const override;
};

}  // namespace yelto
