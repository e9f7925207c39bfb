// A caller's name as a drop file gives it, made fit for the screen and the log.
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The name without its control bytes (0 to 31 and 127), which the caller's terminal and the
// operator's would obey, and without the blanks around it; empty when nothing else is left.
std::string cleaned_caller_name(std::string_view name);

}  // namespace kestrova
