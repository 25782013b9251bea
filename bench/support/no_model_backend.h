#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace yelto::bench {

// The model is off: every call fails, so the tools take their rule-based paths.
class NoModelBackend final : public GPUBackend {
public:
    std::vector<std::string> generate(const std::vector<ChatMessage>&, const GenerateOptions&) const override {
        throw YeltoError::failed("off");
    }
    std::string see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const override {
        throw YeltoError::failed("off");
    }
    std::vector<std::vector<float>> embed(const std::vector<std::string>&) const override {
        throw YeltoError::failed("off");
    }
    std::vector<double> rerank(std::string_view, const std::vector<std::string>&) const override {
        throw YeltoError::failed("off");
    }
};

}  // namespace yelto::bench
