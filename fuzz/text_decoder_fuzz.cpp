// Any bytes through the text decoder: the text is valid UTF-8, a note is said only for a guess or
// a replacement, the encoding it chose reads the same when the bytes come in two chunks, and a
// mail charset label taken from the first line names a converter or nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/text_decoder.h"
#include "core/utf8.h"
#include "fuzz_input.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const DecodedText decoded = TextDecoder::decode(std::string(input));
    if (!utf8::isValid(decoded.text)) fuzz::fail("decoded text is not UTF-8");
    if (!decoded.note().empty() && !decoded.guessed && decoded.replaced == 0) fuzz::fail("a note for nothing");
    if (decoded.encoding == TextEncoding::UTF8 && decoded.replaced == 0 && decoded.text != input)
        fuzz::fail("valid UTF-8 changed");

    if (decoded.encoding != TextEncoding::UTF8) {
        std::size_t mark = 0;
        const TextEncoding detected = TextDecoder::detect(input, &mark);
        const std::string_view body = input.substr(mark);
        const std::size_t cut = size > 0 ? data[0] % (body.size() + 1) : 0;
        TextStreamDecoder whole(detected), split(detected);
        std::string one, two;
        whole.feed(body, true, one);
        split.feed(body.substr(0, cut), false, two);
        split.feed(body.substr(cut), true, two);
        if (one != two || whole.replaced() != split.replaced()) fuzz::fail("a chunk boundary changed the text");
    }

    const std::string_view label = input.substr(0, std::min<std::size_t>(input.find('\n'), 80));
    if (const auto converter = TextDecoder::converterForLabel(label))
        fuzz::allowingYeltoError([&] { (void)TextDecoder::convert(input, converter->c_str()); });
    return 0;
}
