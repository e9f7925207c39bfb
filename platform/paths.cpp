/*
 * Turns a path written with backslashes and in whatever letter case into the spelling that is on
 * disk, then asks the system about that. The path goes through native_path and is tried as it
 * stands; failing that, resolve_path walks it component by component, searching each directory for
 * a matching entry. The queries, the delete and the directory calls resolve their argument this
 * way before they make their system call. Nothing is remembered between calls, so each one sees
 * the disk as it is then.
 */
#include "platform/paths.h"

#include "platform/cp437.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <strings.h>
#include <vector>

namespace kestrova::platform {

std::string native_path(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

static bool exists_exactly(const std::string& path)
{
    // lstat does not follow links, so a link whose target is gone still counts as an existing name
    // and keeps its spelling.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to ASCII letter case.
static bool find_case_variant(const std::string& dir, const std::string& name, std::string& found)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return false;
    bool hit = false;
    while (dirent* e = ::readdir(d)) {
        // Where several entries differ only in case, the first one readdir returns wins, and that
        // order is not defined.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            hit = true;
            break;
        }
    }
    ::closedir(d);
    return hit;
}

// The entry of dir that holds name's code page 437 letters in UTF-8, as Linux programs write
// names: a caller types code page 437 (its UTF-8 arrives as that too), and an archive
// copied onto the board keeps the UTF-8 name it was given.
static bool find_utf8_spelling(const std::string& dir, const std::string& name, std::string& found)
{
    // A name of ASCII bytes alone has no second spelling to try, which saves reading the directory
    // again.
    if (std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    std::string utf8;
    append_cp437_as_utf8(reinterpret_cast<const uint8_t*>(name.data()), name.size(), utf8);
    return find_case_variant(dir, utf8, found);
}

std::string resolve_path(std::string_view path_in)
{
    std::string path = native_path(path_in);
    if (path.empty() || exists_exactly(path))
        return path;

    std::string done;     // resolved so far, ends with '/' unless empty
    size_t pos = 0;
    if (path[0] == '/') {
        done = "/";
        pos = 1;
    }
    // Cleared at the first component that matches nothing, since nothing can exist below it; the
    // rest is copied as given. With only "data" on disk, "Data\NEW\Log.txt" becomes
    // "data/NEW/Log.txt".
    bool matching = true;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        std::string dir = done.empty() ? std::string() : done;
        // The exact spelling goes before any variant. Empty parts, from doubled or trailing
        // slashes, and the dot names are copied without a search.
        if (matching && !part.empty() && part != "." && part != ".." && !exists_exactly(dir + part)) {
            std::string variant;
            std::string where = dir.empty() ? "." : dir;
            if (find_case_variant(where, part, variant) || find_utf8_spelling(where, part, variant))
                part = variant;
            else
                matching = false;
        }
        done += part;
        if (slash == std::string::npos)
            break;
        done += '/';
        pos = slash + 1;
    }
    return done;
}

bool file_exists(std::string_view path)
{
    struct stat st;
    // stat follows links, so a link with no target gives false here although resolve_path accepts
    // its name.
    return ::stat(resolve_path(path).c_str(), &st) == 0;
}

bool is_directory(std::string_view path)
{
    struct stat st;
    return ::stat(resolve_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileKind file_kind(std::string_view path, bool follow_links)
{
    struct stat st;
    std::string resolved = resolve_path(path);
    // FileKind::link can only come from the lstat branch; when links are followed, a dangling one
    // is missing.
    if ((follow_links ? ::stat(resolved.c_str(), &st) : ::lstat(resolved.c_str(), &st)) != 0)
        return FileKind::missing;
    if (S_ISDIR(st.st_mode))
        return FileKind::directory;
    if (S_ISREG(st.st_mode))
        return FileKind::regular;
    return S_ISLNK(st.st_mode) ? FileKind::link : FileKind::other;
}

bool remove_file(std::string_view path)
{
    return ::unlink(resolve_path(path).c_str()) == 0;
}

std::vector<std::string> directory_entries(std::string_view dir_in)
{
    std::vector<std::string> names;
    std::string dir = resolve_path(dir_in);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

std::string own_path()
{
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the length has to come from its result.
    return std::string(buf.data(), size_t(n));
}

std::string current_dir_text()
{
    std::vector<char> buf(PATH_MAX + 1);
    if (::getcwd(buf.data(), buf.size()) == nullptr)
        return std::string();
    std::string dir(buf.data());
    // The root directory already ends in a slash and must not get a second one.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

bool make_directory(std::string_view path)
{
    std::string resolved = resolve_path(path);
    ::mkdir(resolved.c_str(), 0777);
    // mkdir also fails when the directory is already there, so this test decides the result
    // instead of mkdir's return value.
    return is_directory(resolved);
}

std::string absolute_path(std::string_view path)
{
    std::string resolved = resolve_path(path);
    if (!resolved.empty() && resolved[0] == '/')
        return resolved;
    // Dot names stay in the result, and an empty path gives the current directory itself.
    return current_dir_text() + resolved;
}

}  // namespace kestrova::platform
