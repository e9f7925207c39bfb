// The front end's life after start-up: the first screen, the archive loop that hands
// each archive to the viewer, the resume path when the viewer hands back, and the end.
#pragma once

#include "front_end/startup.h"
#include <string>

namespace kestrova {

constexpr const char* VIEWER_PROGRAM = "VIEW.OVL";
constexpr const char* BANNER_TAIL = "  Look inside archives before you download them\n";

// The options file, the caller import, the work directory's test and clean-up, the first
// screen, then the loop.
[[noreturn]] void run_fresh(const StartResult& start);
[[noreturn]] void run_resumed();  // the resume path, then the loop

// A name the caller typed is a file name: one with a directory part ("/", "\", a drive
// letter and ":", a ".." component) names a place outside the file area.
bool names_a_place_outside(const std::string& typed);

}  // namespace kestrova
