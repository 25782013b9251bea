#pragma once

// Subtitle translation on this machine's local model: the numbered lines go to OnDeviceModel
// under fixed instructions and the numbered reply is read back.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/on_device_model.h"
#include "speech/subtitle_kit.h"

namespace yelto {

class LocalSubtitleTranslator final : public SubtitleTranslator {
public:
    // What a caller that checks the model's availability first answers while it is unavailable.
    static constexpr std::string_view kUnavailable =
        "번역에 쓸 로컬 모델을 쓸 수 없습니다. `yelto gpu on`으로 GPU ON 모드를 켜고 `yelto gpu start`로 로컬 "
        "모델 서버를 띄우세요.";

    explicit LocalSubtitleTranslator(std::shared_ptr<const OnDeviceModel> model) : model_(std::move(model)) {}

    // The translations the reply holds, in input order, at most one per line (fewer when the
    // reply leaves lines out). The model's errors pass through unchanged; no retry.
    std::vector<std::string> translate(const std::vector<std::string>& texts,
                                       std::string_view language) const override;

    // The instructions for a target language, inserted exactly as given.
    static std::string instructions(std::string_view language);
    // "1. first\n2. second": the lines numbered from 1, no final line feed.
    static std::string prompt(const std::vector<std::string>& texts);
    // Reads "N. text" or "N) text" lines (spaces and tabs trimmed around both parts; N a signed
    // 64-bit decimal); unreadable lines are skipped and a later N replaces an earlier one.
    static std::map<std::int64_t, std::string> readReply(std::string_view reply);
    // The recorded translations of lines 1 to count, in order, missing ones left out.
    static std::vector<std::string> assemble(const std::map<std::int64_t, std::string>& numbered,
                                             std::size_t count);

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
