// Failure causes of a build or test log, its cause phrases and the secret masking they run
// through.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utf8.h"
#include "tool_kit/failure_cause.h"
#include "tool_kit/mask.h"
#include "tool_kit/text_helpers.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view log = fuzz::text(data, size);
    const auto causes = FailureCause::extract(log, 1, "/tmp/project", 8);
    if (causes.size() > 8) fuzz::fail("more causes than the limit");
    for (const auto& d : causes) {
        if (d.kind != "env" && d.kind != "compile" && d.kind != "test" && d.kind != "runtime")
            fuzz::fail("a cause of no kind");
        if (d.text.empty()) fuzz::fail("an empty cause");
        (void)d.cause();
        const std::string phrase = VidazoZido::causePhrase(d.text, 60);
        if (!utf8::isValid(phrase)) fuzz::fail("a phrase that is not UTF-8");
    }
    const Mask::Masked masked = Mask::secrets(log, {PIIKind::email, PIIKind::phone});
    if (masked.count == 0 && masked.text != log) fuzz::fail("a text changed without a replacement");
    if (Mask::secrets(masked.text).count != 0 && masked.count == 0) fuzz::fail("masking found nothing, then something");
    (void)VidazoZido::errorLines(log, 2, 20);
    // The word search, sixteen places at a time, against a plain lower-cased search.
    static const VidazoZido::AsciiWords words = {"error", "not found", "fail", "ab"};
    std::string lower(log);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t from = size == 0 ? 0 : data[0] % (log.size() + 1);
    std::size_t first = std::string::npos;
    for (const char* w : {"error", "not found", "fail", "ab"}) first = std::min(first, lower.find(w, from));
    if (words.find(log, from) != first) fuzz::fail("the word search differs from a plain search");
    (void)VidazoZido::clip(log, 10, 10);
    return 0;
}
