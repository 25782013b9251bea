#pragma once

#include <string>
#include <string_view>

namespace yelto {

// Hides the secrets in text that leaves the machine or reaches an AI client (previews, hints).
namespace SecretMask {

// The marker put in place of each hidden value.
inline constexpr std::string_view marker = "[비밀값]";

// text with every value the personal-data scanner reports as a private key, an API key or a
// password replaced by marker; everything else unchanged. Pure; safe from any thread.
std::string maskSecrets(std::string_view text);

}  // namespace SecretMask

}  // namespace yelto
