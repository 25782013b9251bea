#include "media/receipt_scan_tool.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "core/args.h"
#include "core/error.h"
#include "core/files.h"
#include "ledger/receipt_ledger_tool.h"
#include "manifest/tool_manifest.h"
#include "media/media_pages.h"
#include "ocr/reading_order.h"
#include "platform/image_source.h"
#include "platform/ocr_engine.h"
#include "text/unicode.h"

namespace yelto {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 8> kImageExtensions = {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "pdf"};
// Receipts' small print reads well at this resolution.
constexpr double kPDFDPI = 200;

std::string lowerExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string out(name.substr(dot + 1));
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string recognisedRows(const Picture& picture, const std::string& source) {
    // Korean and English, accurate, no line dropped.
    return ReadingOrder::rows(OCREngine::recognize(picture, source, OCROptions{}).lines);
}

}  // namespace

ReceiptScanTool::ReceiptScanTool()
    : ReceiptScanTool(
          [ledger = std::make_shared<ReceiptLedgerTool>()](const JSONValue::Object& arguments) {
              return ledger->call(arguments);
          },
          &ReceiptScanTool::read) {}

ReceiptScanTool::ReceiptScanTool(Ledger ledger, Reader reader)
    : definition_(ToolManifest::definition("receipt_scan")), ledger_(std::move(ledger)), reader_(std::move(reader)) {}

bool ReceiptScanTool::isImageName(std::string_view name) {
    const std::string extension = lowerExtension(name);
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

std::vector<std::string> ReceiptScanTool::images(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& given : paths) {
        const std::string expanded = expandTilde(given);
        std::error_code error;
        const fs::file_status status = fs::status(expanded, error);
        if (!fs::exists(status)) throw YeltoError::notFound("파일이 없습니다: " + given);
        if (!fs::is_directory(status)) {
            out.push_back(expanded);
            continue;
        }
        std::vector<std::pair<std::string, std::string>> names;  // NFC key, name
        fs::directory_iterator it(expanded, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            std::string name = it->path().filename().string();
            if (isImageName(name)) names.emplace_back(Unicode::nfc(name), std::move(name));
        }
        if (error) throw YeltoError::failed(expanded + ": " + error.message());
        // UTF-8 byte order is code point order.
        std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::string folder = expanded.size() > 1 && expanded.back() == '/' ? expanded.substr(0, expanded.size() - 1)
                                                                                  : expanded;
        for (const auto& entry : names) out.push_back(folder + "/" + entry.second);
    }
    return out;
}

std::string ReceiptScanTool::read(const std::string& path) {
    if (lowerExtension(fs::path(path).filename().string()) != "pdf") return recognisedRows(ImageSource::load(path), path);
    const std::vector<DocExtract::Page> pages = Media::pages({path}, 1, kPDFDPI);
    if (pages.empty() || !pages.front().imagePath) return {};
    const std::string render = *pages.front().imagePath;
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } cleanup{fs::path(render).parent_path()};
    return recognisedRows(ImageSource::load(render), path);
}

MCPToolResult ReceiptScanTool::call(const JSONValue::Object& arguments) const {
    const Args args(arguments);
    const std::vector<std::string> files = images(args.paths("paths").value_or(std::vector<std::string>{}));
    if (files.empty()) throw YeltoError::usage("영수증 사진이 없습니다.");
    JSONValue receipts = JSONValue::array();
    for (const std::string& file : files) {
        JSONValue receipt = JSONValue::object();
        receipt["file"] = file;
        receipt["text"] = reader_(file);
        receipts.push(std::move(receipt));
    }
    JSONValue::Object forwarded = arguments;
    forwarded.erase("paths");
    forwarded["receipts"] = std::move(receipts);
    return ledger_(forwarded);
}

}  // namespace yelto
