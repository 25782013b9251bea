#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screen/device_types.h"

namespace yelto::ComputeDevices {

// The compute units text recognition runs on here: the CPU only.
std::vector<ComputeChoice> forOCR();

// The offered unit of that kind, else none: cpu gives cpu; ane and gpu are not offered.
std::optional<ComputeChoice> device(ComputeChoice choice);

// The machine's compute units, one line each ("cpu\tCPU (…)", "gpu\t…"), then
// "\nOCR이 받는 칩: " and the units of forOCR joined with ", ". No final line feed.
std::string describe();

}  // namespace yelto::ComputeDevices
