// The moment index file's reader over any bytes: it accepts or refuses with a YeltoError, and
// what it accepts writes back to text that reads the same.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "retrieval/moment_index.h"

using namespace yelto;

namespace {

bool finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(fuzz::text(data, size));
    fuzz::allowingYeltoError([&] {
        const MomentIndex::Stored stored = MomentIndex::Stored::decode(bytes);
        const MomentIndex::Stored again = MomentIndex::Stored::decode(stored.encode());
        if (again.embedder != stored.embedder || again.moments.size() != stored.moments.size() ||
            again.vectors.size() != stored.vectors.size())
            fuzz::fail("an accepted file does not read back the same");
        for (std::size_t i = 0; i < stored.moments.size(); ++i) {
            const Moment& a = stored.moments[i];
            const Moment& b = again.moments[i];
            if (a.source != b.source || a.label != b.label || a.text != b.text || a.app != b.app ||
                a.window != b.window || a.caption != b.caption || a.image != b.image ||
                (a.time != b.time && !(std::isnan(a.time) && std::isnan(b.time))))
                fuzz::fail("a moment does not read back the same");
        }
        for (std::size_t i = 0; i < stored.vectors.size(); ++i)
            if (finite(stored.vectors[i]) && again.vectors[i] != stored.vectors[i])
                fuzz::fail("a vector does not read back the same");
    });
    return 0;
}
