#include "core/text_size.h"

#include <string>

#include "core/error.h"
#include "core/korean_particle.h"

namespace yelto {

void checkTextSize(std::string_view value, std::string_view name, std::size_t limit, std::string_view shown) {
    if (value.size() > limit)
        throw YeltoError::usage(Particle::attach(name, "는 ") + std::string(shown) + " 이하여야 합니다.");
}

}  // namespace yelto
