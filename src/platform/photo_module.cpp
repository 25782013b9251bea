#include "platform/photo_module.h"

#include <dlfcn.h>

#include <filesystem>

#include "core/error.h"
#include "core/process.h"

namespace yelto::PhotoModule {
namespace {

struct Loaded {
    const API* api = nullptr;
    std::string error;
};

Loaded load() {
    Loaded out;
    if (yelto_photo_module) {
        out.api = yelto_photo_module();
        return out;
    }
    std::string path;
    try {
        path = (std::filesystem::path(Process::selfPath()).parent_path() / kFileName).string();
    } catch (const std::exception& e) {
        out.error = std::string("사진 모듈을 찾을 수 없습니다: ") + e.what();
        return out;
    }
    // Local binding: the module's exiv2, dlib and OpenCV symbols serve only the module.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        out.error = "사진 모듈을 불러올 수 없습니다: " + path + " (" + (why ? why : "dlopen") + ")";
        return out;
    }
    using Entry = const API* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "yelto_photo_module"));
    const API* table = entry ? entry() : nullptr;
    if (!table || table->version != kVersion) {
        out.error = "사진 모듈의 판이 맞지 않습니다: " + path + " (yelto와 함께 다시 빌드하세요)";
        return out;
    }
    out.api = table;
    return out;
}

}  // namespace

const API& api() {
    static const Loaded loaded = load();
    if (!loaded.api) throw YeltoError::failed(loaded.error);
    return *loaded.api;
}

}  // namespace yelto::PhotoModule
