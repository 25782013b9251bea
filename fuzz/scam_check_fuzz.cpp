// The scam check: the message before the first NUL, the sender (when there is a NUL) after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "scam/scam_check.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const auto [message, senderText] = fuzz::splitAtNUL(input);
    std::optional<std::string> sender;
    if (message.size() < input.size()) sender = std::string(senderText);

    const ScamCheckResult result = ScamCheck::check(message, sender);
    if (result.score < 0 || result.score > 100) fuzz::fail("score outside 0...100");
    (void)ScamCheck::render(result);
    if (const auto round = ScamCheckResult::fromJSON(result.toJSON()); !round || *round != result)
        fuzz::fail("a result does not survive its JSON form");
    return 0;
}
