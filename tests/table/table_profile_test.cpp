#include "table/table_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace yelto {
namespace {

TEST(TableProfile, Lines) {
    struct Case {
        Table table;
        std::string profile;
    } cases[] = {
        {Table({"지역", "매출"}, {{"서울", "100"}, {"부산", "200"}}),
         "2행 2열\n지역 (text) 빈칸 0, 고유값 2, 상위 3개 부산(1), 서울(1)\n"
         "매출 (integer) 빈칸 0, 고유값 2, 최소 100, 최대 200, 상위 3개 100(1), 200(1)"},
        {Table({"a", "b"}, {}), "0행 2열\na (empty) 빈칸 0, 고유값 0, 상위 3개 \nb (empty) 빈칸 0, 고유값 0, 상위 3개 "},
        {Table({}, {}), "0행 0열"},
        {Table({"가격"}, {{"₩1,000"}, {"₩5,000"}, {" "}, {"₩1,000"}, {"₩12,000"}, {"₩5,000"}, {"₩1,000"}, {"₩1,000"}}),
         "8행 1열\n가격 (currency) 빈칸 1, 고유값 3, 최소 ₩1,000, 최대 ₩12,000, 상위 3개 ₩1,000(4), ₩5,000(2), ₩12,000(1)"},
        // A leading zero makes the column a code: text, so 007 and 7 stay apart.
        {Table({"n"}, {{"007"}, {"7"}}), "2행 1열\nn (text) 빈칸 0, 고유값 2, 상위 3개 007(1), 7(1)"},
        {Table({"n"}, {{"1.5"}, {"10"}, {"2"}, {"-3"}, {"x"}}),
         "5행 1열\nn (number) 빈칸 0, 고유값 5, 최소 -3, 최대 10, 상위 3개 -3(1), 1.5(1), 10(1)"},
        {Table({"d"}, {{"2024/03/01"}, {"2024-01-05"}, {"5 Jan 2024"}}),
         "3행 1열\nd (date) 빈칸 0, 고유값 3, 최소 2024-01-05, 최대 2024/03/01, 상위 3개 2024-01-05(1), 2024/03/01(1), 5 Jan 2024(1)"},
        {Table({"t"}, {{"2024-01-05 10:30"}, {"2024-01-05 09:30"}}),
         "2행 1열\nt (datetime) 빈칸 0, 고유값 2, 최소 2024-01-05 09:30, 최대 2024-01-05 10:30, 상위 3개 2024-01-05 09:30(1), 2024-01-05 10:30(1)"},
        {Table({"e"}, {{"a@b.co"}, {"d@b.co"}, {"c@b.co"}, {"b@b.co"}}),
         "4행 1열\ne (email) 빈칸 0, 고유값 4, 상위 3개 a@b.co(1), b@b.co(1), c@b.co(1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(TableKit::profile(c.table), c.profile);
}

}  // namespace
}  // namespace yelto
