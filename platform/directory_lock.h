// An exclusive lock on a directory, held by one call of the door from the first program's
// start to the last program's end: a BSD lock (flock) on the directory itself, whose
// descriptor stays open across the exec into the next program of the call and is closed in
// every program the call starts, so that no child outlives the call holding it. The kernel
// lets the lock go when the last program of the call ends, however it ends.
#pragma once

#include <string>

namespace kestrova::platform {

enum class DirectoryHold {
    held,         // this call holds it (now, or from the program before the exec)
    busy,         // another live process holds it
    unlockable,   // it cannot be opened, or its file system takes no lock
};

DirectoryHold hold_directory(const std::string& dir);

}  // namespace kestrova::platform
