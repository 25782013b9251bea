// JSON text as posture samples replayed through one coach: decoding fails only with a usage
// error; alerts come in time order of their samples and the status encodes.

#include <cstddef>
#include <cstdint>

#include "core/output.h"
#include "fuzz_input.h"
#include "vision/posture_coach.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(fuzz::text(data, size));
    if (!value || !value->isArray()) return 0;
    fuzz::allowingYeltoError([&] {
        std::vector<PostureSample> samples;
        for (std::size_t i = 0; i < value->arrayValue()->size(); ++i)
            samples.push_back(PostureSample::fromJSON((*value->arrayValue())[i], i));
        PostureCoach coach;
        std::vector<CoachAlert> alerts;
        for (const auto& s : samples)
            for (auto& a : coach.add(s)) {
                if (a.time != s.time) fuzz::fail("an alert away from its sample");
                alerts.push_back(std::move(a));
            }
        const CoachStatus status = coach.status(samples.empty() ? 0 : samples.back().time, alerts);
        if (status.alerts.size() != alerts.size()) fuzz::fail("alerts lost");
        (void)encoded(status.toJSON());
    });
    return 0;
}
