#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/engines.h"
#include "core/model.h"
#include "core/tool.h"
#include "readers/export_check.h"

namespace yelto {

// Restore maps of export checks: one file "x-<8 hex digits>.json" a check, 0600 in a 0700
// folder, created exclusively and never replaced.
namespace ExportSessions {
inline constexpr std::string_view kNotFound = "검문 번호(session)를 찾을 수 없습니다.";
// Writes the map under a new session number and returns it; a number already taken is drawn
// again. Throws YeltoError::failed.
std::string save(const std::filesystem::path& directory, const ExportCheck::RestoreMap& map);
// The same with the numbers drawn by draw ("x-" and 8 hex digits).
std::string save(const std::filesystem::path& directory, const ExportCheck::RestoreMap& map,
                 const std::function<std::string()>& draw);
// The map of a session; every failure (a name other than letters, numbers and "-", no file,
// an unreadable one, not an object of strings) is YeltoError::notFound with kNotFound.
ExportCheck::RestoreMap load(const std::filesystem::path& directory, std::string_view session);
}  // namespace ExportSessions

// export_check: check mode hides values and stores the restore map; restore mode puts them back.
class ExportCheckTool final : public MCPTool {
public:
    ExportCheckTool(std::shared_ptr<const GPUBackend> backend, std::shared_ptr<const NameDetector> names,
                    const std::filesystem::path& dataDirectory);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::shared_ptr<const NameDetector> names_;
    std::filesystem::path directory_;
};

}  // namespace yelto
