// The libarchive functions that the 7-Zip catalogue reader and the extraction of a RAR,
// 7-Zip or tar member call, loaded from the shared library on first use rather than linked
// in: the viewer starts for every archive and every hand-over, most of them of kinds that
// never need libarchive, and libarchive brings a dozen more libraries with it. Each pointer has the type of libarchive's own declaration, so the
// compiler checks every call as if it went to the library directly.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace kestrova {

// The library's name as the dynamic loader finds it: the ABI its headers describe.
constexpr const char* LIBARCHIVE_LIBRARY = "libarchive.so.13";

#define KESTROVA_LIBARCHIVE_CALLS(CALL)      \
    CALL(archive_read_new)                    \
    CALL(archive_read_free)                   \
    CALL(archive_read_support_format_rar)     \
    CALL(archive_read_support_format_rar5)    \
    CALL(archive_read_support_format_7zip)    \
    CALL(archive_read_support_format_tar)     \
    CALL(archive_read_support_filter_gzip)    \
    CALL(archive_read_support_filter_bzip2)   \
    CALL(archive_read_support_filter_xz)      \
    CALL(archive_read_set_callback_data)      \
    CALL(archive_read_set_read_callback)      \
    CALL(archive_read_set_skip_callback)      \
    CALL(archive_read_set_seek_callback)      \
    CALL(archive_read_open1)                  \
    CALL(archive_read_next_header)            \
    CALL(archive_read_has_encrypted_entries)  \
    CALL(archive_read_data)                   \
    CALL(archive_entry_pathname)              \
    CALL(archive_entry_pathname_utf8)         \
    CALL(archive_entry_filetype)              \
    CALL(archive_entry_hardlink)              \
    CALL(archive_entry_size_is_set)           \
    CALL(archive_entry_size)                  \
    CALL(archive_entry_mtime_is_set)          \
    CALL(archive_entry_mtime)                 \
    CALL(archive_entry_is_encrypted)

// One pointer per function, named as the function.
struct LibarchiveCalls {
#define KESTROVA_LIBARCHIVE_FIELD(name) decltype(&::name) name = nullptr;
    KESTROVA_LIBARCHIVE_CALLS(KESTROVA_LIBARCHIVE_FIELD)
#undef KESTROVA_LIBARCHIVE_FIELD
};

// A loading of the table: every pointer set, or problem saying why not (the library
// cannot be opened, or lacks one of the functions: the dynamic loader's text).
struct LibarchiveLoad {
    LibarchiveCalls calls;
    bool loaded = false;
    std::string problem;
};

// Open the library of that name and look each function up.
LibarchiveLoad load_libarchive(const char* library);

// The table from LIBARCHIVE_LIBRARY, loaded on the first call and kept; nullptr when it
// cannot be loaded.
const LibarchiveCalls* libarchive_calls();
// Why the table could not be loaded (the dynamic loader's text); empty when it was.
std::string libarchive_problem();

}  // namespace kestrova
