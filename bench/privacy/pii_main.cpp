// The personal-data scanner over generated logs, driven by pii_bench.sh beside `rg -c -P`.
//   pii_bench generate MB FILE   writes a mixed Korean and English log, 1 % of its lines holding
//                                phone numbers, e-mail addresses, resident numbers, cards or keys
//   pii_bench patterns           prints the rules' patterns joined into one, for the peer
//   pii_bench scan FILE [--repeat N] [--plain]
//                                scans the file whole (--plain: without the prefilter) and prints
//                                the time, MB/s, the match count and the share of time per rule
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "privacy/pii_scanner.h"

namespace {

using yelto::PIIScanner::scan;

int generate(double megabytes, const char* path) {
    const auto size = static_cast<std::size_t>(megabytes * 1000 * 1000);
    std::mt19937_64 rng(42);
    auto pick = [&](const auto& list) -> const auto& { return list[rng() % std::size(list)]; };
    auto num = [&](int digits) {
        std::string s;
        for (int i = 0; i < digits; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
        return s;
    };
    static const char* levels[] = {"INFO ", "DEBUG", "WARN ", "INFO ", "ERROR", "INFO "};
    static const char* parts[] = {"worker", "db-pool", "auth", "payment", "scheduler", "gateway", "cache"};
    static const char* korean[] = {"요청 처리 완료",   "연결 재시도",    "사용자 세션 갱신",
                                   "결제 승인 실패",   "배치 작업 시작", "캐시 적중",
                                   "응답 지연 감지",   "설정 다시 읽기", "주문 상태 변경",
                                   "재고 동기화 완료", "알림 전송 대기", "권한 확인 통과"};
    static const char* english[] = {"request handled",  "retrying connection", "session refreshed",
                                    "slow query",       "job finished",        "cache miss",
                                    "upstream timeout", "config reloaded"};
    static const char* keys[] = {"path=/api/v1/orders/", "status=", "duration=", "attempt=", "user_id=",
                                 "job=daily-",           "size=",   "trace=",    "items="};
    static const char* people[] = {"홍길동 고객님", "김민수 과장", "이영희 대리", "고객명: 박지성",
                                   "담당자 최유리입니다"};
    std::ofstream out(path, std::ios::binary);
    std::string buffer;
    std::size_t total = 0;
    while (total < size) {
        std::string line = "2024-05-01T" + num(2) + ":" + num(2) + ":" + num(2) + "." + num(3) + "Z " +
                           pick(levels) + " [" + pick(parts) + "-" + std::to_string(rng() % 16) + "] ";
        line += rng() % 2 ? pick(korean) : pick(english);
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
            line += " ";
            line += pick(keys);
            line += num(1 + static_cast<int>(rng() % 6));
        }
        if (rng() % 100 == 0) {
            switch (rng() % 8) {
                case 0:
                    line += " 고객 연락처 010-" + num(4) + "-" + num(4) + " 확인";
                    break;
                case 1:
                    line += " notify email=kim" + num(3) + "@example.co.kr";
                    break;
                case 2:
                    line += " 주민번호 " + num(2) + "0101-1" + num(6) + " 검증";
                    break;
                case 3:
                    line += " card=4111-" + num(4) + "-" + num(4) + "-" + num(4) + " approved";
                    break;
                case 4:
                    line += " api_key=sk-proj-" + num(8) + "abcdefghijklmnop";
                    break;
                case 5:
                    line += "\nexport AWS_SECRET_ACCESS_KEY=Zx" + num(10) + "abcdEFGH";
                    break;
                case 6:
                    line += std::string(" ") + pick(people) + " 문의 접수";
                    break;
                default:
                    line +=
                        " client=192.168." + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256);
                    break;
            }
        }
        line += "\n";
        total += line.size();
        buffer += line;
        if (buffer.size() > (1 << 20)) {
            out << buffer;
            buffer.clear();
        }
    }
    out << buffer;
    return out ? 0 : 1;
}

// PCRE2 reads the rules' ICU patterns as they are; case-insensitive compilation becomes (?i:…).
int patterns() {
    const auto& rules = yelto::PIIScanner::rules();
    std::string joined;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (r > 0) joined += "|";
        const bool ci = hasFlag(rules[r].regex.flags(), yelto::RegexFlags::CaseInsensitive);
        joined += ci ? "(?i:" : "(?:";
        joined += rules[r].regex.pattern();
        joined += ")";
    }
    std::cout << joined << "\n";
    return 0;
}

int scanFile(const char* path, int repeat, bool plain) {
    // Read as pii_scrub reads its source: one sized read, not a character at a time.
    const std::string text = yelto::readFileSafely(path, std::size_t{1} << 31);
    yelto::PIIScanTrace best;
    double bestSeconds = 1e300;
    std::size_t found = 0;
    for (int i = 0; i < repeat; ++i) {
        yelto::PIIScanTrace trace;
        const auto t0 = std::chrono::steady_clock::now();
        const auto matches = scan(text, {}, std::nullopt, {.prefilter = !plain, .trace = &trace});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        found = matches.size();
        if (seconds < bestSeconds) {
            bestSeconds = seconds;
            best = trace;
        }
    }
    auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double total = bestSeconds * 1000;
    std::fprintf(
        stderr, "scan %.3f s, %.1f MB/s, %zu matches; convert %.0f ms, prefilter %.0f ms, overlaps %.1f ms\n",
        bestSeconds, text.size() / 1e6 / bestSeconds, found, ms(best.conversion), ms(best.prefilter),
        ms(best.overlaps));
    std::fprintf(stderr, "  %-4s %8s %6s %9s %12s %8s\n", "rule", "ms", "share", "windows", "window_units",
                 "matches");
    for (std::size_t r = 0; r < best.ruleTime.size(); ++r) {
        std::fprintf(stderr, "  %-4zu %8.1f %5.1f%% %9zu %12zu %8zu\n", r, ms(best.ruleTime[r]),
                     100 * ms(best.ruleTime[r]) / total, best.windows[r], best.windowUnits[r],
                     best.matches[r]);
    }
    if (!best.limitedRules.empty())
        std::fprintf(stderr, "  rules that hit a regex limit: %zu\n", best.limitedRules.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4) return generate(std::atof(argv[2]), argv[3]);
    if (command == "patterns") return patterns();
    if (command == "scan" && argc >= 3) {
        int repeat = 1;
        bool plain = false;
        for (int i = 3; i < argc; ++i) {
            const std::string flag = argv[i];
            if (flag == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
            if (flag == "--plain") plain = true;
        }
        try {
            return scanFile(argv[2], repeat, plain);
        } catch (const std::exception& e) {
            std::cerr << "pii_bench: cannot read " << argv[2] << ": " << e.what() << "\n";
            return 1;
        }
    }
    std::cerr << "usage: pii_bench generate MB FILE | patterns | scan FILE [--repeat N] [--plain]\n";
    return 1;
}
