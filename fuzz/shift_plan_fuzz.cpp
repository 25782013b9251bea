// Any text planned as a roster with no time for the search: the construction alone decides; then
// with a short search. A plan never breaks its own rules or fills a shift past its need, every
// hour count matches the assignments, the summary agrees with the lists, and the report's JSON is
// written.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/json.h"
#include "fuzz_input.h"
#include "productivity/shift_planner.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    fuzz::allowingYeltoError([&] {
        const ShiftPlanner::Report report = ShiftPlanner::plan(input, 0, 7);
        if (!report.violations.empty()) fuzz::fail("a constructed plan that breaks a rule");
        std::int64_t missing = 0;
        for (const ShiftPlanner::Vacancy& v : report.unfilled) {
            if (v.count < 1) fuzz::fail("a vacancy of no one");
            if (v.reason.empty()) fuzz::fail("a vacancy without a reason");
            missing += v.count;
        }
        const std::string summary = "배정 " + std::to_string(report.assignments.size()) + "건 · 미충원 " +
                                    std::to_string(missing) + "명 · 규칙 위반 0건";
        if (report.summary != summary) fuzz::fail("a summary that disagrees with the report");
        std::map<std::string, std::size_t> perPerson;
        for (const ShiftPlanner::Assignment& a : report.assignments) {
            if (!report.hours.contains(a.name)) fuzz::fail("an assignment of someone without hours");
            ++perPerson[a.name];
        }
        for (const auto& entry : report.hours) {
            if (!(entry.second >= 0) || !std::isfinite(entry.second)) fuzz::fail("hours that are no count");
            if (entry.second > 0 && !perPerson.contains(entry.first)) fuzz::fail("hours without an assignment");
        }
        const ShiftPlanner::Score& s = report.softScore;
        if (std::isnan(s.total())) fuzz::fail("a soft score that is NaN");
        if (s.split < 0 || s.nights < 0 || s.weekends < 0 || s.hours < 0 || s.minimumHours < 0)
            fuzz::fail("a negative penalty");
        (void)encoded(ShiftPlanner::toJSON(report));
        // A short search (moves that give a job up included) keeps the rules and fills no fewer seats.
        if (size < 4096) {
            const ShiftPlanner::Report searched = ShiftPlanner::plan(input, 0.02, 7);
            if (!searched.violations.empty()) fuzz::fail("a searched plan that breaks a rule");
            std::int64_t searchedMissing = 0;
            for (const ShiftPlanner::Vacancy& v : searched.unfilled) searchedMissing += v.count;
            if (searchedMissing > missing)
                fuzz::fail("a search that fills fewer seats than its construction");
        }
    });
    return 0;
}
