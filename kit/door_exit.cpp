#include "kit/door_exit.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/le_bytes.h"
#include "platform/process.h"

#include <string>

namespace kestrova {

namespace {

constexpr const char* USAGE_FILE = "KESTROVA.USR";

// Usage record, 12 bytes: 0 user_record(2)  2 session_downloads(2)  4 session_kbytes(4)
// 8 clock time of the write(4).
constexpr size_t USAGE_RECORD_SIZE = 12;

void (*door_end_cleanup)() = nullptr;

[[noreturn]] void end_program(int code)
{
    if (door_end_cleanup != nullptr)
        door_end_cleanup();
    kit_prepare_exit();
    platform::exit_process(code);
}

}  // namespace

void door_exit(uint8_t reason)
{
    switch (reason) {
    case EXIT_NORMAL:
        term_puts("\nThankyou for using Kestrova!\x1b[40;0m\n", 15);
        break;
    case EXIT_ERROR:
        g_session.update_wildcat = 0;
        break;
    case EXIT_CARRIER_LOST:
        if (g_session.local_mode != 0)
            return;   // a local door ignores the carrier
        console_print("*** Loss of Carrier ***\n\n");
        break;
    case EXIT_INACTIVITY:
        term_puts("\n\nKeyboard inactivity, returning to BBS\n", 4);
        break;
    default:
        break;
    }
    if (g_session.local_mode == 0)
        com_close();
    if (g_session.update_wildcat != 0)
        usage_record_write();
    end_program(reason);
}

void usage_record_write()
{
    if (g_session.user_record == 0 || g_session.session_downloads == 0)
        return;
    uint8_t record[USAGE_RECORD_SIZE];
    put_u16le(record + 0, uint16_t(g_session.user_record));
    put_u16le(record + 2, uint16_t(g_session.session_downloads));
    put_u32le(record + 4, uint32_t(g_session.session_kbytes));
    put_u32le(record + 8, uint32_t(platform::clock().now()));
    platform::append_record(std::string(g_session.home_dir) + USAGE_FILE, record, sizeof record);
}

void on_ctrl_break()
{
    if (g_session.local_mode == 0)
        com_close();
    console_print("Ctrl Brk\n");
    end_program(0);
}

void set_door_end_cleanup(void (*cleanup)()) { door_end_cleanup = cleanup; }

void check_break()
{
    if (platform::take_break_signal())
        on_ctrl_break();
}

}  // namespace kestrova
