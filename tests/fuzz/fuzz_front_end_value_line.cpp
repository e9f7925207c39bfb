// Any file read value by value, with any width: every call ends, stores at most n bytes with
// the NUL, and the file is read to its end.
#include "front_end/options_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    static std::string path = [] {
        char tmpl[] = "/tmp/kestrova-fuzz-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::string p = tmpl;
        static std::string keep = p;
        std::atexit([] { std::filesystem::remove(keep); });
        return p;
    }();
    int width = 1 + data[0] % 90;   // the first byte chooses the width
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) || std::fclose(f) != 0)
        std::abort();
    platform::ByteReader file(path);
    char buffer[96];
    std::memset(buffer, 0x55, sizeof buffer);
    for (size_t calls = 0; calls <= size; ++calls) {
        int count = read_value_line(buffer, width, file);
        if (count < 0 || count > width || buffer[width] != 0x55 || std::strlen(buffer) > size_t(width - 1))
            std::abort();
        if (count == 0)
            return 0;
    }
    std::abort();   // more values than bytes: the reader did not move on
}
