#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/on_device_model.h"
#include "table/table_ask.h"

namespace yelto {

// The table planner over the on-device model (here the local model server): the model sees the
// header, the column types and the sample rows it is given, never the rest of the table.
class LocalTablePlanner final : public TablePlanner {
public:
    explicit LocalTablePlanner(std::shared_ptr<const OnDeviceModel> model);

    // Fails with the model's own error, a reply that does not decode, or an operation the
    // reader rejects; a reply without a bracketed list is an empty plan.
    std::vector<TableOp> plan(std::string_view question, const std::vector<std::string>& header,
                              const std::vector<ColumnType>& types,
                              const std::vector<TableRow>& sample) const override;

    // The fixed instructions, six lines.
    static const std::string& instructions();
    // "열: " and the typed columns, the sample rows, then "질문: " and the question.
    static std::string prompt(std::string_view question, const std::vector<std::string>& header,
                              const std::vector<ColumnType>& types, const std::vector<TableRow>& sample);
    // The operations of the text from the reply's first "[" to its last "]".
    static std::vector<TableOp> readReply(std::string_view reply);

private:
    std::shared_ptr<const OnDeviceModel> model_;
};

}  // namespace yelto
