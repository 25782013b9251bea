#pragma once

#include <filesystem>
#include <memory>

#include "core/model.h"
#include "core/tool.h"

namespace yelto::PowerTools {

// The power tools built so far, in their registry order: the three big-data tools, then page_read.
ToolList all(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory);

}  // namespace yelto::PowerTools
