// The version of the door, shown by each program that names one; the build reads the
// package's version from this line too.
#pragma once

namespace kestrova {

inline constexpr char VERSION_TEXT[] = "3.4";

}  // namespace kestrova
