// VIEW.OVL: serves the caller on one archive, then hands back to the front end.
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/node_lock.h"
#include "kit/port.h"
#include "platform/signals.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "viewer/view_archive.h"

#include <string>

int main(int argc, char** argv)
{
    using namespace kestrova;
    if (argc != 2)
        return 1;
    std::string archive = argv[1];
    std::string own = platform::own_path();
    size_t slash = own.rfind('/');
    if (slash == std::string::npos)
        return 0;
    set_text_field(g_session.home_dir, PATH_FIELD, own.substr(0, slash + 1).c_str());
    kit_start();
    if (!hold_node_directory(platform::current_dir_text()))
        refuse_busy_node(RefusedAt::viewer_start);   // started by hand where a call works: not its record
    if (!session_read()) {
        console_print("Cannot access KESTROVA.DAT\n");
        kit_prepare_exit();
        return 1;
    }
    // The session ends here when the caller hangs up, idles or the sysop breaks in: the
    // record must not be left for the next caller's door to resume.
    int record_cleanup = at_door_end([] { platform::remove_file(SESSION_FILE); });
    if (g_session.local_mode == 0)
        com_open(g_session.com_port, 0);
    view_archive(archive, g_session.temp_dir);
    if (g_session.local_mode == 0)
        com_close();
    cancel_at_door_end(record_cleanup);
    if (!session_write()) {
        console_print("Cannot access KESTROVA.DAT\n");
        door_exit(EXIT_ERROR);
    }
    // Beside the viewer, wherever the home directory is.
    std::string front_end = own.substr(0, slash + 1) + "KESTROVA.EXE";
    kit_prepare_exec();
    platform::exec_replace(front_end, {front_end, "VIEW.OVL"});
    kit_prepare_exit();
    return 255;
}
