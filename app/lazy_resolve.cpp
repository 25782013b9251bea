// The first call through a lazily bound stub (cmake/lazy_libraries.cmake) lands here.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

// Laid out by the generated stubs in read-only data: where the stub's slot is, the function's
// name and the library's soname, each as an offset from the field that holds it, so that the
// entries need no relocation at start.
struct LazyEntry {
    std::int32_t slot;
    std::int32_t name;
    std::int32_t library;
};

template <typename T>
T* at(const std::int32_t& field) {
    return reinterpret_cast<T*>(reinterpret_cast<std::intptr_t>(&field) + field);
}

}  // namespace

// Loads the library (once: dlopen of a loaded library only counts a reference), finds the
// function and points the slot at it. Racing first calls find the same address. A library that
// is missing ends the program as the loader does at start for a missing library.
extern "C" __attribute__((visibility("hidden"))) void* yelto_lazy_resolve(const LazyEntry* entry) {
    const char* name = at<const char>(entry->name);
    void* library = ::dlopen(at<const char>(entry->library), RTLD_NOW | RTLD_GLOBAL);
    void* function = library ? ::dlsym(library, name) : nullptr;
    if (!function) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "yelto: error while loading shared libraries: %s\n", why ? why : name);
        std::fflush(stderr);
        ::_exit(127);
    }
    __atomic_store_n(at<void*>(entry->slot), function, __ATOMIC_RELEASE);
    return function;
}
