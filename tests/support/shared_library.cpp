/*
 * Wraps the system's loader in an object that holds one library handle, with one version for
 * Windows and one for dlopen systems. A library that cannot be loaded makes the constructor throw,
 * so a finished object has a handle and the destructor can release it unchecked. Addresses from
 * find and symbol hold only while the library stays loaded.
 */
#include "tests/support/shared_library.h"

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vambrix::testing {

#if defined(_WIN32)

namespace {

constexpr DWORD PATH_MAX_CHARS = 32768;

std::string lastErrorText() { return "error " + std::to_string(GetLastError()); }

}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& file) {
    handle_ = LoadLibraryW(file.c_str());
    if (handle_ == nullptr) {
        throw std::runtime_error("LoadLibrary " + file.string() + ": " + lastErrorText());
    }
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::find(const char* name) const {
    // GetProcAddress hands out any export as a function address.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* SharedLibrary::symbol(const char* name) const {
    void* address = find(name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("GetProcAddress ") + name + ": " + lastErrorText());
    }
    return address;
}

std::filesystem::path runningProgramFolder() {
    std::wstring buffer(PATH_MAX_CHARS, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), PATH_MAX_CHARS);
    // The length leaves out the terminator, and without the cut the path would keep the buffer's
    // trailing zeros.
    buffer.resize(length);
    return std::filesystem::path(buffer).parent_path();
}

#else

SharedLibrary::SharedLibrary(const std::filesystem::path& file) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::find(const char* name) const { return dlsym(handle_, name); }

void* SharedLibrary::symbol(const char* name) const {
    void* address = find(name);
    if (address == nullptr) throw std::runtime_error(std::string("dlsym: ") + dlerror());
    return address;
}

std::filesystem::path runningProgramFolder() {
    // The link in /proc names the running executable itself, whatever the working directory;
    // read_symlink throws if it cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

#endif

}  // namespace vambrix::testing
