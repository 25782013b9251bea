#include "table/local_table_planner.h"

#include <algorithm>

#include "core/error.h"
#include "core/json.h"

namespace yelto {

LocalTablePlanner::LocalTablePlanner(std::shared_ptr<const OnDeviceModel> model) : model_(std::move(model)) {}

const std::string& LocalTablePlanner::instructions() {
    static const std::string kText =
        "너는 표 질문을 연산 목록 JSON으로 바꾼다. JSON 배열 하나만 출력한다. 설명은 쓰지 않는다.\n"
        "연산: {\"op\":\"filter\",\"column\":열,\"cmp\":\"=|!=|>|>=|<|<=|contains|startsWith\",\"value\":값}\n"
        "{\"op\":\"groupBy\",\"columns\":[열...],\"aggregates\":[{\"function\":\"count|sum|avg|min|max|distinct\","
        "\"column\":열,\"name\":이름}]}\n"
        "{\"op\":\"sort\",\"keys\":[{\"column\":열,\"descending\":true}]}\n"
        "{\"op\":\"select\",\"columns\":[열...]}\n"
        "날짜는 YYYY-MM-DD 글자다. 월은 startsWith \"YYYY-MM\"으로 거른다. 열 이름은 주어진 것만 쓴다.";
    return kText;
}

std::string LocalTablePlanner::prompt(std::string_view question, const std::vector<std::string>& header,
                                      const std::vector<ColumnType>& types, const std::vector<TableRow>& sample) {
    std::string columns;
    for (std::size_t i = 0; i < std::min(header.size(), types.size()); ++i) {
        if (i) columns += ", ";
        columns += header[i] + " (" + std::string(columnTypeName(types[i])) + ")";
    }
    std::string rows;
    for (std::size_t r = 0; r < sample.size(); ++r) {
        if (r) rows += "\n";
        for (std::size_t c = 0; c < sample[r].size(); ++c) {
            if (c) rows += " | ";
            rows += sample[r][c];
        }
    }
    return "열: " + columns + "\n예시 행:\n" + rows + "\n질문: " + std::string(question);
}

std::vector<TableOp> LocalTablePlanner::readReply(std::string_view reply) {
    const std::size_t open = reply.find('[');
    const std::size_t close = reply.rfind(']');
    // No bracketed part (also a stray "]" before the first "["): nothing was planned.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    const std::optional<JSONValue> value = parseJSON(reply.substr(open, close - open + 1));
    if (!value) throw YeltoError::usage("모델의 표 연산을 읽지 못했습니다.");
    try {
        return TableOps::readList(*value);
    } catch (const TableOpShapeError&) {
        throw YeltoError::usage("표 연산 목록을 확인하세요.");
    }
}

std::vector<TableOp> LocalTablePlanner::plan(std::string_view question, const std::vector<std::string>& header,
                                             const std::vector<ColumnType>& types,
                                             const std::vector<TableRow>& sample) const {
    if (!model_) throw YeltoError::usage(modelUnavailableMessage(LocalServerModel::offReason()));
    return readReply(model_->respond(instructions(), prompt(question, header, types, sample)));
}

}  // namespace yelto
