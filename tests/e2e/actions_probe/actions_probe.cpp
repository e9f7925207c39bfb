// A small program for end-to-end tests of the member actions: it reads an archive's
// catalogue with the readers, then plays the caller's commands as the viewer's menu would
// hand them over, so that tests drive reading, downloads and the marked-file archive over
// real ptys with real child programs. Each argument is one step, in order:
//
//   remote          the caller is on port 1 (KESTROVA_COM1), which is opened
//   ansi            ANSI colour on
//   port:N          com_port (default 1)
//   temp:DIR        temp_dir (ending in "/"); home:DIR home_dir; log: logging on
//   baud:N          baud_code; time:N time_limit (default 60)
//   extractor:N     the archive-type code before the archive is opened
//   open:ARCHIVE    take the type from the name and read the catalogue (listed to the caller)
//   say:TEXT        TEXT to the caller, a marker between steps
//   read:TEXT       the read command for TEXT (a member name or number)
//   download:TEXT   find the member as the download command does, then download it
//   mark:TEXT       find the member and mark it
//   marked          download the marked members
//   counters:FILE   write the download counters to FILE
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/files.h"
#include "viewer/download.h"
#include "viewer/marked.h"
#include "viewer/member.h"
#include "viewer/readers/archive_type.h"
#include "viewer/readers/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

void set_field(char* field, const std::string& text)
{
    if (!set_text_field(field, PATH_FIELD, text.c_str())) {
        std::fprintf(stderr, "actions_probe: %s is too long\n", text.c_str());
        std::exit(99);
    }
}

void member_text(MemberText& text, const std::string& typed)
{
    std::snprintf(text, sizeof text, "%s", typed.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> steps(argv + 1, argv + argc);
    g_session.local_mode = 1;
    g_session.com_port = 1;
    g_session.ansi_mode = 0;
    g_session.time_limit = 60;
    kit_start();

    std::string archive;
    uint8_t mark_table[MARK_TABLE_SIZE] = {};
    for (const std::string& step : steps) {
        size_t colon = step.find(':');
        std::string word = step.substr(0, colon);
        std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (word == "remote") {
            g_session.local_mode = 0;
            com_open(g_session.com_port, 0);
        } else if (word == "ansi") {
            g_session.ansi_mode = 1;
        } else if (word == "port") {
            g_session.com_port = uint8_t(std::atoi(arg.c_str()));
        } else if (word == "temp") {
            set_field(g_session.temp_dir, arg);
        } else if (word == "home") {
            set_field(g_session.home_dir, arg);
        } else if (word == "log") {
            g_session.log_calls = 1;
        } else if (word == "baud") {
            g_session.baud_code = uint8_t(std::atoi(arg.c_str()));
        } else if (word == "time") {
            g_session.time_limit = int16_t(std::atoi(arg.c_str()));
        } else if (word == "extractor") {
            g_session.extractor = int8_t(std::atoi(arg.c_str()));
        } else if (word == "open") {
            archive = arg;
            g_session.extractor = archive_type_by_name(archive.c_str(), g_session.extractor);
            platform::InputFile file(archive);
            if (!file.is_open() || read_archive_catalogue(file, g_session.extractor, nullptr) == 0) {
                std::fprintf(stderr, "actions_probe: %s is no archive\n", archive.c_str());
                return 98;
            }
        } else if (word == "say") {
            term_puts((arg + "\n").c_str(), 3);
        } else if (word == "read") {
            MemberText text;
            member_text(text, arg);
            read_member(archive.c_str(), text, g_session.temp_dir);
        } else if (word == "download") {
            MemberText text;
            member_text(text, arg);
            if (find_member(text) != 0)
                download_member(archive.c_str(), text, g_session.temp_dir);
        } else if (word == "mark") {
            MemberText text;
            member_text(text, arg);
            int n = find_member(text);
            if (n != 0)
                mark_table[n - 1] = uint8_t(n);
        } else if (word == "marked") {
            download_marked(archive.c_str(), mark_table, g_session.temp_dir);
        } else if (word == "counters") {
            std::ofstream out(arg);
            out << "daily_downloads " << g_session.daily_downloads << "\n"
                << "daily_kbytes " << g_session.daily_kbytes << "\n"
                << "total_downloads " << g_session.total_downloads << "\n"
                << "session_kbytes " << g_session.session_kbytes << "\n"
                << "session_downloads " << g_session.session_downloads << "\n";
        } else {
            std::fprintf(stderr, "actions_probe: unknown step %s\n", step.c_str());
            return 99;
        }
    }
    if (g_session.local_mode == 0)
        com_close();
    kit_prepare_exit();
    return 0;
}
