#pragma once

#include <map>
#include <string>
#include <string_view>

#include "audio/audio_buffer.h"

namespace yelto::StemSplit {

// The stems of one mode, by name: "center" (vocals, accompaniment), "hpss" (harmonic,
// percussive) or "bands" (bass, mid, high). Throws YeltoError::usage for another mode or a
// centre split of other than two channels.
std::map<std::string, AudioBuffer> split(const AudioBuffer& input, std::string_view mode);

}  // namespace yelto::StemSplit
