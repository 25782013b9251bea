#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/model.h"
#include "model/on_device_model.h"

namespace yelto {

// Asks the large model whether an answer cached for a stored question may serve a new one.
class GPUCacheVerifier final : public CacheVerifier {
public:
    explicit GPUCacheVerifier(std::shared_ptr<const GPUBackend> backend);

    // The judge's instructions: four lines, no final line feed.
    static const std::string& system();
    // "저장된 질문: <stored>\n새 질문: <new>".
    static std::string question(std::string_view stored, std::string_view newQuestion);
    // Whether a reply means "같음": trimmed, it begins with "같".
    static bool saysSame(std::string_view reply);

    // "gpu-judge".
    std::string id() const override;
    // Backend failures pass through unchanged; no reply counts as different.
    bool same(std::string_view stored, std::string_view newQuestion) const override;

private:
    std::shared_ptr<const GPUBackend> backend_;
};

// The same judgement on the on-device model, with the same instructions and question.
class OnDeviceCacheVerifier final : public CacheVerifier {
public:
    explicit OnDeviceCacheVerifier(std::shared_ptr<const OnDeviceModel> model);

    // "local-judge".
    std::string id() const override;
    bool same(std::string_view stored, std::string_view newQuestion) const override;

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
