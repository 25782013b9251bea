// Date strings and deadline texts: parseDate never fails, and a deadline found is a local
// midnight whose day string reads back to the same day.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "productivity/mail_triage.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    (void)MailTriage::parseDate(input);
    for (bool strongOnly : {false, true}) {
        const auto found = MailTriage::findDeadline(input, {1736000000, 0}, strongOnly);
        if (!found) continue;
        const std::string day = MailTriage::dayString(*found);
        const auto again = MailTriage::parseDate(day);
        if (!again || MailTriage::daysBetween(*again, *found) != 0) fuzz::fail("a deadline that is not its own day");
    }
    return 0;
}
