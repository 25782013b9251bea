#include "core/engines.h"

#include <cstdlib>
#include <system_error>

#include "core/files.h"

namespace yelto {

std::filesystem::path DediZivaroz::defaultDataDirectory() {
    if (const char* dir = std::getenv("YELTO_DATA_DIR"); dir && *dir) {
        std::filesystem::path path(dir);
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        return ec ? path : absolute;
    }
    return userDataDirectory();
}

std::filesystem::path DediZivaroz::userDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        std::filesystem::path path(xdg);
        if (path.is_absolute()) return path / "yelto";
    }
    return homeDirectory() / ".local" / "share" / "yelto";
}

}  // namespace yelto
