// The injection firewall over any text: a report always comes back, its verdict matches its
// score, and the sanitised text is valid UTF-8.

#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "fuzz_input.h"
#include "guard/injection_firewall.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InjectionReport report = InjectionFirewall::scan(fuzz::text(data, size));
    if (report.score < 0 || report.score > 1) fuzz::fail("score out of range");
    const char* expected = report.score >= InjectionFirewall::maliciousThreshold    ? "malicious"
                           : report.score >= InjectionFirewall::suspiciousThreshold ? "suspicious"
                                                                                    : "clean";
    if (report.verdict != expected) fuzz::fail("verdict does not match the score");
    if (!utf8::isValid(report.sanitized)) fuzz::fail("sanitised text is not UTF-8");
    if (report.findings.empty() != (report.score == 0)) fuzz::fail("findings and score disagree");
    return 0;
}
