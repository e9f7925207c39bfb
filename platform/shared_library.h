// A shared library opened by name while the program runs, and the addresses of its symbols.
#pragma once

#include <string>

namespace kestrova::platform {

// Opened with every symbol it needs bound at once (RTLD_NOW), so that a library that
// cannot be used fails here rather than at its first call, and with its own symbols kept
// to itself (RTLD_LOCAL). It is never closed: the addresses handed out stay good to the end
// of the program, wherever they were kept. Opening a library that is already loaded (linked
// in, or opened before) gives the same library again.
class SharedLibrary {
public:
    // name as the dynamic loader looks it up ("libarchive.so.13"), or a path.
    explicit SharedLibrary(const char* name);

    bool is_open() const { return handle_ != nullptr; }
    // The dynamic loader's own text of why the open or the last lookup failed; empty while
    // nothing has.
    const std::string& error() const { return error_; }
    // The symbol's address; nullptr, with error() saying why, when the library is not
    // open or has no such symbol.
    void* symbol(const char* name);
    // Point call at the symbol of that name, taken to be a function of call's type; false,
    // and call nullptr, where symbol() has none.
    template <class Function>
    bool bind(Function*& call, const char* name)
    {
        call = reinterpret_cast<Function*>(symbol(name));
        return call != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace kestrova::platform
