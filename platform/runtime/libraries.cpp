// Dynamic libraries.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime.h"

extern "C" {

HMODULE LoadLibraryA(const char* path) {
    if (!path || !*path) return nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here and not at some later call;
    // RTLD_LOCAL keeps its symbols from being used to resolve those of libraries loaded
    // afterwards.
    return static_cast<HMODULE>(::dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<FARPROC>(::dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0 ? TRUE : FALSE; }

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::string path;
    if (!module) {
        std::vector<char> link(4096);
        ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size() - 1);
        if (n <= 0) return 0;
        // readlink writes no NUL, so the length it returned marks the end.
        path.assign(link.data(), static_cast<size_t>(n));
    } else {
        struct link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return 0;
        path = map->l_name;
    }
    // Cut short as the system does: the copy always ends in a NUL.
    DWORD copied = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
    // With a path of 20 characters and a size of 8, copied is 7 and the NUL takes the last byte.
    std::memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
    return copied;
}

}  // extern "C"
