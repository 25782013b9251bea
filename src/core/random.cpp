#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "core/error.h"

namespace yelto::Random {

std::uint32_t word(std::string_view failure) {
    unsigned char bytes[4];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw YeltoError::failed(std::string(failure));
        }
        got += static_cast<std::size_t>(n);
    }
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::string hexWord(std::string_view failure) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::uint32_t bits = word(failure);
    std::string out;
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(bits >> shift) & 0xF]);
    return out;
}

}  // namespace yelto::Random
