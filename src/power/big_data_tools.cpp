#include "power/big_data.h"

#include "power/power_support.h"

namespace yelto {

ToolList BigData::tools(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory) {
    return {
        std::make_shared<PowerTool>("bigdata_profile",
                                    [dataDirectory](const Args& args) { return profile(args, dataDirectory); }),
        std::make_shared<PowerTool>("bigdata_sql",
                                    [dataDirectory](const Args& args) { return sql(args, dataDirectory); }),
        std::make_shared<PowerTool>("biglog_events", [backend](const Args& args) { return logs(args, *backend); }),
    };
}

}  // namespace yelto
