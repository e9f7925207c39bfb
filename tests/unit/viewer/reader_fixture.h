// The catalogue readers on a door kit wired to in-memory devices, and the listing bytes a
// caller must receive, built from what an archive is known to hold.
#pragma once

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/fakes.h"
#include "records/archive_kinds.h"
#include "viewer/listing.h"
#include "viewer/readers/readers.h"

#include "checksums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::testing {

// Where the build put the fixture archives.
inline std::string synthetic(const std::string& name) { return std::string(KESTROVA_SYNTHETIC_DIR) + "/" + name; }
inline std::string reference(const std::string& name) { return std::string(KESTROVA_REFERENCE_DIR) + "/" + name; }
inline std::string tool_extra(const std::string& name) { return std::string(KESTROVA_TOOL_EXTRA_DIR) + "/" + name; }

inline bool file_there(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr)
        std::fclose(f);
    return f != nullptr;
}

// One member as the listing must show it.
struct Shown {
    std::string name;
    std::string stowage;
    long size;
    long packed;
    uint32_t crc;
    int year = 1989, month = 9, day = 25, hour = 13, minute = 19, second = 38;
};

namespace expect {

inline std::string line_ends(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

inline std::string repeat(char c, int n) { return std::string(size_t(n), c); }

inline std::string heading(const std::string& label)
{
    const char d = char(205);
    return "  #  FileName      Stowage   Un" + label + " Sz  " + label +
           " Size  Pct  Date      Time   CRC \r\n" + repeat(d, 3) + "  " + repeat(d, 12) + "  " + repeat(d, 8) +
           "  " + repeat(d, 8) + "  " + repeat(d, 8) + "  " + repeat(d, 3) + "  " + repeat(d, 8) + "  " +
           repeat(d, 5) + "  " + repeat(d, 4) + "\r\n";
}

inline std::string single_rule()
{
    const char s = char(196);
    return repeat(s, 3) + "  " + repeat(s, 12) + repeat(' ', 12) + repeat(s, 8) + "  " + repeat(s, 8) + "  " +
           repeat(s, 3) + "\r\n";
}

inline int percent(long size, long packed) { return size == 0 ? 0 : int(int8_t(100 - packed * 100 / size)); }

inline std::string member(int number, const Shown& m)
{
    char text[600];
    std::snprintf(text, sizeof text, "%3d  %-12s  %-8s  %8ld  %8ld  %2d%%  %02d/%02d/%02d  %02d:%02d:%02d  ", number,
                  m.name.c_str(), m.stowage.c_str(), m.size, m.packed, percent(m.size, m.packed), m.month, m.day,
                  m.year - 1900, m.hour, m.minute, m.second);
    char crc[16];
    if (m.crc > 0xFFFF)
        std::snprintf(crc, sizeof crc, "%08X", unsigned(m.crc));
    else
        std::snprintf(crc, sizeof crc, "%04X", unsigned(m.crc));
    return std::string(text) + crc + "\r\n";
}

inline std::string total(int count, const std::string& label, long size, long packed)
{
    char text[128];
    std::snprintf(text, sizeof text, "%3d  File(s)       %s Total %8ld  %8ld  %2d%%\r\n", count, label.c_str(), size,
                  packed, percent(size, packed));
    return (size != 0 ? single_rule() : "") + text;
}

// The More prompt with ANSI off, and the line clear after the answer.
inline std::string more_prompt() { return "More - [Y]es, [N]o, [C]ontinuous? \r" + repeat(' ', 34) + "\r"; }

enum class Ending { total, none };

// The whole listing of members, a More prompt after the 24th line answered with C, then
// message (if any) and the total line, or nothing more.
inline std::string listing(const std::string& label, const std::vector<Shown>& members, Ending ending,
                           const std::string& message = "")
{
    std::string out = heading(label);
    long size = 0;
    long packed = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        out += member(int(i + 1), members[i]);
        if (i + 1 == 24)
            out += more_prompt();
        size += members[i].size;
        packed += members[i].packed;
    }
    out += line_ends(message);
    if (ending == Ending::total)
        out += total(int(members.size()), label, size, packed);
    return out;
}

}  // namespace expect

// Generated member text: the first size bytes of "member seed of the fixture archive\r\n"
// repeated.
inline std::string fixture_text(size_t size, int seed)
{
    std::string line = "member " + std::to_string(seed) + " of the fixture archive\r\n";
    std::string text;
    while (text.size() < size)
        text += line;
    return text.substr(0, size);
}

// Member i of the generated 255- and 256-member archives holds 10 + i bytes of it.
inline std::string numbered_text(int i) { return fixture_text(size_t(10 + i), i); }

// How the listing shows the first n members of those archives: member i named by
// name_format with i, stored as it is, with the CRC the format keeps.
template <typename Crc>
std::vector<Shown> numbered_members(int n, const char* name_format, const char* stowage, Crc crc_of)
{
    std::vector<Shown> members;
    char name[16];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, name_format, i);
        std::string text = numbered_text(i);
        members.push_back({name, stowage, long(text.size()), long(text.size()), uint32_t(crc_of(text))});
    }
    return members;
}

// The bytes of a file, as a string; empty when it cannot be read.
inline std::string file_bytes(const std::string& path)
{
    auto bytes = platform::read_file_prefix(path, 1 << 24);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Compressed sizes as lsar, a reader of its own, reports them: member name to bytes.
inline std::map<std::string, long> lsar_packed_sizes(const std::string& path)
{
    std::map<std::string, long> sizes;
    std::string command = "lsar -L '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return sizes;
    char line[1024];
    std::string name;
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string s(line);
        auto value_of = [&](const std::string& key) -> std::string {
            size_t at = s.find(key);
            if (at == std::string::npos || s.find_first_not_of(' ') != at)
                return "";
            std::string v = s.substr(at + key.size());
            size_t b = v.find_first_not_of(' ');
            v = b == std::string::npos ? "" : v.substr(b);
            while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
                v.pop_back();
            return v;
        };
        std::string v = value_of("Name:");
        if (!v.empty()) {
            name = v;
            continue;
        }
        v = value_of("Compressed size:");
        if (!v.empty()) {
            size_t paren = v.find('(');
            sizes[name] = std::atol(paren == std::string::npos ? v.c_str() : v.c_str() + paren + 1);
        }
    }
    return sizes;
}

class ReaderTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        g_session = SessionRecord{};
        g_session.local_mode = 0;
        g_session.com_port = 1;
        g_session.ansi_mode = 0;
        kit_use(&port, &console, &screen);
        com_open(1, 0);
        // A terminal wide enough for every field of a member line, seconds and long names
        // too, so that what a reader decodes shows whole; the 80-column forms are the
        // listing's own tests.
        port.size = platform::TerminalSize{132, 25};
        platform::set_exit_hook(throw_door_ended);
        answer_prompts_with("C");
    }
    void TearDown() override
    {
        com_close();
        platform::set_exit_hook(nullptr);
    }

    // The caller answers each More prompt, in turn, with the next of keys.
    void answer_prompts_with(const std::string& keys)
    {
        answers_ = keys;
        kestrova::testing::answer_more_prompts(console, port, answers_);
    }

    // List the file at path as the kind of code does; the bytes the caller received.
    std::string list(const std::string& path, int8_t code)
    {
        platform::InputFile file(path);
        EXPECT_TRUE(file.is_open()) << path;
        EXPECT_NE(archive_kind(code), nullptr) << int(code);
        listed = list_archive(file, *archive_kind(code));
        count = listed.count();
        return port.take_sent();
    }

    // The same for the first kind of the reader's format.
    std::string list(const std::string& path, const ArchiveReader& reader)
    {
        for (const ArchiveKind& kind : ARCHIVE_KINDS)
            if (kind.format == reader.format)
                return list(path, kind.code);
        ADD_FAILURE() << "no kind is read as format " << int(reader.format);
        return {};
    }

    // The catalogue's face of member i (0-based), and its size.
    const char* shown(int i) const { return listed.members.at(size_t(i)).shown_name.c_str(); }
    int64_t size_of(int i) const { return listed.members.at(size_t(i)).size; }

    std::vector<std::string> catalogue_names() const
    {
        std::vector<std::string> names;
        for (const Member& m : listed.members)
            names.push_back(m.shown_name);
        return names;
    }

    Catalogue listed;

    FakePort port;
    FakeConsole console;
    platform::ScreenModel screen;
    int count = -1;
    std::string answers_;
};

}  // namespace kestrova::testing
