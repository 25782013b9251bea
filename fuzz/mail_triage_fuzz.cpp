// Any text read as messages and triaged: every message is judged, priorities stay within
// 0…100, only phishing carries warnings, and the digest and JSON of the results are written.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "productivity/inbox_triage_tool.h"
#include "productivity/mail_triage.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const std::vector<InboxMessage> messages = MailTriage::parse(input);
    const auto results = MailTriage::run(messages, {"me"}, {"boss"}, {1736000000, 0}, true, std::nullopt, "formal", nullptr);
    if (results.size() != messages.size()) fuzz::fail("a message without a verdict");
    for (const TriageResult& r : results) {
        if (r.priority < 0 || r.priority > 100) fuzz::fail("a priority outside 0..100");
        if (!r.warnings.empty() && r.category != "phishing") fuzz::fail("warnings on a message that is no phishing");
        if (r.draft && r.category == "phishing") fuzz::fail("a draft for phishing");
        if (r.questions.size() > 5 || r.requests.size() > 5) fuzz::fail("more than five questions or requests");
        (void)encoded(MailTriage::toJSON(r));
    }
    (void)MailTriage::render(results);
    return 0;
}
