#include "platform/shared_library.h"

#include <dlfcn.h>

namespace kestrova::platform {

namespace {

std::string loader_error(const char* fallback)
{
    const char* text = ::dlerror();
    return text != nullptr ? text : fallback;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* name)
{
    ::dlerror();
    handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        error_ = loader_error("cannot be opened");
}

void* SharedLibrary::symbol(const char* name)
{
    if (handle_ == nullptr)
        return nullptr;
    // A symbol may be defined as null: only dlerror tells a missing one apart.
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (const char* text = ::dlerror(); text != nullptr) {
        error_ = text;
        return nullptr;
    }
    if (address == nullptr)
        error_ = std::string(name) + ": defined as null";
    return address;
}

}  // namespace kestrova::platform
