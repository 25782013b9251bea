// Code completion's readers of a completion server: the reply body of either dialect, and the
// clean-up of the completion it holds; beside them the request context cut from the same prefix
// and suffix, with the body as a related file. The first byte picks the dialect, the mode and
// the context's character limits; then the reply body, a NUL, the prefix, a NUL and the suffix.
// The body is also cleaned up as raw text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "code/completion_backends.h"
#include "code/completion_context.h"
#include "code/completion_tool.h"
#include "core/utf8.h"
#include "fuzz_input.h"

using namespace yelto;

namespace {

void checkClean(std::string_view raw, std::string_view prefix, std::string_view suffix, CompletionMode mode) {
    const std::string out = CodeComplete::clean(raw, prefix, suffix, mode);
    if (out.size() > raw.size()) fuzz::fail("clean-up made a completion longer");
    if (mode == CompletionMode::line && out.find('\n') != std::string::npos) fuzz::fail("a line completion of two lines");
    if (utf8::isValid(raw) && utf8::isValid(prefix) && utf8::isValid(suffix) && !utf8::isValid(out))
        fuzz::fail("clean-up cut a character");
}

void checkContext(std::string_view body, std::string_view prefix, std::string_view suffix, std::uint8_t limits) {
    const std::size_t maxPrefix = 1 + ((limits >> 3) & 7) * 16;
    const std::size_t maxSuffix = 1 + (limits >> 6) * 16;
    const std::optional<std::string> path = (limits & 4) ? std::optional<std::string>("src/a.py") : std::nullopt;
    const FIMContext plain = CodeComplete::context(prefix, suffix, path, {}, maxPrefix, maxSuffix, 200);
    if (!suffix.starts_with(plain.suffix) || CodeComplete::characterCount(plain.suffix) > maxSuffix)
        fuzz::fail("a suffix cut otherwise than from its start");
    if (!prefix.ends_with(plain.prefix) || CodeComplete::characterCount(plain.prefix) > maxPrefix)
        fuzz::fail("a prefix cut otherwise than from its end");
    const std::vector<RelatedFile> related = {{"lib/related.py", std::string(body)}};
    const FIMContext withRelated = CodeComplete::context(prefix, suffix, path, related, maxPrefix, maxSuffix, 200);
    if (withRelated.suffix != plain.suffix || !std::string_view(withRelated.prefix).ends_with(plain.prefix))
        fuzz::fail("related files changed the cut");
    for (const RelatedFile& snippet : CodeComplete::relevant(related, prefix, prefix, 200))
        if (CodeComplete::characterCount(snippet.text) > 200) fuzz::fail("a snippet past its budget");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto kind = (data[0] & 1) ? HTTPCompletionBackend::Kind::openai : HTTPCompletionBackend::Kind::ollama;
    const CompletionMode mode = (data[0] & 2) ? CompletionMode::line : CompletionMode::block;
    const auto [body, rest] = fuzz::splitAtNUL(fuzz::text(data + 1, size - 1));
    const auto [prefix, suffix] = fuzz::splitAtNUL(rest);

    std::string completion;
    bool parsed = false;
    try {
        completion = HTTPCompletionBackend::parse(body, kind);
        parsed = true;
    } catch (const YeltoError& error) {
        if (!utf8::isValid(error.what())) fuzz::fail("a reply's error message is not UTF-8");
    }
    if (parsed) {
        if (!utf8::isValid(completion)) fuzz::fail("a completion read from JSON is not UTF-8");
        checkClean(completion, prefix, suffix, mode);
    }
    checkClean(body, prefix, suffix, mode);
    checkContext(body, prefix, suffix, data[0]);
    return 0;
}
