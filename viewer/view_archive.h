// The viewer's work for one archive: open it, list its catalogue, and serve the caller's
// commands until an empty command line or the end of the time limit.
#pragma once

#include <string>

namespace kestrova {

void view_archive(const std::string& archive_path, const std::string& temp_dir);

}  // namespace kestrova
