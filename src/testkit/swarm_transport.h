#pragma once

#include <memory>

#include "testkit/user_swarm.h"

namespace yelto {

// The load test's requests over libcurl: the method as given (HEAD without waiting for a body),
// "Content-Type: application/json" only with a body, 60 s per exchange, no cookies, no .netrc,
// no redirects (a 3xx is an answer), TLS always verified, up to 1 MiB of each answer kept.
// Latency is the steady clock from the start of the exchange to its last byte.
class SwarmURLTransport final : public SwarmTransport {
public:
    static constexpr std::size_t kKeptAnswerBytes = std::size_t{1} << 20;

    std::unique_ptr<SwarmSession> open(std::size_t users) const override;
};

}  // namespace yelto
