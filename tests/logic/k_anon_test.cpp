#include "logic/k_anon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace yelto {
namespace {

struct Person {
    std::string name;
    double age;
    std::string zip;
    std::string gender;
};

// 40 people; the first is the only one aged 87 and the only one in her zip code.
std::vector<Person> people() {
    std::vector<Person> out{{"Kim Minseo", 87, "06236", "F"}};
    const char* zips[] = {"04524", "04524", "13494"};
    for (int i = 0; i < 39; ++i)
        out.push_back({"Person " + std::to_string(i), 20.0 + (i * 7) % 45, zips[i % 3], i % 2 ? "F" : "M"});
    return out;
}

std::string csvOf(const std::vector<Person>& rows) {
    std::string csv = "name,age,zip,gender\n";
    for (const Person& p : rows)
        csv += p.name + "," + writeJSON(JSONValue(p.age)).value() + "," + p.zip + "," + p.gender + "\n";
    return csv;
}

// Whether a person's row could read as this shown value of a number column ("≤a", "a~b", ">b").
bool inBand(double x, const std::string& band) {
    if (band.rfind("≤", 0) == 0) return x <= std::stod(band.substr(std::string("≤").size()));
    if (band.rfind(">", 0) == 0) return x > std::stod(band.substr(1));
    const auto tilde = band.find('~');
    return x > std::stod(band.substr(0, tilde)) && x <= std::stod(band.substr(tilde + 1));
}

// The oldest person of a table that claims k = 5: no number shown is one that fewer than five
// records reach from either side, and no sample row is one that fewer than five people share.
TEST(KAnon, ProfileShowsNoValueOrRowFewerThanKShare) {
    const test::TempDir dir;
    const std::vector<Person> rows = people();
    dir.write("people.csv", csvOf(rows));
    const std::int64_t k = 5;
    const JSONValue r = KAnon::profile(dir.file("people.csv"), k);
    EXPECT_EQ(writeJSON(r).value().find("87"), std::string::npos) << *writeJSON(r);

    std::vector<double> ages;
    for (const Person& p : rows) ages.push_back(p.age);
    for (const char* column : {"age"}) {
        const JSONValue::Array* quantiles = r.get("columns")->get(column)->get("quantiles")->arrayValue();
        ASSERT_NE(quantiles, nullptr);
        for (const JSONValue& q : *quantiles) {
            const double v = *q.numberValue();
            EXPECT_GE(std::count_if(ages.begin(), ages.end(), [&](double a) { return a <= v; }), k) << v;
            EXPECT_GE(std::count_if(ages.begin(), ages.end(), [&](double a) { return a >= v; }), k) << v;
        }
    }
    // The zip codes are digits, so a number column; the gender is a category of two values.
    EXPECT_EQ(*r.get("columns")->get("gender"),
              JSONValue::object({{"type", "category"}, {"frequencies", JSONValue::object({{"F", 20}, {"M", 20}})}}));

    const JSONValue::Array& sample = *r.get("sample")->arrayValue();
    ASSERT_FALSE(sample.empty());
    EXPECT_LE(sample.size(), 5u);
    for (const JSONValue& shown : sample) {
        const auto sharing = std::count_if(rows.begin(), rows.end(), [&](const Person& p) {
            return *shown.get("name") == JSONValue("■") && inBand(p.age, *shown.get("age")->stringValue()) &&
                   inBand(std::stod(p.zip), *shown.get("zip")->stringValue()) &&
                   *shown.get("gender") == JSONValue(p.gender);
        });
        EXPECT_GE(sharing, k) << *writeJSON(shown);
    }
}

TEST(KAnon, ColumnsTooRareToSummariseAreSuppressed) {
    struct Case {
        const char* why;
        std::string values;  // one field a line
        std::int64_t k;
        JSONValue summary;
    };
    const auto suppressed = [](const char* type) { return JSONValue::object({{"type", type}, {"suppressed", true}}); };
    const std::vector<Case> cases = {
        {"every value of a category seen fewer than k times", "a\nb\nb\nc\nc\nc\nd\n", 4, suppressed("category")},
        {"one value common enough keeps the frequencies", "a\na\na\na\nb\n", 4,
         JSONValue::object({{"type", "category"}, {"frequencies", JSONValue::object({{"a", 4}, {"기타", 1}})}})},
        {"2k - 2 numbers: no value k records reach from both sides", "1\n2\n3\n4\n5\n6\n7\n8\n", 5, suppressed("number")},
        {"2k - 1 numbers: every quantile is the median", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", 5,
         JSONValue::object({{"type", "number"}, {"quantiles", JSONValue::array({5, 5, 5, 5, 5})}})},
        {"the ends cut to the k-th values, the middle kept", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", 2,
         JSONValue::object({{"type", "number"}, {"quantiles", JSONValue::array({2, 3.5, 6, 8.5, 10})}})},
        {"a column with no value at all hides nothing", "\n\n", 2,
         JSONValue::object({{"type", "category"}, {"frequencies", JSONValue::object()}})},
    };
    for (const Case& c : cases) {
        const test::TempDir dir;
        dir.write("c.csv", "v\n" + c.values);
        const JSONValue r = KAnon::profile(dir.file("c.csv"), c.k);
        EXPECT_EQ(*r.get("columns")->get("v"), c.summary) << c.why;
    }
}

TEST(KAnon, SampleRowsAreGeneralisedOrDropped) {
    const test::TempDir dir;
    // Ages 1..9 at k = 2: quartiles cut to 2, 3, 5, 7, 8, so bands ≤3, 3~5, 5~7 and >7.
    dir.write("s.csv", "user_id,age,team\nu6,6,a\nu1,1,a\nu2,2,a\nu3,3,a\nu4,4,b\nu5,5,b\nu7,7,b\nu8,8,b\nu9,9,c\n");
    const JSONValue r = KAnon::profile(dir.file("s.csv"), 2);
    EXPECT_EQ(*r.get("columns")->get("age"),
              JSONValue::object({{"type", "number"}, {"quantiles", JSONValue::array({2, 3, 5, 7, 8})}}));
    const auto row = [](const char* age, const char* team) {
        return JSONValue::object({{"user_id", "■"}, {"age", age}, {"team", team}});
    };
    // u6 is the only one of team a aged 5~7, so the first row is left out; u1-u3 share ≤3 and a,
    // u4 and u5 share 3~5 and b.
    EXPECT_EQ(*r.get("sample"), JSONValue::array({row("≤3", "a"), row("≤3", "a"), row("≤3", "a"), row("3~5", "b"),
                                                  row("3~5", "b")}));
}

TEST(KAnon, RunReportsNoExtremeOfOneMember) {
    const test::TempDir dir;
    std::string csv = "team,v\n";
    for (int i = 1; i <= 9; ++i) csv += "a," + std::to_string(i) + "\n";   // 9 values
    for (int i = 1; i <= 6; ++i) csv += "b," + std::to_string(10 * i) + "\n";  // 6 values
    dir.write("g.csv", csv);
    struct Case {
        const char* aggregate;
        JSONValue groups;
    };
    // k = 5: a has 9 = 2k - 1 values, b only 6, so b shows no extreme but its average.
    for (const Case& c : {Case{"max", JSONValue::object({{"a", 5}})}, Case{"min", JSONValue::object({{"a", 5}})},
                          Case{"avg", JSONValue::object({{"a", 5}, {"b", 35}})},
                          Case{"count", JSONValue::object({{"a", 9}, {"b", 6}})}})
        EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", c.aggregate, "v", 5), JSONValue::object({{"groups", c.groups}}))
            << c.aggregate;
    EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", "max", "v", 3),
              JSONValue::object({{"groups", JSONValue::object({{"a", 7}, {"b", 40}})}}));
    EXPECT_EQ(KAnon::run(dir.file("g.csv"), "team", "min", "v", 3),
              JSONValue::object({{"groups", JSONValue::object({{"a", 3}, {"b", 30}})}}));
}

}  // namespace
}  // namespace yelto
