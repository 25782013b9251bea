// The first call through a lazily bound stub (cmake/lazy_libraries.cmake) lands here.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Laid out by the generated stubs: where the stub jumps, the function's name, the library's soname.
struct LazySlot {
    void* target;
    const char* name;
    const char* library;
};

}  // namespace

// Loads the library (once: dlopen of a loaded library only counts a reference), finds the
// function and points the slot at it. Racing first calls find the same address. A library that
// is missing ends the program as the loader does at start for a missing library.
extern "C" __attribute__((visibility("hidden"))) void* yelto_lazy_resolve(LazySlot* slot) {
    void* library = ::dlopen(slot->library, RTLD_NOW | RTLD_GLOBAL);
    void* function = library ? ::dlsym(library, slot->name) : nullptr;
    if (!function) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "yelto: error while loading shared libraries: %s\n", why ? why : slot->name);
        std::fflush(stderr);
        ::_exit(127);
    }
    __atomic_store_n(&slot->target, function, __ATOMIC_RELEASE);
    return function;
}
