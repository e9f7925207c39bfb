// A small program on the door kit for end-to-end tests: each argument is one step,
// played in order, so a test can drive the kit over real ptys as a door program would.
//
//   remote          the caller is on port 1 (KESTROVA_COM1), which is opened
//   ansi            ANSI colour on
//   clear           clear the local screen and home the cursor
//   status24:TEXT   write TEXT on status row 24 (likewise status25), cursor kept
//   puts:TEXT       TEXT in cyan; \n in TEXT is a line feed
//   lines:N         N numbered lines
//   gets:N          read a line of at most N characters and show it back
//   key             wait for one key
//   dump:FILE       write the screen model (25 rows, then "cursor COL ROW") to FILE
//   exec            hand over to a new run of this program with the remaining steps
//   exit:N          end through door_exit with reason N
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

void write_status(int row, const std::string& text)
{
    int col, r;
    scr_wherexy(col, r);
    scr_gotoxy(1, row);
    scr_put_status(text.c_str(), 0x5E);
    scr_gotoxy(col, r);
}

void dump(const std::string& file)
{
    term_flush();   // the model is fed a line, or a wait, at a time
    platform::ScreenModel& model = *kit_devices().screen;
    std::ofstream out(file);
    for (int row = 1; row <= platform::SCREEN_ROWS; ++row)
        out << model.row_text(row) << "\n";
    out << "cursor " << model.cursor_col() << " " << model.cursor_row() << "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> steps(argv + 1, argv + argc);
    g_session.local_mode = 1;
    g_session.com_port = 1;
    g_session.ansi_mode = 0;
    // Settings survive an exec in the environment, as the door's record would carry them.
    if (const char* mode = std::getenv("KIT_PROBE_MODE")) {
        std::string m = mode;
        g_session.local_mode = m.find('r') != std::string::npos ? 0 : 1;
        g_session.ansi_mode = m.find('a') != std::string::npos ? 1 : 0;
    }
    kit_start();
    if (g_session.local_mode == 0)
        com_open(1, 0);

    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        std::string arg = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
        if (step == "remote") {
            g_session.local_mode = 0;
            com_open(1, 0);
        } else if (step == "ansi") {
            g_session.ansi_mode = 1;
        } else if (step == "clear") {
            scr_clear(14);
            scr_gotoxy(1, 1);
        } else if (step.rfind("status24:", 0) == 0) {
            write_status(24, arg);
        } else if (step.rfind("status25:", 0) == 0) {
            write_status(25, arg);
        } else if (step.rfind("puts:", 0) == 0) {
            term_puts(unescape(arg).c_str(), 3);
        } else if (step.rfind("lines:", 0) == 0) {
            for (int n = 1; n <= std::atoi(arg.c_str()); ++n)
                term_puts(("line " + std::to_string(n) + "\n").c_str(), 3);
        } else if (step.rfind("gets:", 0) == 0) {
            char buf[256];
            term_gets(buf, std::atoi(arg.c_str()) > 255 ? 255 : std::atoi(arg.c_str()));
            term_newline();
            term_puts(("got [" + std::string(buf) + "]\n").c_str(), 3);
        } else if (step == "key") {
            wait_key_until(0);
        } else if (step.rfind("dump:", 0) == 0) {
            dump(arg);
        } else if (step == "exec") {
            std::string mode = std::string(g_session.local_mode == 0 ? "r" : "") + (g_session.ansi_mode ? "a" : "");
            ::setenv("KIT_PROBE_MODE", mode.c_str(), 1);
            std::vector<std::string> rest{argv[0]};
            rest.insert(rest.end(), steps.begin() + long(i) + 1, steps.end());
            if (g_session.local_mode == 0)
                com_close();
            kit_prepare_exec();
            platform::exec_replace(platform::own_path(), rest);
            return 255;
        } else if (step.rfind("exit:", 0) == 0) {
            door_exit(uint8_t(std::atoi(arg.c_str())));
        } else {
            std::fprintf(stderr, "kit_probe: unknown step %s\n", step.c_str());
            return 99;
        }
    }
    door_exit(0);
    return 0;
}
