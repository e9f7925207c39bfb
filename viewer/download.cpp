#include "viewer/download.h"

#include "records/session_record.h"
#include "kit/activity_log.h"
#include "kit/caller_terminal.h"
#include "kit/colours.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "records/letter_case.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "viewer/member_actions.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kestrova {

namespace {

constexpr int RETRY_ANSWER_CHARS = 3;
constexpr int64_t BYTES_PER_KBYTE = 1024;

struct Rate {
    uint8_t baud_code;
    int32_t bytes_per_minute;
};
constexpr Rate RATES[] = {{2, 1719}, {4, 6480}, {0, 13680}, {6, 13680},
                          // 19200, 38400, 57600, 115200, 230400, 460800 and 921600 bps, from drop files
                          {10, 109440}, {11, 218880}, {12, 328320}, {13, 656640},
                          {14, 1313280}, {15, 2626560}, {16, 5253120}};
constexpr int32_t FASTEST_RATE = 54720;   // every other speed class

struct Protocol {
    char key;
    const char* command;
};
constexpr Protocol PROTOCOLS[] = {{'X', "sx"}, {'Y', "sb"}, {'Z', "sz"}};
constexpr char ABORT_KEY = 'A';

int32_t bytes_per_minute(uint8_t baud_code)
{
    for (const Rate& r : RATES)
        if (r.baud_code == baud_code)
            return r.bytes_per_minute;
    return FASTEST_RATE;
}

const char* protocol_command(char key)
{
    for (const Protocol& p : PROTOCOLS)
        if (p.key == key)
            return p.command;
    return nullptr;
}

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Counters wrap as the record's fixed widths do.
int32_t add_wrapping(int32_t counter, int64_t amount) { return int32_t(uint32_t(counter) + uint32_t(amount)); }
int16_t add_wrapping(int16_t counter, int amount) { return int16_t(uint16_t(counter) + uint16_t(amount)); }

// X, Y, Z, or A for abort.
char choose_protocol()
{
    for (;;) {
        term_prompt("\nProtocol [X]modem, [Y]modem, [Z]modem, [A]bort? ", colour::PROMPT);
        char key = char(upper(wait_key()));
        if (key == ABORT_KEY || protocol_command(key) != nullptr)
            return key;
    }
}

bool names_directory(const std::string& program)
{
    return program.find('/') != std::string::npos || program.find('\\') != std::string::npos;
}

// A batch file is read by the command interpreter: it needs no execute permission.
std::optional<std::string> locate_transfer_program(const std::string& program, bool batch)
{
    if (!names_directory(program))
        return batch ? child_programs().find_batch_file(program) : child_programs().find_program(program);
    if (!platform::file_exists(program))
        return std::nullopt;
    return platform::resolve_path(program);
}

// The transfer program, behind the relay where the line has one. Where the door cannot see
// the line, neither an untouched line nor a whole close is known.
platform::RelayedRun run_transfer(const platform::ChildPlan& child)
{
    platform::ChildPrograms& programs = child_programs();
    if (!programs.relays(kit_line())) {
        platform::RelayedRun run;
        run.status = programs.run(child);
        return run;
    }
    return programs.run_relayed(child, kit_line(), g_session.com_port);
}

void count_download(int64_t length)
{
    int64_t kbytes = length / BYTES_PER_KBYTE;
    g_session.daily_kbytes = add_wrapping(g_session.daily_kbytes, kbytes);
    g_session.session_kbytes = add_wrapping(g_session.session_kbytes, kbytes);
    g_session.daily_downloads = add_wrapping(g_session.daily_downloads, int64_t(1));
    g_session.total_downloads = add_wrapping(g_session.total_downloads, 1);
    g_session.session_downloads = add_wrapping(g_session.session_downloads, 1);
}

}  // namespace

int estimate_transfer_minutes(int64_t length)
{
    // 64-bit: a file of some 36 MB would overflow 32 bits and pass the time check.
    int64_t seconds = length * 60 / bytes_per_minute(g_session.baud_code);
    term_puts(format_text("\nTransfer Time: %02lld:%02lld seconds\n", (long long)(seconds / 60),
                          (long long)(seconds % 60)).c_str(),
              colour::MAGENTA);
    int64_t minutes = seconds / 60;
    return minutes > INT_MAX ? INT_MAX : int(minutes);
}

int64_t call_deadline()
{
    return int64_t(uint32_t(g_session.start_time)) + int64_t(g_session.time_limit) * 60;
}

int run_dsz(const std::string& path, char key, const std::string& logged)
{
    const char* command = protocol_command(key);
    if (command == nullptr)
        return -1;
    std::string shown = member_file_name(path);
    // A name longer than the line has room for is cut, as in the listing.
    const int ready_room = caller_line_room() - int(std::strlen("Ready to send [  ] using Xmodem"));
    term_prompt(format_text("\nReady to send [ %s ] using %cmodem\n", fitted_name(shown, ready_room).c_str(), key).c_str(),
                colour::PROMPT);

    int result;
    bool line_untouched = false;
    bool zmodem_closed = false;
    if (g_session.local_mode == 1) {
        // Nobody is on a serial line in local mode: the file goes into downloads/ here.
        platform::make_directory(LOCAL_DOWNLOADS_DIR);
        std::string copy = std::string(LOCAL_DOWNLOADS_DIR) + shown;
        result = platform::copy_file(path, copy) ? 0 : 1;
        if (result == 0)
            term_prompt(format_text("Copied to [%s]\n", fitted_name(copy, caller_line_room() - int(std::strlen("Copied to []"))).c_str()).c_str(),
                        colour::PROMPT);
    } else {
        ScreenAside aside;
        term_color(colour::CYAN);
        std::string program = platform::environment_value(TRANSFER_PROGRAM_VARIABLE).value_or(DEFAULT_TRANSFER_PROGRAM);
        size_t dot = program.rfind('.');
        std::string program_name = dot == std::string::npos ? program : program.substr(0, dot);
        program = to_lower_ascii(program);
        bool batch = program.find(".bat") != std::string::npos;
        std::string port = std::to_string(g_session.com_port);

        term_flush();
        // Behind the relay the door sees the line during the transfer; until a program runs,
        // nothing passes it.
        line_untouched = child_programs().relays(kit_line());
        std::optional<std::string> found = locate_transfer_program(program, batch);
        // The file as it lies on the disk: the archiver made its name's letters, which need
        // not be those the catalogue shows, and a program of the sysop's need not look for
        // it without regard to case.
        std::string file = platform::resolve_path(path);
        if (!found) {
            result = -1;
        } else {
            // A batch file runs as /bin/sh FILE port N cmd path: no byte of the path reaches a
            // shell as syntax.
            platform::ChildPlan child = batch ? platform::batch_file_child(*found, {"port", port, command, file})
                                              : platform::program_child(*found, {program_name, "port", port, command, file});
            // A transfer still running when the call's time is up is ended.
            child.limits = call_limits();
            platform::RelayedRun run = run_transfer(child);
            result = run.status;
            line_untouched = run.line_untouched;
            zmodem_closed = run.zmodem_closed;
            // A batch file's own status counts for nothing, unless it did not end by itself:
            // a shell that a hang-up ended wrote no error file.
            if (batch && result != -1)
                result = platform::file_exists(TRANSFER_FAILED_FILE) ? 1 : 0;
            platform::remove_file(TRANSFER_FAILED_FILE);
        }
        // A caller who left during the transfer did not get the file, whatever the program says.
        if (result == 0 && call_is_gone())
            result = -1;
    }
    const std::string& named = logged.empty() ? path : logged;
    if (result == 0)
        log_write(format_text("  * Downloaded [%s]\r\n", named.c_str()).c_str());
    else
        log_write(format_text("  * Aborted transfer of [%s] Status %d\r\n", named.c_str(), result).c_str());
    // What the caller's transfer program sends after ours has ended (the tail of the
    // closing exchange) is no command. When the relay saw no byte pass either way, no
    // exchange took place and there is no tail to wait for; when it saw the whole Zmodem
    // close, only the rest of that exchange can come, and the prompt comes at once. Any
    // other end (Xmodem, Ymodem, an aborted session, a line the door cannot see) waits for
    // the line to go quiet.
    if (line_untouched)
        com_flush();
    else if (zmodem_closed)
        com_discard_closing_tail();
    else
        com_discard_until_quiet();
    return result;
}

namespace {

// Check the time, ask for the protocol and send the file at path, retrying on request.
void send_file(const std::string& path, const std::string& name, const std::string& logged)
{
    int64_t length = platform::InputFile(path).size();
    int minutes = estimate_transfer_minutes(length);
    if (minutes > g_session.time_limit) {
        const char* refusal = "Insufficient time remaining to download ";
        term_puts(refusal, colour::ERROR);
        term_puts(fitted_name(name, caller_line_room() - int(std::strlen(refusal))).c_str(), colour::PROMPT);
        return;
    }
    char key = choose_protocol();
    if (key == ABORT_KEY)
        return;
    for (;;) {
        if (run_dsz(path, key, logged) == 0) {
            term_puts("\nFile transfer successfully completed!\n", colour::PROMPT);
            count_download(length);
            return;
        }
        term_puts("\nFile transfer aborted!\n", colour::ERROR);
        if (platform::clock().now() >= call_deadline())
            return;   // the time is up: the command loop ends the call
        term_puts("Error in transfer, try again? ", colour::PROMPT);
        char answer[RETRY_ANSWER_CHARS + 1];
        term_gets(answer, RETRY_ANSWER_CHARS);
        if (upper(answer[0]) == 'N')
            return;
    }
}

}  // namespace

void download_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                     const std::string& temp_dir, const std::string& asked)
{
    std::string path = work_path_of(member, temp_dir, asked);
    // The extracted member: deleted however this ends.
    WorkFile work(path);
    if (Fetched fetched = fetch_member(archive, catalogue, member, temp_dir, asked); fetched != Fetched::yes) {
        say_not_fetched(fetched, path);
        return;
    }
    send_file(path, asked.empty() ? member.shown_name : asked, logged_path(catalogue, path));
}

void download_work_file(const std::string& path, const std::string& name, const std::string& logged)
{
    WorkFile work(path);
    if (!is_plain_file(path)) {
        say_cannot_access(path);
        return;
    }
    send_file(path, name, logged);
}

}  // namespace kestrova
