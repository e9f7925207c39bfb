/*
 * Checks the file helpers against real files under /tmp: buffered reading, whole-file copying,
 * appending and replacing, and the removal of leftovers. Each test makes uniquely named files or
 * directories, runs the helper, then compares contents and usually the directory listing, so a
 * stray temporary file fails it as surely as a wrong byte. Full disks are imitated by a forked
 * child with a file size limit, and dead writers by the process number of a child that has already
 * been reaped.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova::platform;

TEST(InputFile, ReadsPastTheEndAsAShortReadAndSeeksAnywhere)
{
    // mkstemp writes the real name over the X's, so this must be a writable array; only the name
    // is needed afterwards, and the descriptor is closed.
    char tmpl[] = "/tmp/kestrova-file-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(tmpl, std::ios::binary) << "ABCDEFGH";

    InputFile f(tmpl);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.size(), 8);
    uint8_t buf[16];
    EXPECT_EQ(f.read(buf, 3), 3u);
    // The calls share one position: 3 bytes take ABC, the single byte is D, the skip passes EF,
    // and a request for 16 gets only GH.
    EXPECT_EQ(f.read_byte(), 'D');
    EXPECT_TRUE(f.skip(2));
    EXPECT_EQ(f.read(buf, 16), 2u);
    EXPECT_EQ(f.read_byte(), -1);
    // Seeking beyond the end succeeds and the read there gives 0 bytes; only a negative offset is
    // refused.
    EXPECT_TRUE(f.seek_to(1000));
    EXPECT_EQ(f.read(buf, 4), 0u);
    EXPECT_FALSE(f.seek_to(-1));
    std::filesystem::remove(tmpl);

    EXPECT_FALSE(InputFile("/nonexistent/file").is_open());
    // The system lets a directory be opened for reading, yet it must not count as an open input
    // file.
    EXPECT_FALSE(InputFile("/tmp").is_open());
}

TEST(CopyFile, CopiesMoreThanOneBufferAndReplacesTheTargetWhole)
{
    char tmpl[] = "/tmp/kestrova-copy-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string data(200000, '\0');
    // The pattern repeats every 251 bytes, which divides no power of two, so a buffer of such a
    // size written twice or out of order would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    std::ofstream(dir + "/from", std::ios::binary) << data;
    std::ofstream(dir + "/to") << "old";
    // The target is asked for as TO while the disk has to: the existing file must be found
    // whatever its case, and replaced rather than joined by a second one.
    ASSERT_TRUE(copy_file(dir + "/from", dir + "/TO"));
    // The limit lies above the 200000 bytes expected, so surplus bytes at the end would be seen
    // too.
    auto copied = read_file_prefix(dir + "/to", 300000);
    ASSERT_TRUE(copied);
    EXPECT_EQ(std::string(copied->begin(), copied->end()), data);
    EXPECT_FALSE(copy_file(dir + "/missing", dir + "/to2"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/to2"));
    // Just from and to remain: no separate TO, no temporary file, and nothing from the failed
    // copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(dir);
}

// Reads through the read-ahead block give the file's bytes wherever they start and end:
// across a block's edge, back before the block, longer than a block, past the end.
TEST(InputFile, ReadAheadGivesTheFilesBytesWhereverAReadFalls)
{
    char tmpl[] = "/tmp/kestrova-file-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string data;
    // The shift by i / 251 keeps distant stretches from looking alike: bytes 16384 apart differ by
    // 15 or 16 letters modulo 26, so data taken from the wrong 16 KiB block cannot match.
    for (int i = 0; i < 100000; ++i)
        data += char('a' + (i * 7 + i / 251) % 26);
    std::ofstream(tmpl, std::ios::binary) << data;

    struct Read {
        int64_t at;
        size_t n;
    };
    // The order matters, since each read meets what the one before left buffered: {5, 3} goes back
    // after a read around 16384, and {32767, 2} straddles 32768.
    const Read reads[] = {{0, 10}, {16380, 10}, {5, 3}, {16384, 1}, {1000, 40000}, {99990, 50}, {32767, 2},
                          {0, 100000}, {50000, 1}};
    InputFile f(tmpl);
    ASSERT_TRUE(f.is_open());
    std::vector<uint8_t> buf(100000);
    for (const Read& r : reads) {
        ASSERT_TRUE(f.seek_to(r.at));
        // Every offset lies inside the file, so the subtraction cannot wrap; {99990, 50} expects
        // 100000 - 99990 = 10 bytes.
        size_t want = std::min<size_t>(r.n, data.size() - size_t(r.at));
        ASSERT_EQ(f.read(buf.data(), r.n), want) << r.at;
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + long(want)), data.substr(size_t(r.at), want)) << r.at;
        // The position must follow the bytes handed out, not how far the read-ahead has gone in
        // the file.
        EXPECT_EQ(f.tell(), r.at + int64_t(want));
    }
    std::filesystem::remove(tmpl);
}

namespace {

std::string make_dir(const char* prefix)
{
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp returns a pointer into tmpl itself; the returned string copies the name before tmpl
    // is destroyed.
    return ::mkdtemp(tmpl.data());
}

// A file that cannot be read gives "(missing)", which keeps it apart from an empty one in a
// comparison.
std::string file_text(const std::string& path)
{
    auto bytes = read_file_prefix(path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

// Run f in a child whose files may grow to at most limit bytes (SIGXFSZ ignored, so a
// write beyond it falls short); the child's exit status is f's result.
bool under_file_size_limit(rlim_t limit, bool (*f)(const std::string&), const std::string& arg)
{
    // The limit holds for a whole process and an ordinary one cannot raise its hard limit again,
    // so it is set in a child; _exit keeps that child from running the rest of the tests.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(f(arg) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal counts as false as well, so the callers also check what is left on
    // the disk.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(AppendRecord, ARecordTheDiskCannotTakeWholeIsCutOffAgain)
{
    std::string dir = make_dir("kestrova-append");
    std::string log = dir + "/KESTROVA.LOG";
    std::ofstream(log, std::ios::binary) << std::string(1000, 'a');
    // Room for 10 more bytes: a 30-byte line would be torn after 10.
    EXPECT_FALSE(under_file_size_limit(1010, [](const std::string& path) {
        // The lambda captures nothing, because only then does it convert to the plain function
        // pointer; the path comes in as the argument.
        std::string line = "12:00  01/02/26 a whole line\r\n";
        return append_record(path, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    }, log));
    EXPECT_EQ(file_text(log), std::string(1000, 'a'));
    // A line that fits still goes in whole.
    EXPECT_TRUE(under_file_size_limit(1010, [](const std::string& path) {
        // 1000 + 10 bytes reach the limit of 1010 exactly, which is still allowed.
        return append_record(path, reinterpret_cast<const uint8_t*>("0123456789"), 10);
    }, log));
    EXPECT_EQ(file_text(log), std::string(1000, 'a') + "0123456789");
    std::filesystem::remove_all(dir);
}

TEST(WriteFileAtomic, AFileTheDiskCannotTakeWholeLeavesTheOldOneAndNoTemporaryFile)
{
    std::string dir = make_dir("kestrova-atomic");
    std::ofstream(dir + "/KESTROVA.DAT", std::ios::binary) << "old record";
    EXPECT_FALSE(under_file_size_limit(100, [](const std::string& d) {
        // 331 bytes cannot fit under the limit of 100, so the write fails before the new contents
        // are complete and the old record must stay in place.
        return write_file_atomic(d + "/KESTROVA.DAT", std::vector<uint8_t>(331, 7));
    }, dir));
    EXPECT_EQ(file_text(dir + "/KESTROVA.DAT"), "old record");
    EXPECT_EQ(directory_names(dir), std::vector<std::string>{"KESTROVA.DAT"});
    std::filesystem::remove_all(dir);
}

TEST(AbandonedTempFiles, OnlyTheTemporaryFilesOfWritersThatAreGoneAreRemoved)
{
    std::string dir = make_dir("kestrova-abandoned");
    // The child must be waited for: until it is reaped its number still belongs to a process, and
    // its files would not look abandoned.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The parent is a process other than this one that is sure to be running.
    std::string running = std::to_string(::getppid());
    std::string dead = std::to_string(gone);
    std::string mine = std::to_string(::getpid());
    // Of these, the files numbered dead and mine go: a name with this process's own number is
    // removed too. The running writer's file stays, as do names that do not fit the pattern, with
    // the number after .tmp, no number, or 12a.
    for (const std::string& name : std::vector<std::string>{"KESTROVA.DAT.kestrova-" + dead + ".tmp", "readme.doc.kestrova-" + mine + ".tmp",
                             "CALLINFO.BBS.kestrova-" + running + ".tmp", "notes.tmp" + dead,
                             "x.kestrova-.tmp", "x.kestrova-12a.tmp", "KESTROVA.DAT"})
        std::ofstream(dir + "/" + name) << "x";
    // The link's name fits a dead writer, so the link goes, while the file it points to must
    // survive.
    std::filesystem::create_symlink(dir + "/KESTROVA.DAT", dir + "/link.kestrova-" + dead + ".tmp");
    remove_abandoned_temp_files(dir);
    std::vector<std::string> left = directory_names(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"CALLINFO.BBS.kestrova-" + running + ".tmp", "KESTROVA.DAT",
                                              "notes.tmp" + dead, "x.kestrova-.tmp", "x.kestrova-12a.tmp"}));
    EXPECT_EQ(file_text(dir + "/KESTROVA.DAT"), "x");
    std::filesystem::remove_all(dir);
}

// A call's work files are noted while they live; those of a call that was killed are
// removed at the next start, and nothing but the names noted.
TEST(AbandonedTempFiles, TheWorkFilesOfACallThatIsGoneAreRemoved)
{
    std::string dir = make_dir("kestrova-work");
    std::string outside = make_dir("kestrova-work-outside");
    std::ofstream(outside + "/secret") << "x";
    // The record lies in the same directory as the work files, carries the process number in its
    // name, and holds one bare file name per line.
    std::string record = ".kestrova-work-" + std::to_string(::getpid());

    note_work_file(dir + "/notes.c");
    note_work_file(dir + "/KESTRTMP.zip");
    EXPECT_EQ(file_text(dir + "/" + record), "notes.c\nKESTRTMP.zip\n");
    forget_work_file(dir + "/NOTES.C");   // as the file is spelt on the disk
    EXPECT_EQ(file_text(dir + "/" + record), "KESTRTMP.zip\n");
    forget_work_file(dir + "/KESTRTMP.zip");
    // Forgetting the last name removes the record itself, not just its contents.
    EXPECT_EQ(directory_names(dir), std::vector<std::string>{});

    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string running = std::to_string(::getppid());
    // The dead call's record mixes a good name in another case with entries that must do no harm:
    // a path that really reaches the outside file, since both directories lie under /tmp, then the
    // directory itself, an empty line and a link.
    std::ofstream(dir + "/.kestrova-work-" + std::to_string(gone))
        << "readme.doc\n../" + std::filesystem::path(outside).filename().string() + "/secret\n.\n\nlink\n";
    std::ofstream(dir + "/.kestrova-work-" + running) << "KEPT.TXT\n";
    for (const char* name : {"README.DOC", "KEPT.TXT", "other.txt"})
        std::ofstream(dir + "/" + name) << "x";
    std::filesystem::create_symlink(outside + "/secret", dir + "/link");
    remove_abandoned_temp_files(dir);
    std::vector<std::string> left = directory_names(dir);
    std::sort(left.begin(), left.end());
    // README.DOC, the link and the dead call's record are gone; the running call's record still
    // protects KEPT.TXT, and other.txt was never noted.
    EXPECT_EQ(left, (std::vector<std::string>{".kestrova-work-" + running, "KEPT.TXT", "other.txt"}));
    EXPECT_EQ(file_text(outside + "/secret"), "x");
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(outside);
}

TEST(RemoveTree, DirectoriesGoWholeAndLinksAreNeverFollowed)
{
    std::string dir = make_dir("kestrova-tree");
    std::string outside = make_dir("kestrova-outside");
    std::ofstream(outside + "/keep") << "keep";
    std::filesystem::create_directories(dir + "/.kestrova.AbC123/sub");
    std::ofstream(dir + "/.kestrova.AbC123/sub/member") << "x";
    // One link lies inside the tree and the next is itself the path to remove; following either
    // would delete the outside file.
    std::filesystem::create_directory_symlink(outside, dir + "/.kestrova.AbC123/out");
    std::filesystem::create_directory_symlink(outside, dir + "/.kestrova.Link99");
    EXPECT_TRUE(remove_tree(dir + "/.kestrova.AbC123"));
    EXPECT_TRUE(remove_tree(dir + "/.kestrova.Link99"));
    // A path that does not exist counts as removed.
    EXPECT_TRUE(remove_tree(dir + "/nothing"));
    EXPECT_EQ(directory_names(dir), std::vector<std::string>{});
    EXPECT_EQ(file_text(outside + "/keep"), "keep");
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(outside);
}
