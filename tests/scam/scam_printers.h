#pragma once

#include <ostream>

#include "scam/scam_domains.h"
#include "scam/scam_signals.h"

// Readable failure messages for the scam check's records.
namespace yelto {

inline void PrintTo(const ScamSignal& s, std::ostream* os) {
    *os << "{" << rawValue(s.kind) << ", " << s.weight << ", " << s.matched << ", " << s.reason << "}";
}

inline void PrintTo(const ScamDomainMatch& m, std::ostream* os) {
    *os << "{" << m.host << ", " << m.target << ", " << m.distance << ", " << m.reason << "}";
}

}  // namespace yelto
