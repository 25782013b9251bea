// Code completion's readers of a completion server: the reply body of either dialect, and the
// clean-up of the completion it holds. The first byte picks the dialect and the mode; then the
// reply body, a NUL, the prefix, a NUL and the suffix. The body is also cleaned up as raw text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "code/completion_backends.h"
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
    return 0;
}
