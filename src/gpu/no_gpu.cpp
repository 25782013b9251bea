#include "gpu/no_gpu.h"

#include "core/error.h"

namespace yelto {

namespace {
[[noreturn]] void refuse() { throw YeltoError::failed(std::string(NoGPU::kMessage)); }
}  // namespace

std::vector<std::string> NoGPU::generate(const std::vector<ChatMessage>&, const GenerateOptions&) const {
    refuse();
}

std::string NoGPU::see(const std::vector<std::filesystem::path>&, std::string_view, std::int64_t) const {
    refuse();
}

std::vector<std::vector<float>> NoGPU::embed(const std::vector<std::string>&) const { refuse(); }

std::vector<double> NoGPU::rerank(std::string_view, const std::vector<std::string>&) const { refuse(); }

}  // namespace yelto
