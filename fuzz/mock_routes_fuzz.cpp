// JSON text as a mock route document: it either fails with a usage error or gives routes whose
// statuses are three digits and whose headers are safe to put on the wire.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/error.h"
#include "testkit/mock_routes.h"

using namespace yelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    try {
        for (const MockRoute& route : MockRoutes::routes(*value)) {
            if (route.status < 100 || route.status > 999) std::abort();
            if (route.headers) {
                for (const auto& [name, text] : *route.headers) {
                    if (name.empty() || name.find_first_of(" :\r\n") != std::string::npos) std::abort();
                    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
                }
            }
            (void)route.toJSON();
        }
    } catch (const YeltoError& error) {
        if (error.kind() != YeltoError::Kind::Usage) std::abort();
    }
    return 0;
}
