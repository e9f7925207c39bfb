// Lists one archive with the viewer's catalogue reader through the door kit, as for a
// caller on the line, and prints the time one listing takes, and how much of it the door
// kit's output of the same bytes takes alone (the local screen model, the console, the port).
//   catalogue_bench ARCHIVE [REPEATS]
// The type comes from the name as in the viewer. The caller's line and the local console
// swallow the bytes; the console answers C at the More prompt (continuous output).
#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "viewer/readers/archive_type.h"
#include "viewer/readers/catalogue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kestrova;

namespace {

class NullPort : public platform::Port {
public:
    bool open(int) override { return true; }
    size_t read_waiting(uint8_t*, size_t) override { return 0; }
    bool write(std::span<const uint8_t> out) override
    {
        bytes += out.size();
        if (recording)
            recorded.append(reinterpret_cast<const char*>(out.data()), out.size());
        return true;
    }
    void discard_input() override {}
    void close() override {}
    int carrier(int) override { return 1; }
    int wait_fd() const override { return -1; }
    size_t bytes = 0;
    bool recording = false;
    std::string recorded;
};

class ContinuousConsole : public platform::Console {
public:
    bool key_waiting() override { return true; }
    int read_key() override { return 'C'; }
    void write(const uint8_t*, size_t) override {}
    bool is_terminal() const override { return false; }
    void wait_for_input(int, int) override {}
    void enter_door_mode() override {}
    void restore() override {}
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: catalogue_bench ARCHIVE [REPEATS]\n");
        return 2;
    }
    int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
    if (repeats < 1)
        repeats = 1;
    NullPort port;
    ContinuousConsole console;
    platform::ScreenModel screen;
    kit_use(&port, &console, &screen);
    g_session.local_mode = 0;
    g_session.com_port = 1;
    g_session.ansi_mode = 1;
    com_open(1, 0);

    int8_t code = archive_type_by_name(argv[1], 0);
    int count = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) {
        platform::InputFile file(argv[1]);
        if (!file.is_open()) {
            std::fprintf(stderr, "catalogue_bench: cannot open %s\n", argv[1]);
            return 1;
        }
        port.recording = i == 0;
        count = read_archive_catalogue(file, code, nullptr);
        catalogue_release();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    port.recording = false;

    // The same bytes once more, straight through the kit's byte output.
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        for (char byte : port.recorded)
            term_putc(uint8_t(byte));
    double output_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%d members, %zu bytes to the caller, %.0f us per listing, of which %.0f us the kit's output\n", count,
                port.recorded.size(), seconds * 1e6 / repeats, output_seconds * 1e6 / repeats);
    return 0;
}
