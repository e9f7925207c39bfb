#include "platform/directory_lock.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova::platform {

namespace {

// The descriptors of the held directories, as the next program of the call finds them.
constexpr const char* HELD_VARIABLE = "KESTROVA_HELD_DIRECTORIES";

struct Held {
    int fd;
    dev_t device;
    ino_t inode;
};

std::vector<Held>& held()
{
    static std::vector<Held> list;
    return list;
}

// After fork, in the child about to become another program: the call's locks stay with
// the call.
void close_held_in_child()
{
    for (const Held& h : held())
        ::close(h.fd);
}

void publish()
{
    std::string fds;
    for (const Held& h : held())
        fds += (fds.empty() ? "" : ",") + std::to_string(h.fd);
    ::setenv(HELD_VARIABLE, fds.c_str(), 1);
}

// The directories the program before the exec held, once per program.
void take_inherited()
{
    static bool taken = false;
    if (taken)
        return;
    taken = true;
    ::pthread_atfork(nullptr, nullptr, close_held_in_child);
    const char* text = std::getenv(HELD_VARIABLE);
    for (const char* p = text; p != nullptr && *p != '\0';) {
        char* end = nullptr;
        long fd = std::strtol(p, &end, 10);
        if (end == p)
            break;
        struct stat st;
        if (fd > 2 && fd < 65536 && ::fstat(int(fd), &st) == 0 && S_ISDIR(st.st_mode))
            held().push_back({int(fd), st.st_dev, st.st_ino});
        p = *end == ',' ? end + 1 : end;
    }
}

DirectoryHold lock(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno == EWOULDBLOCK ? DirectoryHold::busy : DirectoryHold::unlockable;
    }
    return DirectoryHold::held;
}

}  // namespace

DirectoryHold hold_directory(const std::string& dir)
{
    take_inherited();
    int fd = ::open(resolve_path(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return DirectoryHold::unlockable;
    }
    // Asked again (the current and the work directory are one, or the program before the
    // exec took it): the one lock there is.
    for (const Held& h : held()) {
        if (h.device == st.st_dev && h.inode == st.st_ino) {
            ::close(fd);
            return lock(h.fd);
        }
    }
    DirectoryHold result = lock(fd);
    if (result != DirectoryHold::held) {
        ::close(fd);
        return result;
    }
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
    held().push_back({fd, st.st_dev, st.st_ino});
    publish();
    return result;
}

}  // namespace kestrova::platform
