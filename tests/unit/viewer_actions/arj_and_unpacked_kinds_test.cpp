// Reading, downloading and marking members of the kinds the door has no archiver of its own
// for: ARJ through arj.exe, RAR, 7-Zip and tar unpacked by the viewer itself, on the real
// archives of tests/fixtures (listed by their readers first, as the viewer does).
#include "actions_fixture.h"

#include "kit/door_exit.h"
#include "records/letter_case.h"
#include "platform/files.h"
#include "viewer/download.h"
#include "viewer/marked.h"
#include "viewer/member_actions.h"

namespace kestrova::testing {
namespace {

using Args = std::vector<std::string>;

constexpr int8_t ZIP = 4, ARJ = 11, RAR = 12, SEVEN_ZIP = 13, TAR = 14;

std::string reference(const std::string& name) { return std::string(KESTROVA_REFERENCE_DIR) + "/" + name; }
std::string rar_fixture(const std::string& name) { return std::string(KESTROVA_RAR_DIR) + "/" + name; }
std::string member_bytes(const std::string& name) { return read_file(reference("members/" + name)); }

class NewKindsTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // The default archiver packs; the transfer program notes what it was handed and
        // takes the caller's Z.
        programs.on_run = [this](const ProgramCall& c) {
            if (c.argv.size() == 4 && c.argv[1] == "-m") {
                std::string file = as_found_by(c, c.argv[3]);
                if (fs::exists(file)) {
                    std::ofstream(as_found_by(c, c.argv[2]), std::ios::app)
                        << fs::path(file).filename().string() << ": " << read_file(file).size() << "\n";
                    fs::remove(file);
                }
                return 0;
            }
            if (c.argv[0] == "dsz")
                transferred.push_back(read_file(c.argv.back()));
            return 0;
        };
        console.on_idle = [this] {
            if (port.sent.size() >= 9 && port.sent.compare(port.sent.size() - 9, 9, "[A]bort? ") == 0 && port.input.empty())
                port.type("z");
        };
    }

    // The catalogue of the archive at path, listed as the kind of code with the record's
    // code the default archiver's, as after the viewer opened it.
    void open(const std::string& path, int8_t code, int8_t record_code = ZIP)
    {
        g_session.extractor = record_code;
        archive = path;
        platform::InputFile file(path);
        ASSERT_TRUE(file.is_open()) << path;
        catalogue = list_archive(file, *archive_kind(code));
        EXPECT_GT(catalogue.count(), 0) << path;
        sent();
    }

    int number_of(const std::string& shown)
    {
        for (int n = 1; n <= catalogue.count(); ++n)
            if (catalogue.member(n).shown_name == shown)
                return n;
        ADD_FAILURE() << shown << " is not in the catalogue of " << archive;
        return 1;
    }

    Fetched fetch(const std::string& shown)
    {
        return fetch_member(archive, catalogue, catalogue.member(number_of(shown)), temp_dir);
    }

    std::vector<Args> argvs()
    {
        std::vector<Args> out;
        for (const ProgramCall& c : programs.calls)
            out.push_back(c.argv);
        return out;
    }

    std::string archive;
    std::vector<std::string> transferred;
};

struct InProcessCase {
    const char* path;
    int8_t code;
};

// Every member of every archive the viewer unpacks itself lands at its work path as the
// archive holds it, with no program run; nothing else is made.
TEST_F(NewKindsTest, RarSevenZipAndTarMembersAreUnpackedByTheViewerByteForByte)
{
    const InProcessCase cases[] = {
        {"stored4.rar", RAR},      {"stored5.rar", RAR},         {"sample.7z", SEVEN_ZIP},
        {"sample.tar", TAR},       {"sample.tar.gz", TAR},       {"sample.tar.bz2", TAR},
        {"sample.tar.xz", TAR},
    };
    for (const InProcessCase& c : cases) {
        std::string path = c.code == RAR ? rar_fixture(c.path) : reference(c.path);
        open(path, c.code);
        for (const char* name : {"README.DOC", "NUMS.TXT", "LOREM.TXT", "DATA.BIN", "EMPTY.TXT"}) {
            std::string shown = to_lower_ascii(name);
            EXPECT_EQ(fetch(shown), Fetched::yes) << c.path << " " << name;
            EXPECT_EQ(entries(temp_dir), Args{shown}) << c.path;
            EXPECT_EQ(read_file(temp_dir + shown), member_bytes(name)) << c.path << " " << name;
            fs::remove(temp_dir + shown);
        }
        EXPECT_TRUE(programs.calls.empty()) << c.path;
        EXPECT_EQ(sent().rfind("Extracting [Readme.doc] ...\r\n", 0), 0u) << c.path;
    }
}

// The work file carries the name the member was asked by, as for every kind.
TEST_F(NewKindsTest, TheWorkFileIsTheFileNameOfTheAskedName)
{
    open(reference("sample.7z"), SEVEN_ZIP);
    EXPECT_EQ(fetch_member(archive, catalogue, catalogue.member(number_of("data.bin")), temp_dir, "DATA.BIN"),
              Fetched::yes);
    EXPECT_EQ(entries(temp_dir), Args{"DATA.BIN"});
}

TEST_F(NewKindsTest, ArjMembersAreExtractedByArjExe)
{
    open(reference("sample.arj"), ARJ);
    const std::string t = temp_dir;
    EXPECT_EQ(fetch("Readme.doc"), Fetched::missing);   // the recording stand-in writes nothing
    EXPECT_EQ(argvs(), (std::vector<Args>{{"arj", "e", archive, t, "README.DOC"}}));
    EXPECT_EQ(programs.calls[0].path, "/programs/arj.exe");
    EXPECT_EQ(programs.looked_up, Args{"arj.exe"});
}

// Reading and downloading work as for every kind: paged, logged, counted, deleted.
TEST_F(NewKindsTest, AMemberIsReadAndDownloadedAndNothingIsLeft)
{
    open(rar_fixture("stored5.rar"), RAR);
    const std::string t = temp_dir;
    read_member(archive, catalogue, "1", temp_dir);
    EXPECT_EQ(sent(), "Extracting [Readme.doc] ...\r\n\r\n" + member_bytes("README.DOC"));
    download_member(archive, catalogue, catalogue.member(number_of("data.bin")), temp_dir);
    EXPECT_EQ(transferred, Args{member_bytes("DATA.BIN")});
    EXPECT_EQ(argvs(), (std::vector<Args>{{"dsz", "port", "1", "sz", t + "data.bin"}}));
    EXPECT_EQ(log_text(), "  * Displayed [" + t + "readme.doc]\r\n  * Downloaded [" + t + "data.bin]\r\n");
    EXPECT_EQ(g_session.session_downloads, 1);
    EXPECT_EQ(g_session.daily_kbytes, 1);
    EXPECT_TRUE(entries(temp_dir).empty());
}

struct RefusalCase {
    const char* path;   // in the RAR fixtures, else in the reference archives
    int8_t code;
    const char* member;
    const char* message;
};

// What the archive will not give is refused with its reason, for reading, downloading and
// the marked archive alike; nothing is sent, logged, counted or left behind.
TEST_F(NewKindsTest, EncryptedSplitAndDamagedMembersAreRefusedWithTheirReason)
{
    const RefusalCase cases[] = {
        {"locked4.rar", RAR, "secret.txt", "This member is encrypted"},
        {"locked5.rar", RAR, "secret.txt", "This member is encrypted"},
        {"volume4.part1.rar", RAR, "nums.txt", "This member continues in another volume"},
        {"volume5.part1.rar", RAR, "nums.txt", "This member continues in another volume"},
        // Headers of compressed methods over filler: nothing libarchive can unpack.
        {"methods4.rar", RAR, "fast.txt", "This member cannot be unpacked"},
        {"methods5.rar", RAR, "m3.txt", "This member cannot be unpacked"},
    };
    for (const RefusalCase& c : cases) {
        open(rar_fixture(c.path), c.code);
        const std::string t = temp_dir;
        int n = number_of(c.member);
        read_member(archive, catalogue, c.member, temp_dir);
        std::string read = sent();
        EXPECT_NE(read.find(std::string(c.message) + "\r\n"), std::string::npos) << c.path << ": " << read;
        download_member(archive, catalogue, catalogue.member(n), temp_dir);
        std::string downloaded = sent();
        EXPECT_NE(downloaded.find(c.message), std::string::npos) << c.path << ": " << downloaded;
        EXPECT_EQ(downloaded.find("Transfer Time"), std::string::npos) << c.path;
        EXPECT_TRUE(programs.calls.empty()) << c.path;
        EXPECT_TRUE(entries(temp_dir).empty()) << c.path;
        EXPECT_FALSE(fs::exists(home_dir + "KESTROVA.LOG")) << c.path;
        EXPECT_EQ(g_session.session_downloads, 0) << c.path;
    }
}

// A member the catalogue marks is refused before any extraction: arj.exe is never started.
TEST_F(NewKindsTest, AnEncryptedOrSplitArjMemberIsRefusedWithoutArjExe)
{
    set_catalogue(ARJ, {"SECRET.TXT", "PART.TXT"});
    catalogue.members[0].encrypted = true;
    catalogue.members[1].continued = true;
    read_member("demo.arj", catalogue, "1", temp_dir);
    EXPECT_EQ(sent(), "This member is encrypted\r\n");
    download_member("demo.arj", catalogue, catalogue.member(2), temp_dir);
    EXPECT_EQ(sent(), "This member continues in another volume");
    EXPECT_TRUE(programs.calls.empty());
}

// A member whose data is cut short: what was unpacked of it goes again.
TEST_F(NewKindsTest, DataCutShortLeavesNothingBehind)
{
    constexpr size_t LOREM_DATA_AT = 11264;   // LOREM.TXT's 9300 bytes in sample.tar
    write_file(root / "cut.tar", read_file(reference("sample.tar")).substr(0, LOREM_DATA_AT + 5000));
    open((root / "cut.tar").string(), TAR);
    ASSERT_EQ(catalogue.member(catalogue.count()).shown_name, "lorem.txt");
    download_member(archive, catalogue, catalogue.member(catalogue.count()), temp_dir);
    EXPECT_EQ(sent(), "Extracting [Lorem.txt] ...\r\nThis member cannot be unpacked");
    EXPECT_TRUE(programs.calls.empty());
    EXPECT_TRUE(entries(temp_dir).empty());
}

// A caller who hangs up while the viewer unpacks a member is not kept for the rest of it:
// the door ends as at a lost carrier at the next block, before any transfer, and the work
// directory is empty.
TEST_F(NewKindsTest, ACallerWhoHangsUpDuringTheUnpackingEndsTheDoor)
{
    open(reference("sample.tar.xz"), TAR);
    port.carrier_lost_at_ask = 1;
    int code = -1;
    try {
        download_member(archive, catalogue, catalogue.member(1), temp_dir);
    } catch (const DoorEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, EXIT_CARRIER_LOST);
    EXPECT_EQ(port.carrier_asks, 1);
    EXPECT_TRUE(programs.calls.empty());
    EXPECT_EQ(sent(), "Extracting [Readme.doc] ...");
    EXPECT_EQ(DoorEndWatch::entries_at_end, std::vector<std::string>{});
    EXPECT_TRUE(entries(temp_dir).empty());
    com_open(1, 0);   // the door's end let the line go
}

// A caller who hangs up while the viewer reads its way through a long member to the next
// header is not kept for the rest of it: the door ends as at a lost carrier at the next
// block of the archive. Here the first member is 1 MB of noise, 16 blocks of a .tar.gz.
TEST_F(NewKindsTest, ACallerWhoHangsUpDuringTheListingEndsTheDoor)
{
    const std::string dir = root.string();
    ASSERT_EQ(std::system(("cd " + dir + " && head -c 1048576 /dev/urandom >NOISE.BIN && echo end >SMALL.TXT && "
                           "tar -cf - NOISE.BIN SMALL.TXT | gzip -n >behind.tgz && rm NOISE.BIN SMALL.TXT")
                              .c_str()),
              0);
    platform::InputFile file(dir + "/behind.tgz");
    ASSERT_TRUE(file.is_open());
    // The first ask is the page check at the first member; the next ones come from the
    // reading of the noise behind it.
    port.carrier_lost_at_ask = 3;
    int code = -1;
    try {
        list_archive(file, *archive_kind(TAR));
    } catch (const DoorEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, EXIT_CARRIER_LOST);
    EXPECT_EQ(port.carrier_asks, 3);
    std::string shown = sent();
    EXPECT_EQ(shown.find("small.txt"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("File(s)"), std::string::npos) << shown;
    com_open(1, 0);   // the door's end let the line go
}

// Members of the later kinds go into the default archiver's archive, KESTRTMP.zip here; an
// encrypted one is refused and left out of it and of the log.
TEST_F(NewKindsTest, MarkedMembersArePackedByTheDefaultArchiver)
{
    open(rar_fixture("locked5.rar"), RAR);
    const std::string t = temp_dir;
    download_marked(archive, catalogue, {true, true}, temp_dir);
    EXPECT_EQ(argvs(), (std::vector<Args>{{"pkzip", "-m", t + "KESTRTMP.zip", t + "open.txt"},
                                          {"dsz", "port", "1", "sz", t + "KESTRTMP.zip"}}));
    EXPECT_EQ(transferred, Args{"open.txt: " + std::to_string(catalogue.member(1).size) + "\n"});
    std::string out = sent();
    EXPECT_EQ(out.rfind("\r\nCreating temporary archive ...\r\nExtracting [Open.txt] ...\r\n"
                        "Left out [secret.txt]: This member is encrypted\r\n\r\nTransfer Time: ", 0),
              0u)
        << out;
    EXPECT_EQ(log_text(), "  * Created archive with contents:\r\n"
                          "    - " + t + "open.txt\r\n"
                          "  * Downloaded [" + t + "KESTRTMP.zip]\r\n");
    EXPECT_EQ(g_session.extractor, ZIP);
    EXPECT_TRUE(entries(temp_dir).empty());

    // The packer is the record's, whichever: an LZH default packs into KESTRTMP.lzh.
    programs.calls.clear();
    g_session.extractor = 6;
    download_marked(archive, catalogue, {true, false}, temp_dir);
    ASSERT_FALSE(programs.calls.empty());
    EXPECT_EQ(programs.calls[0].argv, (Args{"lharc", "m", t + "KESTRTMP.lzh", t + "open.txt"}));
}

TEST_F(NewKindsTest, TheFreeSpaceOfTheWorkDirectoryIsKnown)
{
    std::optional<uint64_t> room = platform::free_bytes(temp_dir);
    ASSERT_TRUE(room.has_value());
    EXPECT_GT(*room, 0u);
    EXPECT_FALSE(platform::free_bytes(temp_dir + "no/such/dir/").has_value());
}

}  // namespace
}  // namespace kestrova::testing
