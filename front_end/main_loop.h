// The front end's life after start-up: the first screen, the archive loop that hands
// each archive to the viewer, the resume path when the viewer hands back, and the end.
#pragma once

#include "front_end/startup.h"

namespace kestrova {

constexpr const char* VIEWER_PROGRAM = "VIEW.OVL";
constexpr const char* BANNER_TEXT = "Kestrova v3.4  Look inside archives before you download them\n";

[[noreturn]] void run_fresh(const StartResult& start);   // the caller import, the first screen, the loop
[[noreturn]] void run_resumed();                         // the resume path, then the loop

}  // namespace kestrova
