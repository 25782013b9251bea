#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool.h"
#include "productivity/mail_triage.h"

namespace yelto {

// A better reply than the rule-based draft, supplied by a caller; may fail with any exception.
class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;
    virtual std::string reply(const InboxMessage& message, const TriageResult& triage,
                              const std::optional<std::string>& intent, std::string_view tone,
                              std::string_view draft) const = 0;
};

namespace MailTriage {

// Triage of every message, drafts when wanted, then a stable sort by priority, highest first.
std::vector<TriageResult> run(const std::vector<InboxMessage>& messages, const std::vector<std::string>& me,
                              const std::vector<std::string>& vip, ISOTime::Instant now, bool draft,
                              const std::optional<std::string>& intent, std::string_view tone,
                              const ReplyWriter* writer);
// The Korean digest of the results.
std::string render(const std::vector<TriageResult>& results);

}  // namespace MailTriage

// inbox_triage: rule-based sorting of mail, mbox and chat messages with reply drafts.
class InboxTriageTool final : public MCPTool {
public:
    explicit InboxTriageTool(std::shared_ptr<const ReplyWriter> writer = nullptr);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Every argument is read in the tool's own order and words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const ReplyWriter> writer_;
};

}  // namespace yelto
