// The drop files that BBS packages write for a door: DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF
// and CALLINFO.BBS. Each host writes its own dialect (line ends, blank or constant fields,
// seconds where minutes belong), so every value is checked before it is taken, and a
// value that cannot be trusted is left out rather than guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

enum class DropFileKind { door32, door_sys, dorinfo, callinfo };

// The kind a file name says, without regard to letter case: DOOR32.SYS, DOOR.SYS,
// DORINFO<x>.DEF (x one letter or digit), CALLINFO.BBS; nullopt for any other name.
std::optional<DropFileKind> drop_file_kind(std::string_view file_name);

// The names of the kinds, in the order they are taken, for messages: "DOOR32.SYS, DOOR.SYS,
// DORINFO<n>.DEF, CALLINFO.BBS".
std::string drop_file_names();

// The drop file to read in dir: the first of DOOR32.SYS, DOOR.SYS, DORINFO1.DEF, another
// DORINFO<x>.DEF (the lowest x), CALLINFO.BBS, names matched without regard to letter case.
// The path of the file as it lies there, or nullopt when the directory holds none.
std::optional<std::string> find_drop_file(std::string_view dir);

// What a drop file tells of its caller. A value left empty was not given, or could not be
// trusted; the door then keeps its own setting.
struct CallerData {
    std::optional<std::string> name;       // real name, else the alias; no control bytes
    std::optional<int> minutes_left;       // 0 to 1440
    std::optional<bool> ansi;
    std::optional<int32_t> line_rate;      // bits per second
    std::optional<int> user_record;        // 1 to 32767
    std::optional<int32_t> kbytes_today;
    std::optional<int32_t> kbytes_per_day; // empty: no limit
    std::optional<int32_t> files_today;
    std::optional<int32_t> files_per_day;  // empty: no limit
    // DOOR32.SYS lines 1 and 2, line kind and handle: read, never obeyed, because hosts
    // on Linux disagree on them. The port word on the command line chooses the line.
    std::optional<int> door32_line_kind;
    std::optional<int> door32_handle;
};

// Read the bytes of a drop file of the given kind. Lines end in CR LF, LF or CR; a Ctrl-Z
// ends the file; a short file is read as far as it goes. CALLINFO.BBS has its own reader
// (front_end/callinfo.h) and gives nothing here.
CallerData read_drop_file(DropFileKind kind, std::span<const uint8_t> bytes);

}  // namespace kestrova
