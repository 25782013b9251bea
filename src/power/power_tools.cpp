#include "power/power_tools.h"

#include "power/big_data.h"
#include "power/black_box.h"
#include "power/my_data.h"
#include "power/page_reader.h"
#include "power/power_support.h"
#include "power/watchman.h"

namespace yelto {

ToolList BigData::tools(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory) {
    return {
        std::make_shared<PowerTool>("bigdata_profile", "큰 CSV·TSV·JSONL의 열 통계를 로컬에서 계산한다.",
                                    std::vector<std::string>{"path"}, std::vector<std::string>{"path"},
                                    [dataDirectory](const Args& args) { return profile(args, dataDirectory); }),
        std::make_shared<PowerTool>(
            "bigdata_sql",
            "클라우드 AI가 data, data2 등 테이블에 읽기 SQL을 작성하면 원본은 이 컴퓨터에 두고 결과만 받는다.",
            std::vector<std::string>{"path", "paths", "sql", "maxRows"}, std::vector<std::string>{"sql"},
            [dataDirectory](const Args& args) { return sql(args, dataDirectory); }),
        std::make_shared<PowerTool>("biglog_events", "큰 로그에서 질문 관련 오류 유형과 발생 횟수를 찾는다.",
                                    std::vector<std::string>{"path", "question", "maxLines"},
                                    std::vector<std::string>{"path", "question"},
                                    [backend](const Args& args) { return logs(args, *backend); }),
    };
}

ToolList PowerTools::all(std::shared_ptr<const GPUBackend> backend, const std::filesystem::path& dataDirectory) {
    ToolList out = Watchman::tools(backend, dataDirectory);
    for (auto& tool : BigData::tools(backend, dataDirectory)) out.push_back(std::move(tool));
    out.push_back(BlackBox::tool(backend));
    out.push_back(PageReader::tool(backend, dataDirectory));
    out.push_back(MyData::tool(backend));
    return out;
}

}  // namespace yelto
