// The test factory's readers of model replies: the first fenced block, the test names and key of
// a file (the possessive token pattern agreeing with its plain form), and the preparation of
// NUL-separated replies.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "repair/test_factory.h"
#include "text/regex.h"

using namespace yelto;
using namespace yelto::TestFactory;

namespace {

const Regex& plainTokens() {
    static const Regex pattern(R"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|\S)");
    return pattern;
}

std::vector<std::pair<std::size_t, std::size_t>> spans(const RegexScan& scan) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const RegexMatch& m : scan.matches)
        if (m.utf8Range) out.emplace_back(m.utf8Range->start, m.utf8Range->end);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const std::vector<std::string> replies = fuzz::pieces(input, '\0');
    for (const std::string& reply : replies) {
        const std::optional<std::string> code = extract(reply);
        if (code && !code->ends_with('\n')) fuzz::fail("extracted code without its final line feed");
        const Identity identity = identify(code ? *code : reply);
        for (const std::string& name : identity.names)
            if (name.empty()) fuzz::fail("an empty test name");
        if (identify(code ? *code : reply).key != identity.key) fuzz::fail("a key that changes between calls");
    }

    // The plain form backtracks once per character, so it is compared on short subjects only.
    if (size <= 512) {
        RegexFindOptions options;
        options.utf8Ranges = true;
        const std::string subject(input);
        const RegexScan possessive = tokenPattern().findAll(subject, options);
        const RegexScan plain = plainTokens().findAll(subject, options);
        if (possessive.complete() && plain.complete() && spans(possessive) != spans(plain))
            fuzz::fail("the possessive tokens differ from the plain form's");
    }

    const Prepared prepared = prepare(replies);
    if (prepared.jobs.size() + prepared.withoutCode.size() + static_cast<std::size_t>(prepared.duplicates) !=
        replies.size())
        fuzz::fail("a reply neither run, counted as a duplicate nor without code");
    for (const Job& job : prepared.jobs)
        if (!extract(replies[static_cast<std::size_t>(job.index)])) fuzz::fail("a job from a reply without code");
    return 0;
}
