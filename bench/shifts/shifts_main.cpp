// shifts_bench [STAFF DAYS SHIFTS_A_DAY]: plans a generated dated roster (200 staff, 28 days and 3
// shifts a day unless given; skills, unavailable blocks, preferred and avoided shifts, weekly
// limits) and prints the construction time, the annealing iterations per second and whether
// the default 2 s budget reaches the iteration limit (so a default call reproduces).
// shifts_bench document STAFF DAYS SHIFTS_A_DAY: prints the generated document.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/random.h"
#include "productivity/shift_planner.h"

using namespace yelto;

namespace {

std::string date(int day) {
    // 2024-01-01 is a Monday; the roster stays inside 2024.
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (day >= kMonthDays[month]) day -= kMonthDays[month++];
    char out[32];
    std::snprintf(out, sizeof out, "2024-%02d-%02d", month + 1, day + 1);
    return out;
}

std::string roster(int staff, int days, int perDay) {
    static const char* const kWeekdays[] = {"월", "화", "수", "목", "금", "토", "일"};
    static const char* const kStarts[] = {"07:00", "15:00", "23:00"};
    static const char* const kEnds[] = {"15:00", "23:00", "07:00"};
    static const char* const kKinds[] = {"D", "E", "N"};
    static const int kNeeds[] = {30, 25, 15};
    const int wards = std::max(1, perDay / 3);
    SeededRandom random(42);
    const auto below = [&](std::uint64_t n) { return SeededDraw::below(random, n); };
    const auto shiftId = [&](int kind, int ward) {
        return std::string(kKinds[kind]) + (wards > 1 ? std::to_string(ward + 1) : "");
    };

    std::string doc = "{\"staff\":[";
    for (int p = 0; p < staff; ++p) {
        doc += p ? "," : "";
        doc += "{\"name\":\"p" + std::to_string(p) + "\"";
        if (p % 5 < 2) doc += p % 10 == 0 ? ",\"skills\":[\"rn\",\"charge\"]" : ",\"skills\":[\"rn\"]";
        if (p % 4 == 0) doc += ",\"maxHoursWeek\":32";
        if (p % 3 == 0) doc += ",\"minHoursWeek\":24";
        doc += ",\"unavailable\":[";
        for (int b = 0; b < 3; ++b) {
            doc += b ? "," : "";
            if (b == 0)
                doc += "{\"day\":\"" + std::string(kWeekdays[below(7)]) + "\",\"from\":\"18:00\",\"to\":\"08:00\"}";
            else
                doc += "{\"day\":\"" + date(static_cast<int>(below(static_cast<std::uint64_t>(days)))) +
                       "\",\"from\":\"00:00\",\"to\":\"24:00\"}";
        }
        doc += "],\"prefer\":[";
        for (int c = 0; c < 2; ++c)
            doc += std::string(c ? "," : "") + "{\"day\":\"" + kWeekdays[below(7)] + "\",\"shift\":\"" +
                   shiftId(static_cast<int>(below(3)), static_cast<int>(below(static_cast<std::uint64_t>(wards)))) + "\"}";
        doc += "],\"avoid\":[{\"day\":\"" + date(static_cast<int>(below(static_cast<std::uint64_t>(days)))) +
               "\",\"shift\":\"" + shiftId(2, 0) + "\"}]}";
    }
    doc += "],\"shifts\":[";
    bool first = true;
    for (int d = 0; d < days; ++d)
        for (int w = 0; w < wards; ++w)
            for (int k = 0; k < 3 && w * 3 + k < perDay; ++k) {
                doc += first ? "" : ",";
                first = false;
                doc += "{\"id\":\"" + shiftId(k, w) + "\",\"day\":\"" + date(d) + "\",\"start\":\"" + kStarts[k] +
                       "\",\"end\":\"" + kEnds[k] + "\",\"need\":" + std::to_string(std::max(1, kNeeds[k] / wards));
                if (k == 2) doc += ",\"skills\":[\"rn\"]";
                if (k == 0 && d % 7 == 0) doc += ",\"skills\":[\"charge\"]";
                doc += "}";
            }
    doc += "],\"rules\":{\"minRestHours\":11,\"maxHoursWeek\":48,\"maxConsecutiveDays\":5,\"fairnessWeight\":1}}";
    return doc;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool print = argc == 5 && std::string(argv[1]) == "document";
    if (!(argc == 1 || argc == 4 || print)) {
        std::fprintf(stderr, "usage: shifts_bench [document] [STAFF DAYS SHIFTS_A_DAY]\n");
        return 2;
    }
    const int offset = print ? 2 : 1;
    const int staff = argc > 1 ? std::stoi(argv[offset]) : 200;
    const int days = argc > 1 ? std::stoi(argv[offset + 1]) : 28;
    const int perDay = argc > 1 ? std::stoi(argv[offset + 2]) : 3;
    const std::string document = roster(staff, days, perDay);
    if (print) {
        std::printf("%s\n", document.c_str());
        return 0;
    }

    // Construction alone: reading, the solver's tables and the greedy fill (a budget of 0 stops
    // the search before its first iteration). Best of five, the machine being shared.
    double construction = 1e9;
    ShiftPlanner::Report built;
    std::size_t jobs = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const ShiftPlanner::Solver solver(ShiftPlanner::decode(document));
        built = solver.solve(0, 7);
        construction = std::min(construction, secondsSince(start));
        jobs = solver.jobs().size();
    }
    const std::uint64_t limit = staff >= 2 ? std::min<std::uint64_t>(100 * jobs, 12000) : 0;

    // The whole search with time to spare: the iteration limit ends it.
    double full = 1e9;
    ShiftPlanner::Report searched;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        searched = ShiftPlanner::plan(document, 120, 7);
        full = std::min(full, secondsSince(start));
    }
    const double annealing = std::max(full - construction, 1e-9);

    // The default budget gives the same plan when it reaches the limit.
    const auto start = std::chrono::steady_clock::now();
    const ShiftPlanner::Report standard = ShiftPlanner::plan(document, 2, 7);
    const double standardSeconds = secondsSince(start);
    const bool reproduces = standard.csv == searched.csv && standard.softScore == searched.softScore;

    std::printf("roster: %d staff, %d days, %d shifts a day: %zu jobs, %zu bytes, limit %llu iterations\n", staff,
                days, perDay, jobs, document.size(), static_cast<unsigned long long>(limit));
    std::printf("construction %.3f s: %s\n", construction, built.summary.c_str());
    std::printf("search %.3f s in all, %.0f iterations/s: %s, soft score %.1f -> %.1f\n", full,
                static_cast<double>(limit) / annealing, searched.summary.c_str(), built.softScore.total(),
                searched.softScore.total());
    std::printf("default 2 s budget: %.3f s, %s\n", standardSeconds,
                reproduces ? "the iteration limit ends the search (reproduces)" : "the budget ends the search (does not reproduce)");
    return 0;
}
