// KESTROVA.EXE, the door proper.
#include "front_end/main_loop.h"
#include "front_end/startup.h"
#include "platform/paths.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace kestrova;
    std::vector<std::string> words(argv + 1, argv + argc);
    StartResult start = front_end_startup(words, platform::own_path());
    // Neither run_fresh nor run_resumed returns, since both end in archive_loop, so no case falls
    // into the next; only Exit reaches the return below.
    switch (start.kind) {
    case StartKind::Fresh: run_fresh(start);
    case StartKind::Resume: run_resumed();
    case StartKind::Exit: break;
    }
    return start.exit_code;
}
