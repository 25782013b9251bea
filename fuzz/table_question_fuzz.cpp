// Question rewriting and the rule plan over a small fixed table: any question gives a plan whose
// operations either apply or fail with a usage error, the plan's limit is never zero, and a refused
// question has no operations.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "fuzz_input.h"
#include "table/table_question.h"
#include "table/table_rule_plan.h"

using namespace yelto;

namespace {

const Table& fixture() {
    static const Table table({"날짜", "지역", "제품", "수량", "매출", "담당자", "a.b"},
                             {{"2024-01-05", "서울", "노트북", "3", "1200", "김", "x"},
                              {"2024-02-11", "부산", "모니터", "1", "300", "이", "y"},
                              {"2023-12-30", "서울", "마우스", "5", "50", "박", "x"},
                              {"2024-03-01T09:00:00-05:00", "대구", "키보드", "2", "80", "김", "z"}});
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view question = fuzz::text(data, size);
    (void)TableAsk::canonicalize(question, fixture());
    (void)TableAsk::mentions(question, fixture().header);
    const RulePlan plan = TableAsk::rulePlan(question, fixture());
    if (plan.limit && *plan.limit == 0 && question.find('0') == std::string_view::npos)
        fuzz::fail("a zero limit without a zero in the question");
    if (plan.cannot && (!plan.ops.empty() || plan.limit))
        fuzz::fail("a refused question still has operations");
    try {
        (void)TableKit::apply(fixture(), plan.ops);
    } catch (const YeltoError& e) {
        if (e.kind() != YeltoError::Kind::Usage) fuzz::fail("a plan failed with another kind than usage");
    }
    return 0;
}
