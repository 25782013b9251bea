// Answers as two simulated users record them, merged and reported: NUL-separated records, each a
// status byte, a latency byte and "METHOD PATH" up to a line break, then the answer body. Both
// report texts must come out whole, count every record and stay valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/output.h"
#include "fuzz_input.h"
#include "testkit/user_swarm.h"
#include "text/unicode.h"

using namespace yelto;

namespace {

std::string valid(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) Unicode::appendUTF8(out, Unicode::decodeNext(text, pos));
    return out;
}

bool isValid(std::string_view text) { return valid(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr long kStatuses[] = {0, 200, 201, 204, 302, 404, 500, 503};
    static const char* const kPersonas[] = {"신규", "숙련", "서두름", "실수 잦음"};
    SwarmSamples users[2];
    std::int64_t recorded = 0;
    for (const std::string& piece : fuzz::pieces(fuzz::text(data, size), '\0')) {
        if (piece.size() < 2) continue;
        const auto code = static_cast<std::uint8_t>(piece[0]);
        const auto timing = static_cast<std::uint8_t>(piece[1]);
        const std::string_view rest = std::string_view(piece).substr(2);
        const std::size_t newline = rest.find('\n');
        const std::string head = valid(rest.substr(0, newline));
        const std::string body = newline == std::string_view::npos ? std::string() : std::string(rest.substr(newline + 1));
        const std::size_t blank = head.find(' ');
        const std::string method = head.substr(0, blank);
        const std::string path = blank == std::string::npos ? std::string("/") : head.substr(blank + 1);
        const long status = code < 8 ? kStatuses[code] : code;
        const int low = timing & 1 ? 200 : 100;
        const int high = timing & 2 ? 599 : 299;
        const UserStep step(method, path, std::nullopt, StatusRange{low, high}, {}, 0);
        const std::optional<std::string> sent = timing & 4 ? std::optional<std::string>(body) : std::nullopt;
        const SwarmAnswer answer{status, body, static_cast<double>(timing) * 0.37, false};
        users[timing >> 7].record(step, kPersonas[timing % 4], "http://127.0.0.1:9" + path, sent, answer);
        ++recorded;

        const std::string snippet = SwarmSamples::snippet(body);
        if (!isValid(snippet) || snippet.size() > 3 * 256) fuzz::fail("a snippet is not bounded UTF-8");
    }
    SwarmSamples merged;
    merged.merge(users[0]);
    merged.merge(users[1]);
    const SwarmReport report = merged.report();
    if (report.totalRequests != recorded) fuzz::fail("the report lost requests");
    if (report.examples.size() != report.failureSignatures.size()) fuzz::fail("examples and signatures differ");
    if (!(report.errorRate >= 0 && report.errorRate <= 1)) fuzz::fail("an error rate outside 0 to 1");
    for (const auto& entry : report.endpoints)
        if (entry.second.p50Ms > entry.second.p95Ms) fuzz::fail("p50 above p95");

    const std::string text = report.text();
    if (!isValid(text)) fuzz::fail("the report text is not UTF-8");
    if (text.find('\n') == 0 || text.rfind("요청 ", 0) != 0) fuzz::fail("the report text lost its summary");
    const std::optional<JSONValue> back = parseJSON(Output::json(report.json()));
    if (!back || !back->get("total_requests") || !(*back->get("total_requests") == JSONValue(recorded)))
        fuzz::fail("the JSON report does not read back");
    return 0;
}
