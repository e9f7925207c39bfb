// What the readers of the newer kinds hand over, recorded, and the small tools their tests
// share: fixture paths, file bytes, scratch files, CRC-32 and the output of a command.
#pragma once

#include "viewer/readers/member.h"

#include "checksums.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::testing {

// Where the build put the tools' archives, and the RAR archives kept in the tree.
inline std::string reference(const std::string& name) { return std::string(KESTROVA_REFERENCE_DIR) + "/" + name; }
inline std::string new_kind_extra(const std::string& name)
{
    return std::string(KESTROVA_NEW_KIND_EXTRA_DIR) + "/" + name;
}
inline std::string rar_fixture(const std::string& name) { return std::string(KESTROVA_RAR_DIR) + "/" + name; }

class RecordingSink : public MemberSink {
public:
    explicit RecordingSink(size_t stop_after = SIZE_MAX) : stop_after_(stop_after) {}
    bool take(Member member) override
    {
        members.push_back(std::move(member));
        return members.size() < stop_after_;
    }
    std::vector<std::string> stored_names() const
    {
        std::vector<std::string> names;
        for (const Member& m : members)
            names.push_back(m.stored_name);
        return names;
    }
    std::vector<Member> members;

private:
    size_t stop_after_;
};

inline const char* end_name(ReadEnd end)
{
    switch (end) {
    case ReadEnd::complete:
        return "complete";
    case ReadEnd::stopped:
        return "stopped";
    case ReadEnd::invalid:
        return "invalid";
    case ReadEnd::encrypted:
        return "encrypted";
    case ReadEnd::no_reader:
        return "no reader";
    }
    return "?";
}

// An MS-DOS date and time as "1989-09-25 13:19:38".
inline std::string dos_stamp(uint16_t date, uint16_t time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// The whole file; a missing fixture fails the test that asks for it.
inline std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool file_there(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline void put_u16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}
inline void put_u32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}
inline std::string u16(uint16_t v)
{
    std::string s(2, '\0');
    put_u16(s, 0, v);
    return s;
}
inline std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    put_u32(s, 0, v);
    return s;
}

// A scratch directory of the test's own, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        char name[] = "/tmp/kestrova-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << bytes;
        return file(name);
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("ls -A '" + path + "'").c_str(), "r"), ::pclose);
        char line[4096];
        while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            names.push_back(s);
        }
        return names;
    }
    std::string path;
};

// What a command writes on its standard output, with TZ=UTC and the C locale.
inline std::string command_output(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("TZ=UTC LC_ALL=C " + command).c_str(), "r"), ::pclose);
    char buf[4096];
    size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0)
        out.append(buf, n);
    return out;
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The test's time zone, so that local times are known; UTC unless a test says otherwise.
inline void use_time_zone(const char* zone)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

}  // namespace kestrova::testing
