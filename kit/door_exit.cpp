/*
 * Ends the door by door_exit for a reason code or on_ctrl_break for the break signal, which meet
 * in end_program. Both set the ending flag before their last output, flush, and close the line
 * when local_mode is 0. The flag tells a second door_exit, raised by a failed write during the
 * first, to drop what is pending instead of sending it again.
 */
#include "kit/door_exit.h"

#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/le_bytes.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "records/session_record.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

constexpr const char* USAGE_FILE = "KESTROVA.USR";

// Usage record, 12 bytes: 0 user_record(2)  2 session_downloads(2)  4 session_kbytes(4)
// 8 clock time of the write(4).
constexpr size_t USAGE_RECORD_SIZE = 12;

struct Cleanup {
    int handle;
    std::function<void()> work;
};

std::vector<Cleanup>& cleanups()
{
    static std::vector<Cleanup> list;
    return list;
}

// Handles count up from 1 and are not reused, so cancelling one whose work has left the list does
// nothing.
int next_handle = 1;
bool ending = false;

[[noreturn]] void end_program(int code)
{
    // The list is emptied first, so work that registers or cancels a cleanup cannot disturb this
    // loop.
    std::vector<Cleanup> work;
    work.swap(cleanups());
    for (auto it = work.rbegin(); it != work.rend(); ++it)
        it->work();
    kit_prepare_exit();
    ending = false;
    platform::exit_process(code);
}

}  // namespace

int at_door_end(std::function<void()> work)
{
    int handle = next_handle++;
    cleanups().push_back(Cleanup{handle, std::move(work)});
    return handle;
}

void cancel_at_door_end(int handle)
{
    std::vector<Cleanup>& list = cleanups();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->handle == handle) {
            list.erase(it);
            return;
        }
    }
}

void door_exit(uint8_t reason)
{
    if (ending) {
        // The line failed while the last message went out: finish without it.
        term_discard_pending();
        reason = EXIT_CARRIER_LOST;
    }
    ending = true;
    platform::hold_ending_signals();
    switch (reason) {
    case EXIT_NORMAL:
        term_puts("\nThankyou for using Kestrova!\x1b[40;0m\n", 15);
        break;
    case EXIT_ERROR:
        // Cleared so that the test below skips the usage record.
        g_session.update_wildcat = 0;
        break;
    case EXIT_CARRIER_LOST:
        // Nothing more can reach the caller, so the flush below must find nothing to send.
        term_discard_pending();
        console_print("*** Loss of Carrier ***\n\n");
        break;
    case EXIT_INACTIVITY:
        term_puts("\n\nKeyboard inactivity, returning to BBS\n", 4);
        break;
    default:
        break;
    }
    term_flush();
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
    // Low byte first: 300 downloads (0x012C) are stored as 2C 01 at offsets 2 and 3.
    put_u16le(record + 2, uint16_t(g_session.session_downloads));
    put_u32le(record + 4, uint32_t(g_session.session_kbytes));
    put_u32le(record + 8, uint32_t(platform::clock().now()));
    // The name is joined on as it is, so home_dir must bring its own trailing separator.
    std::string path = std::string(g_session.home_dir) + USAGE_FILE;
    if (!platform::append_record(path, record, sizeof record))
        console_print(("Cannot access " + path + "\n").c_str());
}

void on_ctrl_break()
{
    // Set before the flush, so that check_hangup does not start door_exit in the middle of this
    // ending.
    ending = true;
    platform::hold_ending_signals();
    term_flush();
    if (g_session.local_mode == 0)
        com_close();
    console_print("Ctrl Brk\n");
    end_program(0);
}

void check_break()
{
    if (platform::take_break_signal())
        on_ctrl_break();
}

void check_hangup()
{
    if (platform::hangup_signalled() && !ending)
        door_exit(EXIT_CARRIER_LOST);
}

bool door_is_ending() { return ending; }

// Only reports, where check_hangup would end the door.
bool call_is_gone() { return platform::hangup_signalled() || com_carrier() == 0; }

}  // namespace kestrova
