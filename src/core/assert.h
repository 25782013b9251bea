#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace yelto {

// Stops the program with the message: a broken invariant is a bug, never an answer to give.
[[noreturn]] inline void assertionFailed(std::string_view message, const char* file, int line) noexcept {
    std::fprintf(stderr, "yelto: %s:%d: %.*s\n", file, line, static_cast<int>(message.size()),
                 message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace yelto

// Checks an invariant in every build type (Release drops assert); the message is built only
// when the check fails. Only for what outside input cannot cause: bad input is a YeltoError.
#define YELTO_ASSERT(condition, message) \
    ((condition) ? static_cast<void>(0) : ::yelto::assertionFailed((message), __FILE__, __LINE__))
// The same for a branch that cannot be reached while the invariant holds.
#define YELTO_FAIL(message) ::yelto::assertionFailed((message), __FILE__, __LINE__)
