#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/tool.h"

namespace yelto {

// page_read: one allow-listed page (fetched with a single GET, or HTML the client passes) reduced
// to lines and table rows, cleared of lines that instruct an AI, masked, and excerpted by the model.
namespace PageReader {

// The longest page body accepted.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} << 20;

std::shared_ptr<const MCPTool> tool(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory);

// http or https, no user information, and a host that is loopback, ends in ".local" or is allowed
// by DATA/page/allow.json.
bool permitted(std::string_view url, const std::filesystem::path& dataDirectory);

// The body of one GET (no redirects, 20 s idle, 30 s in all, at most 16 MiB), as UTF-8.
// "쿠키 형식 오류" for a cookie with a line break or NUL; "페이지 GET 실패" for any other failure.
std::string fetch(std::string_view url, std::string_view cookieHeader);

struct Paragraphs {
    std::vector<std::string> paragraphs;
    std::int64_t removed = 0;
};
Paragraphs paragraphs(std::string_view html, std::string_view cookieHeader);

// Comments and script and style blocks removed, in one linear pass.
std::string withoutScripts(std::string_view html);

}  // namespace PageReader

}  // namespace yelto
