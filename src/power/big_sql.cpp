#include "power/big_data.h"

#include "core/error.h"

namespace yelto::BigData {

MCPToolResult sql(const Args&, const std::filesystem::path&) { throw YeltoError::usage("duckdb 설치 필요"); }

}  // namespace yelto::BigData
