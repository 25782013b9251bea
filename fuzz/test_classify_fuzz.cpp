// The test factory's classification of a run: the first byte picks the exit status (or the
// deadline), the rest is the merged output. The verdict, tail and assertion lines must not
// depend on how the output was cut into chunks.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "repair/test_factory.h"

using namespace yelto;
using namespace yelto::TestFactory;

namespace {

Trial classified(const std::optional<int>& status, std::string_view log, std::size_t cut) {
    PatchTournament::OutputScan scan = outputScan();
    scan.feed(log.substr(0, cut));
    scan.feed(log.substr(cut));
    scan.finish();
    return TestFactory::classify(status, scan);
}

bool same(const Trial& a, const Trial& b) {
    return a.status == b.status && a.tail == b.tail && a.assertions == b.assertions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::optional<int> status = data[0] == 0xFF ? std::nullopt : std::optional<int>(data[0] % 4);
    const std::string_view log = fuzz::text(data + 1, size - 1);
    const Trial whole = classified(status, log, log.size());
    if (whole.status == Status::fail && whole.assertions.empty()) fuzz::fail("a failure without an assertion line");
    if (whole.status != Status::fail && !whole.assertions.empty()) fuzz::fail("assertion lines on a non-failure");
    if (whole.assertions.size() > 20) fuzz::fail("more assertion lines than kept");
    if (!status && whole.status != Status::broken) fuzz::fail("a run past its deadline not broken");
    for (std::size_t cut = 0; cut <= log.size(); cut += 1 + log.size() / 8)
        if (!same(classified(status, log, cut), whole)) fuzz::fail("a chunk boundary changed the trial");
    return 0;
}
