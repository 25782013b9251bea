#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "eval/judge.h"
#include "eval/prompt_evolver.h"
#include "model/on_device_model.h"

namespace yelto {

// The judge over the on-device model; a failed model call is answered as KeywordJudge answers.
class LocalModelJudge final : public JudgeModel {
public:
    explicit LocalModelJudge(std::shared_ptr<const OnDeviceModel> model);

    // The model judge when the model is available now, else a KeywordJudge.
    static std::shared_ptr<const JudgeModel> preferred(std::shared_ptr<const OnDeviceModel> model);

    // "local-on-device".
    std::string id() const override;
    JudgeVerdict judge(std::string_view prompt, std::string_view output,
                       std::string_view criterion) const override;

    // The model's two-line reply as a verdict. Never fails.
    static JudgeVerdict parse(std::string_view reply);
    // The request text for one judgement.
    static std::string request(std::string_view prompt, std::string_view output, std::string_view criterion);
    static const std::string& instructions();

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

// Runs prompts on the on-device model and asks it for shorter rewrites.
class LocalModelRunner final : public PromptRunner, public PromptRewriter {
public:
    explicit LocalModelRunner(std::shared_ptr<const OnDeviceModel> model);

    // "local-on-device".
    std::string id() const override;
    // The reply as it came; a failed call is the call's failure.
    std::string run(std::string_view instructions, std::string_view input) const override;
    // One session for the call's requests, one after another; a failed request or an empty reply
    // adds nothing. Never fails. The failures are not read.
    std::vector<std::string> rewrites(std::string_view prompt, const std::vector<std::string>& failures,
                                      int count) const override;

    static const std::string& rewriteInstructions();

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
