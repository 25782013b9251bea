// The big-data tools' field splitter: its byte path must give what the cluster path gives.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "power/big_data.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    for (char separator : {',', '\t'}) {
        const BigData::Fields fast = BigData::fields(input, separator);
        const BigData::Fields slow = BigData::clusterFields(input, separator);
        if (fast.fields != slow.fields || fast.open != slow.open) fuzz::fail("the byte path differs from the clusters");
    }
    return 0;
}
