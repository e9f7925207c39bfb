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
//   open:ARCHIVE    take the type from the name and list its catalogue to the caller
//   say:TEXT        TEXT to the caller, a marker between steps
//   read:TEXT       the read command for TEXT (a member name or number)
//   download:TEXT   find the member as the download command does, then download it
//   mark:TEXT       find the member and mark it
//   marked          download the marked members
//   counters:FILE   write the download counters to FILE
#include "records/archive_kinds.h"
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "viewer/download.h"
#include "viewer/listing.h"
#include "viewer/marked.h"
#include "viewer/member_actions.h"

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
    Catalogue catalogue;
    std::vector<bool> marked;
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
            g_session.extractor = archive_code_by_name(archive, g_session.extractor);
            const ArchiveKind* kind = archive_kind_by_name(archive, g_session.extractor);
            platform::InputFile file(archive);
            if (file.is_open() && kind != nullptr)
                catalogue = list_archive(file, *kind);
            if (catalogue.count() == 0) {
                std::fprintf(stderr, "actions_probe: %s is no archive\n", archive.c_str());
                return 98;
            }
            marked.assign(size_t(catalogue.count()), false);
            // The call's time counts from the opened archive, as in the command loop.
            g_session.start_time = int32_t(platform::clock().now());
        } else if (word == "say") {
            term_puts((arg + "\n").c_str(), 3);
        } else if (word == "read") {
            read_member(archive, catalogue, arg, g_session.temp_dir);
        } else if (word == "download") {
            if (int n = find_member(catalogue, arg); n != 0)
                download_member(archive, catalogue, catalogue.member(n), g_session.temp_dir,
                                asked_name(catalogue, n, arg));
        } else if (word == "mark") {
            if (int n = find_member(catalogue, arg); n != 0)
                marked[size_t(n - 1)] = true;
        } else if (word == "marked") {
            download_marked(archive, catalogue, marked, g_session.temp_dir);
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
