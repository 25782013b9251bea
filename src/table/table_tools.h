#pragma once

#include "core/tool.h"
#include "table/table_clean.h"

namespace yelto {

// table_profile (profile true) and table_convert (profile false): read a table from text or a
// file; profile it, or clean, transform and write it in another format.
class TableTool final : public MCPTool {
public:
    explicit TableTool(bool profile);

    const MCPToolDefinition& definition() const override { return definition_; }
    // to, ops and clean_options keep their own messages, and to is looked at only after the
    // table was read, cleaned and transformed.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // The defaults of a call that asks to clean, before its options are read.
    static CleanOptions defaultCleanOptions();
    // The defaults changed by an options object's switches (snake case first, then camel case).
    static CleanOptions cleanOptions(const JSONValue::Object& options);

private:
    bool profile_;
    MCPToolDefinition definition_;
};

namespace TableKit {

// table_convert, then table_profile.
ToolList tools();

}  // namespace TableKit

}  // namespace yelto
