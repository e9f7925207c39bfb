// The drop files of the BBS packages in their own dialects, and what the door takes from
// each: the files below are laid out line by line as each host writes them.
#include "front_end/caller_import.h"
#include "front_end/drop_file.h"
#include "records/session_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// Every line gets its end, the last one too. Tests of a file cut in mid-line append the loose
// piece themselves or shorten the result.
std::string join(const std::vector<std::string>& lines, const char* eol)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + eol;
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Synchronet's "GAP" DOOR.SYS for a native door: 31 lines, then 21 blank ones, LF only.
std::string synchronet_door_sys(const std::string& seconds, const std::string& minutes)
{
    std::vector<std::string> lines = {
        "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Joe Caller", "Springfield, IL",
        "123-456-7890", "123-456-7890", "hunter2", "50", "12", "09/26/89", seconds, minutes, "GR", "24", "N",
        "1,2", "1", "12/31/99", "42", "Z", "3", "17", "1500", "2048"};
    lines.insert(lines.end(), 21, "");
    return join(lines, "\n");
}

// WWIV's DOOR.SYS: COM1 without a colon, the real name on line 13, 0 K allowed, 99 files.
std::string wwiv_door_sys()
{
    return join({"COM1", "0", "8", "1", "0", "Y", "Y", "Y", "Y", "Jane Realname", "Portland, OR",
                 "503-555-1212", "Jane Realname", "X", "30", "88", "09/26/89", "3540", "58", "GR", "25", "N",
                 "", "", "", "7", "Z", "2", "40", "0", "0", "01/01/71", "e:\\wwiv\\data", "e:\\wwiv\\gfiles",
                 "Sysop", "Janey", "00:01", "Y", "N", "Y", "7", "0", "09/26/89", "14:05:33", "14:05", "99", "0",
                 "0", "0", "", "0", "0"},
                "\n");
}

// ENiGMA's constants: 546 minutes, 15360 seconds and 256 minutes, 999999 K, 9999 files.
std::string enigma_door_sys()
{
    return join({"COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "Eve Enigma", "Nowhere", "000-000-0000",
                 "000-000-0000", "NOPE", "30", "5", "09/26/89", "15360", "256", "GR", "25", "N", "", "", "",
                 "3", "Z", "0", "0", "0", "999999", "01/01/80", "X:\\MAIN\\", "X:\\GEN\\", "Sysop", "eve",
                 "00:05", "Y", "N", "Y", "7", "0", "07/07/90", "14:05", "14:05", "9999", "0", "0", "0",
                 "Comment", "0", "0"},
                "\r\n");
}

// Mystic: the all-time K on line 30, the security's K a day on 31, 32768 files a day.
std::string mystic_door_sys()
{
    return join({"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Mo Mystic", "City", "", "", "pw",
                 "20", "3", "09/26/89", "1800", "30", "NG", "24", "N", "", "", "", "9", "", "1", "2", "800",
                 "5000", "12345", "", "", "Sysop", "mo", "none", "Y", "N", "Y", "7", "0", "00/00/00", "14:05",
                 "14:05", "32768", "3"},
                "\n");
}

std::string wwiv_door32()
{
    // Line 9 holds 60 times the minutes: seconds.
    return join({"0", "5", "0", "WWIV 5.9.0.3456", "7", "Jane Realname", "Janey", "30", "3540", "1", "1"}, "\n");
}

std::string enigma_door32()
{
    return join({"2", "-1", "115200", "Board of Eve", "3", "Eve Enigma", "eve", "10", "546", "1", "1"}, "\r\n");
}

std::string synchronet_door32()
{
    return join({"2", "7", "38400", "Synchronet BBS for Linux  Version 3.22a", "42", "Joe Caller", "Joe", "50",
                 "44", "1", "1"},
                "\n");
}

// Synchronet's DORINFO: lines 1 to 12 in capitals, no line 13.
std::string synchronet_dorinfo()
{
    return join({"MY BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0", "JOE", "CALLER", "SPRINGFIELD, IL",
                 "1", "50", "44"},
                "\n");
}

std::string enigma_dorinfo()
{
    return join({"Board of Eve", "Sysop", "", "COM1", "115200 BAUD,N,8,1", "0", "Eve", "Enigma", "Nowhere", "2",
                 "10", "546", "-1"},
                "\r\n");
}

// What the door takes into the session record. The door's own time limit is high here,
// so that the file's minutes show; "asked" is the ANSI question, left as it was.
struct Taken {
    std::string name;
    // The smaller of the file's minutes and the door's own.
    int minutes;       // 600 when the file gave none
    int ansi_mode;     // start-up numbering: 0 ask, 1 ANSI, 2 plain
    // The speed class made from the line rate, or 0 when the file gives no usable rate.
    uint8_t baud_code;
    // Stays 0 for DORINFO, which has no line for it.
    int user_record;
    bool limits;       // read_callinfo: the viewer checks the limits
    int max_files, files_today, max_kbytes, kbytes_today;
};

// Above the longest time a row expects from its file, 546 minutes, because the smaller time wins
// and a lower value would hide it.
constexpr int DOOR_TIME = 600;
constexpr int NONE = INT16_MAX;   // no limit: the widest value of the record

SessionRecord take(DropFileKind kind, const std::string& file)
{
    // Starts from a fresh record, so the rows of the table do not depend on their order.
    g_session = SessionRecord{};
    g_session.time_limit = DOOR_TIME;
    g_session.ansi_mode = 0;
    g_session.read_callinfo = 1;   // from a defaults file: the drop file decides
    // Some value other than 0, so that the reset to 0 can be seen.
    g_session.session_downloads = 5;
    std::vector<uint8_t> bytes = bytes_of(file);
    // The false says that no ANSI option was given, so the file may set the mode. Reading and
    // applying are separate steps: the first only reports what the file holds, the second decides
    // what reaches g_session.
    apply_caller_data(read_drop_file(kind, bytes), false);
    return g_session;
}

void expect_taken(const SessionRecord& s, const Taken& t)
{
    EXPECT_STREQ(s.user_name, t.name.c_str());
    EXPECT_EQ(s.time_limit, t.minutes);
    EXPECT_EQ(s.ansi_mode, t.ansi_mode);
    EXPECT_EQ(s.baud_code, t.baud_code);
    EXPECT_EQ(s.user_record, t.user_record);
    // Checking is switched on when the file gives at least one limit, on files or on kilobytes;
    // otherwise the 1 preset in take must turn to 0.
    EXPECT_EQ(s.read_callinfo, t.limits ? 1 : 0);
    EXPECT_EQ(s.max_downloads, t.max_files);
    EXPECT_EQ(s.daily_downloads, t.files_today);
    EXPECT_EQ(s.max_kbytes, t.max_kbytes);
    EXPECT_EQ(s.daily_kbytes, t.kbytes_today);
    EXPECT_EQ(s.session_downloads, 0);
    // Zero here, whereas an import from CALLINFO.BBS sets 20.
    EXPECT_EQ(s.ratio_limit, 0);
}

struct Golden {
    const char* dialect;
    DropFileKind kind;
    std::string file;
    Taken taken;
};

}  // namespace

TEST(DropFile, GoldenTableOfTheHostsDialects)
{
    using K = DropFileKind;
    const Golden rows[] = {
        // DOOR.SYS
        {"Synchronet, LF only, 31 lines and 21 blank", K::door_sys, synchronet_door_sys("2700", "45"),
         {"Joe Caller", 45, 1, 11, 42, true, NONE, 0, 2048, 1500}},
        {"Synchronet, the sysop's unlimited time capped at 32767", K::door_sys, synchronet_door_sys("32767", "32767"),
         {"Joe Caller", 546, 1, 11, 42, true, NONE, 0, 2048, 1500}},
        {"seconds blank: the minutes of line 19", K::door_sys, synchronet_door_sys("", "30"),
         {"Joe Caller", 30, 1, 11, 42, true, NONE, 0, 2048, 1500}},
        {"neither time given", K::door_sys, synchronet_door_sys("0", "0"),
         {"Joe Caller", DOOR_TIME, 1, 11, 42, true, NONE, 0, 2048, 1500}},
        {"WWIV, COM1 without a colon, rate 0, 0 K allowed", K::door_sys, wwiv_door_sys(),
         {"Jane Realname", 59, 1, 0, 7, true, 99, 0, NONE, 0}},
        {"ENiGMA's constants", K::door_sys, enigma_door_sys(),
         {"Eve Enigma", 256, 1, 12, 3, false, NONE, 0, NONE, 0}},
        {"Mystic, NG and the security's K limit", K::door_sys, mystic_door_sys(),
         {"Mo Mystic", 30, 2, 11, 9, true, NONE, 3, 5000, 800}},
        // DOOR32.SYS
        {"WWIV, seconds on line 9", K::door32, wwiv_door32(), {"Jane Realname", DOOR_TIME, 1, 0, 7, false, NONE, 0, NONE, 0}},
        {"ENiGMA, 546 minutes", K::door32, enigma_door32(), {"Eve Enigma", 546, 1, 13, 3, false, NONE, 0, NONE, 0}},
        {"Synchronet socket door", K::door32, synchronet_door32(), {"Joe Caller", 44, 1, 11, 42, false, NONE, 0, NONE, 0}},
        {"alias only, ASCII caller", K::door32, join({"2", "0", "19200", "Mystic 1.10 A38", "9", "", "The Shadow", "20", "15", "0", "1"}, "\n"),
         {"The Shadow", 15, 2, 10, 9, false, NONE, 0, NONE, 0}},
        // DORINFO
        {"Synchronet, 12 lines in capitals", K::dorinfo, synchronet_dorinfo(), {"Joe Caller", 44, 1, 11, 0, false, NONE, 0, NONE, 0}},
        {"ENiGMA, graphics 2 and 546 minutes", K::dorinfo, enigma_dorinfo(), {"Eve Enigma", 546, 1, 13, 0, false, NONE, 0, NONE, 0}},
        {"single-word name, blank last name", K::dorinfo,
         join({"BBS", "SYSOP", "", "COM0", "0 BAUD,N,8,1", "0", "PRINCE", "", "PARIS", "0", "90", "20"}, "\r\n"),
         {"Prince", 20, 2, 0, 0, false, NONE, 0, NONE, 0}},
        {"single-word name, NLN for the last name", K::dorinfo,
         join({"BBS", "Sysop", "", "COM1", "9600 BAUD,N,8,1", "0", "PRINCE", "NLN", "PARIS", "1", "90", "20"}, "\r\n"),
         {"Prince", 20, 1, 8, 0, false, NONE, 0, NONE, 0}},
        {"lone CR line ends", K::dorinfo,
         join({"BBS", "Sysop", "", "COM1", "2400 BAUD,N,8,1", "0", "ANN", "LEE", "X", "1", "90", "12"}, "\r"),
         {"Ann Lee", 12, 1, 6, 0, false, NONE, 0, NONE, 0}},
        // Damaged files
        {"DOOR32.SYS cut in the middle of line 7", K::door32, join({"2", "0", "2400", "X", "12", "Ann Lee"}, "\r\n") + "An",
         {"Ann Lee", DOOR_TIME, 0, 6, 12, false, NONE, 0, NONE, 0}},
        {"DOOR.SYS cut in the middle of line 13", K::door_sys, synchronet_door_sys("2700", "45").substr(0, 77),
         {"Joe Caller", DOOR_TIME, 0, 11, 0, false, NONE, 0, NONE, 0}},
        {"empty DOOR.SYS", K::door_sys, "", {"", DOOR_TIME, 0, 0, 0, false, NONE, 0, NONE, 0}},
        {"empty DORINFO", K::dorinfo, "", {"", DOOR_TIME, 0, 0, 0, false, NONE, 0, NONE, 0}},
        {"Ctrl-Z ends the file", K::door32, join({"2", "0", "2400", "X", "12", "Ann Lee", "ann", "20"}, "\r\n") + "\x1a" "45\r\n1\r\n",
         {"Ann Lee", DOOR_TIME, 0, 6, 12, false, NONE, 0, NONE, 0}},
    };
    for (const Golden& g : rows) {
        // Names the row in every failure, which would otherwise all point to the same lines of
        // expect_taken.
        SCOPED_TRACE(g.dialect);
        expect_taken(take(g.kind, g.file), g.taken);
    }
}

// Values a line cannot hold are not given; the door keeps its own.
TEST(DropFile, ValuesThatCannotBeTrusted)
{
    auto door_sys = [](int line, const std::string& value) {
        // 52 blank lines with a single one filled: whatever is reported can only come from that
        // line. Lines are numbered from one, as in the tables, hence the -1.
        std::vector<std::string> lines(52, "");
        lines[line - 1] = value;
        return bytes_of(join(lines, "\r\n"));
    };
    // An empty optional means "not given", which is not the same as 0: 59 seconds do give 0
    // minutes. A day is the most a time may be, 86400 seconds or 1440 minutes, and one more is
    // dropped rather than lowered. Likewise 9998 files and 99998 K are the last real limits; 9999,
    // 99999 and 0 K give none. Blanks around a number are accepted, other text after it is not.
    struct Case {
        int line;
        std::string value;
        std::optional<int> minutes;
        std::optional<int32_t> files_per_day, kbytes_per_day, files_today;
        std::optional<int32_t> rate;
    } cases[] = {
        {18, "-60", {}, {}, {}, {}, {}},
        {18, "forty", {}, {}, {}, {}, {}},
        {18, "86401", {}, {}, {}, {}, {}},
        {18, "86400", 1440, {}, {}, {}, {}},
        {18, "59", 0, {}, {}, {}, {}},
        {19, "1440", 1440, {}, {}, {}, {}},
        {19, "1441", {}, {}, {}, {}, {}},
        {19, " 30 ", 30, {}, {}, {}, {}},
        {19, "30 min", {}, {}, {}, {}, {}},
        {19, "99999999999999999999999", {}, {}, {}, {}, {}},
        {46, "9998", {}, 9998, {}, {}, {}},
        {46, "9999", {}, {}, {}, {}, {}},
        {46, "32768", {}, {}, {}, {}, {}},
        {46, "-1", {}, {}, {}, {}, {}},
        {31, "99998", {}, {}, 99998, {}, {}},
        {31, "99999", {}, {}, {}, {}, {}},
        {31, "0", {}, {}, {}, {}, {}},
        {47, "-3", {}, {}, {}, {}, {}},
        {47, "3", {}, {}, {}, 3, {}},
        {2, "115200", {}, {}, {}, {}, 115200},
        {2, "0", {}, {}, {}, {}, {}},
        {2, "Y", {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + " " + c.value);
        CallerData d = read_drop_file(DropFileKind::door_sys, door_sys(c.line, c.value));
        // All five fields are compared each time, so a value that lands in a neighbouring field is
        // noticed as well.
        EXPECT_EQ(d.minutes_left, c.minutes);
        EXPECT_EQ(d.files_per_day, c.files_per_day);
        EXPECT_EQ(d.kbytes_per_day, c.kbytes_per_day);
        EXPECT_EQ(d.files_today, c.files_today);
        EXPECT_EQ(d.line_rate, c.rate);
    }
}

// Both values are only reported in CallerData. Kind 0 with handle 5 and kind 2 with handle -1 show
// that neither depends on the other.
TEST(DropFile, Door32LineKindAndHandleAreReadButTheLineIsNotChosenByThem)
{
    CallerData d = read_drop_file(DropFileKind::door32, bytes_of(enigma_door32()));
    EXPECT_EQ(d.door32_line_kind, 2);
    EXPECT_EQ(d.door32_handle, -1);
    d = read_drop_file(DropFileKind::door32, bytes_of(wwiv_door32()));
    EXPECT_EQ(d.door32_line_kind, 0);
    EXPECT_EQ(d.door32_handle, 5);
    EXPECT_EQ(d.line_rate, std::nullopt);
}

// A name reaches the caller's screen and the log: no control bytes, cut as CALLINFO.BBS's.
TEST(DropFile, NamesLoseControlBytesAndAreCutLikeCallinfoNames)
{
    // Only the control bytes go: ESC, BEL and DEL. The "[2J" after an ESC is printable text and
    // stays, but without its ESC it no longer commands the screen. The capitals also stay, since
    // letter case is changed later, when the data is applied.
    std::string file = join({"2", "0", "2400", "X", "12", "\x1b[2J\x1b[31mMALLORY\x07 EVE\x7f", "m"}, "\r\n");
    EXPECT_EQ(read_drop_file(DropFileKind::door32, bytes_of(file)).name, "[2J[31mMALLORY EVE");

    // 60 characters are cut to 39, one capital and 38 small letters. Here the rest is dropped and
    // does not move to the next line as it does in CALLINFO.BBS.
    std::string long_name(60, 'Z');
    SessionRecord s = take(DropFileKind::door32, join({"2", "0", "2400", "X", "12", long_name}, "\n"));
    EXPECT_EQ(std::string(s.user_name), "Z" + std::string(38, 'z'));

    // Blanks alone are no name: the alias stands in.
    std::vector<std::string> lines(36, "");
    lines[9] = " \t ";
    lines[35] = "the ALIAS";
    s = take(DropFileKind::door_sys, join(lines, "\n"));
    EXPECT_STREQ(s.user_name, "The Alias");
}

// Bytes of any kind give no value that is not one; the name has no control bytes.
TEST(DropFile, BinaryFilesGiveNothingUnsafe)
{
    std::vector<uint8_t> binary;
    // A fixed start value gives the same 4000 bytes on every run, so a failure can be repeated.
    // The unsigned product wraps around by definition.
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245 + 12345;
        uint8_t b = uint8_t(x >> 16);
        binary.push_back(b == 0x1A ? 0x1B : b);   // no Ctrl-Z: the whole file is read
    }
    // The same bytes go through each of the three formats that read_drop_file is tested with here.
    for (DropFileKind kind : {DropFileKind::door32, DropFileKind::door_sys, DropFileKind::dorinfo}) {
        CallerData d = read_drop_file(kind, binary);
        // The five optional numbers must all be absent: a line of random bytes is not a number as
        // a whole.
        EXPECT_FALSE(d.minutes_left || d.line_rate || d.user_record || d.kbytes_per_day || d.files_per_day);
        // A file that gives no name leaves nothing to look at. The casts are needed because char
        // may be signed, and bytes from 0x80 up would then compare as negative.
        for (char c : d.name.value_or(""))
            EXPECT_TRUE(uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F);
    }
}

// The smaller of the file's time and the door's own; an -a option wins over the file.
TEST(DropFile, DoorTimeAndAnsiOptionWin)
{
    std::vector<uint8_t> file = bytes_of(synchronet_door32());   // 44 minutes, ANSI
    g_session = SessionRecord{};
    // Below the file's 44 minutes, so the door's 30 must stay.
    g_session.time_limit = 30;
    g_session.ansi_mode = 2;
    // With true the ANSI mode is taken as chosen by option, so the 2 survives although the file
    // says ANSI.
    apply_caller_data(read_drop_file(DropFileKind::door32, file), true);
    EXPECT_EQ(g_session.time_limit, 30);
    EXPECT_EQ(g_session.ansi_mode, 2);
    // Just above 44, so now the file's time wins. The record is not reset: ansi_mode is still 2
    // and becomes 1 only because the next call passes false.
    g_session.time_limit = 45;
    apply_caller_data(read_drop_file(DropFileKind::door32, file), false);
    EXPECT_EQ(g_session.time_limit, 44);
    EXPECT_EQ(g_session.ansi_mode, 1);
}

TEST(DropFile, RatesTakeTheSpeedClassAtOrBelowThem)
{
    // A rate without a class of its own takes the one below: 1199 counts as 300, 4800 as 2400 and
    // 14400 as 9600. Above 921600 the code stays at 16, however high the rate.
    struct Case {
        int32_t rate;
        uint8_t code;
    } cases[] = {{300, 2}, {1199, 2}, {1200, 4}, {2400, 6}, {4800, 6}, {9600, 8}, {14400, 8}, {19200, 10},
                 {38400, 11}, {57600, 12}, {115200, 13}, {230400, 14}, {460800, 15}, {921600, 16},
                 {1000000000, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(baud_code_for_rate(c.rate), c.code) << c.rate;
}

TEST(DropFile, KindFromTheName)
{
    using K = DropFileKind;
    // Letter case does not matter, but the whole name must fit, so a further ending such as ".bak"
    // rules it out. DORINFO needs exactly one letter or digit before ".DEF": none, two as in "10",
    // or an underscore give no kind.
    const std::pair<const char*, std::optional<K>> cases[] = {
        {"DOOR32.SYS", K::door32}, {"door32.sys", K::door32}, {"Door.Sys", K::door_sys}, {"DOOR.SYS", K::door_sys},
        {"DORINFO1.DEF", K::dorinfo}, {"Dorinfo1.Def", K::dorinfo}, {"dorinfoa.def", K::dorinfo},
        {"DORINFO0.DEF", K::dorinfo}, {"callinfo.bbs", K::callinfo}, {"CALLINFO.BBS", K::callinfo},
        {"DORINFO.DEF", {}}, {"DORINFO10.DEF", {}}, {"DORINFO_.DEF", {}}, {"door32.sys.bak", {}},
        {"DOOR32SYS", {}}, {"chain.txt", {}}, {"", {}},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(drop_file_kind(name), kind) << name;
}

namespace {

// Unlike the fixtures that move into their directory, this one leaves the current directory alone,
// because find_drop_file is told where to look.
class DropDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestrova-drop-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The content does not matter, as the search goes by name. The temporary stream closes at the
    // end of the statement, so the file is complete before found looks.
    void put(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x\r\n"; }
    std::string found()
    {
        // The result is a full path that starts with dir_ and a slash. Cutting both off leaves the
        // name in the letter case it has on disk, which the expectations compare.
        std::optional<std::string> f = find_drop_file(dir_);
        return f ? f->substr(dir_.size() + 1) : "(none)";
    }
    std::string dir_;
};

}  // namespace

TEST_F(DropDirectory, TheFirstKindInOrderIsTaken)
{
    EXPECT_EQ(found(), "(none)");
    // Three names that come close to a drop file and must not be taken for one.
    put("chain.txt");
    put("door32.sys.bak");
    put("DORINFO10.DEF");
    EXPECT_EQ(found(), "(none)");
    // From here on files are added from the last choice to the first and none is removed, so each
    // new one must win over all those already there: CALLINFO, another DORINFO, DORINFO1,
    // DOOR.SYS, DOOR32.SYS.
    put("callinfo.bbs");
    EXPECT_EQ(found(), "callinfo.bbs");
    // B is created before 3, so taking the one created first would give the wrong file.
    put("DORINFOB.DEF");
    put("Dorinfo3.Def");
    EXPECT_EQ(found(), "Dorinfo3.Def");   // the lowest of the other DORINFO files
    put("dorinfo1.def");
    EXPECT_EQ(found(), "dorinfo1.def");
    put("Door.Sys");
    EXPECT_EQ(found(), "Door.Sys");
    fs::create_directory(dir_ + "/DOOR32.SYS");   // a directory is no drop file
    EXPECT_EQ(found(), "Door.Sys");
    // The directory DOOR32.SYS is still there, differing only in letter case. The search has to
    // pass over it and go on to the file.
    put("door32.sys");
    EXPECT_EQ(found(), "door32.sys");
}

TEST_F(DropDirectory, AMissingDirectoryHoldsNone)
{
    // A directory that cannot be opened gives the same answer as an empty one, not an exception.
    EXPECT_EQ(find_drop_file(dir_ + "/nowhere"), std::nullopt);
}
