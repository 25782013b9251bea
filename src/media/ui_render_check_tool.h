#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/tool.h"
#include "readers/ui_render_check.h"

namespace yelto {

// ui_render_check: one web page drawn under four conditions by child processes of this program
// (`render-html`), so the browser never runs inside the tool server; the measured issues and
// the pictures go to the render review.
class UIRenderCheckTool final : public MCPTool {
public:
    struct Condition {
        std::string_view name;
        std::int64_t width;
        std::int64_t height;
        bool dark;
        bool longText;
    };
    static constexpr std::array<Condition, 4> conditions{{
        {"base", 1280, 900, false, false},
        {"narrow", 375, 667, false, false},
        {"dark", 1280, 900, true, false},
        {"long-text", 768, 900, false, true},
    }};
    // One child's longest run; past it the child's group is killed and the render failed.
    static constexpr std::chrono::seconds kRenderDeadline{90};

    // binary: the path of this program's own executable; empty when it could not be found.
    UIRenderCheckTool(std::shared_ptr<const GPUBackend> backend, std::string binary);

    const MCPToolDefinition& definition() const override { return definition_; }
    MCPToolResult call(const JSONValue::Object& arguments) const override;

    // Writes page.html into the folder (made with its parents) and renders it once per
    // condition, in order, each by `binary render-html …`. Throws YeltoError::failed
    // "화면을 그리지 못했습니다(<condition>)." for a child that fails, overruns or prints anything
    // but one render result; the conditions after it are not rendered.
    static std::vector<UIRenderCheck::Render> renders(std::string_view html, const std::string& binary,
                                                      const std::filesystem::path& directory);

private:
    MCPToolDefinition definition_;
    std::shared_ptr<const GPUBackend> backend_;
    std::string binary_;
};

}  // namespace yelto
