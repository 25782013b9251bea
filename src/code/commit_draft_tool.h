#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "code/commit_writer.h"
#include "core/tool.h"
#include "model/on_device_model.h"

namespace yelto {

// Rewrites a drafted commit subject from the draft's facts. May fail; callers keep the draft.
class TextPolisher {
public:
    virtual ~TextPolisher() = default;
    virtual std::string subject(const std::vector<std::string>& facts, std::string_view draft,
                                std::string_view language) const = 0;
};

// The subject from the on-device model: one response to fixed instructions, its first
// non-empty line trimmed of blanks. Passes every failure of the model on.
class LocalPolisher final : public TextPolisher {
public:
    explicit LocalPolisher(std::shared_ptr<const OnDeviceModel> model) : model_(std::move(model)) {}

    std::string subject(const std::vector<std::string>& facts, std::string_view draft,
                        std::string_view language) const override;

    static const std::string& instructions();
    static std::string prompt(const std::vector<std::string>& facts, std::string_view draft, std::string_view language);

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

// commit_draft: a commit message and pull-request body drafted locally from a diff or a
// repository, with a warning for secrets on added lines.
class CommitDraftTool final : public MCPTool {
public:
    // Replies of the polisher up to this many characters replace the drafted subject.
    static constexpr std::size_t kMaxPolishedCharacters = 90;

    explicit CommitDraftTool(std::shared_ptr<const TextPolisher> polisher = nullptr);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The draft as compact JSON: keys in declaration order, camel case, "/" written "\/",
    // absent optionals left out.
    static std::string json(const CommitDraft& draft);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const TextPolisher> polisher_;
};

}  // namespace yelto
