#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/tool.h"

namespace yelto {

// receipt_scan: receipt photos (files, or the image files of folders) recognised one by one,
// laid out as text rows (ReadingOrder::rows) and handed to the receipt ledger, whose answer is
// the tool's answer.
class ReceiptScanTool final : public MCPTool {
public:
    // The ledger that takes the rewritten arguments; the laid-out text of one image file.
    using Ledger = std::function<MCPToolResult(const JSONValue::Object&)>;
    using Reader = std::function<std::string(const std::string& path)>;

    // Over ReceiptLedgerTool and read.
    ReceiptScanTool();
    ReceiptScanTool(Ledger ledger, Reader reader);

    const MCPToolDefinition& definition() const override { return definition_; }
    // Paths may be one string; rules errors come in the ledger's words.
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // Lower-case extensions a folder entry needs to be taken.
    static bool isImageName(std::string_view name);
    // The image files of the paths in order ("~" expanded): a file as it is, whatever its name; a
    // folder's immediate entries (hidden ones too) with an image extension, by code points after
    // NFC. Throws YeltoError::notFound "파일이 없습니다: PATH" (PATH as given) for a path where
    // nothing is, YeltoError::failed with the system's words for a folder that cannot be listed.
    static std::vector<std::string> images(const std::vector<std::string>& paths);
    // The laid-out text of an image file as it is stored; a PDF is its first page rendered.
    static std::string read(const std::string& path);

private:
    MCPToolDefinition definition_;
    Ledger ledger_;
    Reader reader_;
};

}  // namespace yelto
