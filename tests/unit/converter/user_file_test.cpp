/*
 * Tests how a caller's 258-byte record is fetched from USERFILE.DAT and how its texts are cut.
 * CONFIGWC.BBS names the directory of the user file; write_config and write_users lay both out on
 * disk. Then find puts a name into record_, calls find_user_record and keeps the console lines in
 * out_. The same record_ is the question and the answer: the name goes in, the record found comes
 * out. Number 0 asks for a scan by name, another number for one record directly, and a result of 0
 * means no record.
 */
#include "converter/user_file.h"
#include "wildcat_dir.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kestrova;
using namespace kestrova::converter;
using kestrova::converter_test::WildcatDir;
namespace wf = kestrova::wildcat_fixture;

namespace {

class UserFile : public WildcatDir {
protected:
    // Look the name up (number 0) or read the record the log named.
    int16_t find(const std::string& name, int16_t number)
    {
        // The text of the name starts at byte 5, after its length byte at 4, which stays 0 here.
        // The cleared record supplies the NUL after the name. Nothing bounds the copy, so a test
        // must pass a name that fits; the name field holds 37 characters.
        record_ = {};
        std::memcpy(record_.data() + 5, name.data(), name.size());
        capture();
        int16_t found = find_user_record(record_, number);
        out_ = console();
        return found;
    }
    // Reads from byte 5 up to the first NUL and ignores the length byte, so it suits records whose
    // name is followed by a NUL.
    std::string record_name() const { return std::string(reinterpret_cast<const char*>(record_.data() + 5)); }
    void write_users(const std::vector<wf::User>& users, const std::string& dir = "")
    {
        // dir is joined to the file name as it stands, so it must end in a separator: "wc/data/"
        // gives "wc/data/USERFILE.DAT".
        if (!dir.empty())
            std::filesystem::create_directories(dir_ + "/" + dir);
        write(dir + "USERFILE.DAT", wf::user_file(users));
    }
    void write_config(const std::string& user_dir, size_t size = 12000)
    {
        wf::Config c;
        c.user_dir = user_dir;
        // A size below the default cuts the file short, as with 850, where the directory is no
        // longer in it.
        c.size = size;
        write("CONFIGWC.BBS", wf::config_file(c));
    }
    static std::vector<wf::User> named(const std::vector<std::string>& names)
    {
        std::vector<wf::User> users;
        for (const std::string& n : names) {
            wf::User u;
            u.name = n;
            users.push_back(u);
        }
        return users;
    }

    UserFileRecord record_{};
    std::vector<std::string> out_;
};

TEST_F(UserFile, TheDirectoryComesFromConfigwc)
{
    struct Case {
        const char* what;
        std::string user_dir;   // in CONFIGWC.BBS, "-" for no CONFIGWC.BBS at all
        size_t config_size;
        std::string path;       // where the converter looks
    };
    const Case cases[] = {
        {"a DOS directory", "C:\\WC\\", 12000, "C:\\WC\\userfile.dat"},
        {"a Linux directory", "wc/data/", 12000, "wc/data/userfile.dat"},
        {"a directory without its closing separator", "wc", 12000, "wc/userfile.dat"},
        {"an empty directory", "", 12000, "userfile.dat"},
        {"a CONFIGWC.BBS too short to hold the directory", "wc/", 850, "userfile.dat"},
        {"no CONFIGWC.BBS", "-", 0, "userfile.dat"},
    };
    for (const Case& c : cases) {
        // A CONFIGWC.BBS or user file left by the case before would otherwise be found by this
        // one.
        clear_dir();
        if (c.user_dir != "-")
            write_config(c.user_dir, c.config_size);
        // No user file exists yet, so the error line gives away the path that was tried.
        EXPECT_EQ(find("Sam Caller", 0), 0) << c.what;
        EXPECT_EQ(out_, std::vector<std::string>{"Cannot open " + c.path}) << c.what;

        // The same place, spelt in other letter cases on disk, holds the file.
        std::string dir = c.path.substr(0, c.path.size() - std::string("userfile.dat").size());
        // "C:\WC\" becomes "c:/wc/", an ordinary relative directory here. The search must
        // therefore translate the separators as well as ignore the letter case. The cast keeps a
        // negative char out of tolower.
        for (char& ch : dir)
            ch = ch == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(ch)));
        write_users(named({"Sam Caller"}), dir);
        EXPECT_EQ(find("Sam Caller", 0), 1) << c.what;
        EXPECT_TRUE(out_.empty()) << c.what;
    }
}

TEST_F(UserFile, ARecordNumberFromTheLogIsReadAsItStands)
{
    write_users(named({"A", "B", "C", "Other Name", "E"}));
    // Numbers from the log count from zero: 3 * 258 = 774 is the fourth record. The number comes
    // back unchanged, unlike the result of a name scan, which counts from one.
    EXPECT_EQ(find("Sam Caller", 3), 3);   // the record at byte 774, whatever its name
    EXPECT_EQ(record_name(), "Other Name");
    EXPECT_TRUE(out_.empty());

    // Five records have the numbers 0 to 4, so 5 would start exactly at the end of the file.
    EXPECT_EQ(find("Sam Caller", 5), 0);   // past the last record
    EXPECT_EQ(find("Sam Caller", -2), 0);
    EXPECT_TRUE(out_.empty());
}

TEST_F(UserFile, ARecordCutShortIsNoRecord)
{
    wf::Bytes users = wf::user_file(named({"A", "B", "C", "Sam Caller"}));
    // The fourth record keeps 100 of its 258 bytes, enough for the whole name. Neither way of
    // reading may accept it.
    users.resize(3 * 258 + 100);
    write("USERFILE.DAT", users);
    EXPECT_EQ(find("Sam Caller", 3), 0);
    EXPECT_EQ(find("Sam Caller", 0), 0);   // the name is there, the rest of the record is not
}

TEST_F(UserFile, TheNameScanNumbersFromOne)
{
    write_users(named({"John Doe", "Mary Jones", "Sam Caller", "Sam Caller"}));
    // Positions 2 and 3 both match and the first one wins. Counting from one keeps 0 free for "not
    // found".
    EXPECT_EQ(find("Sam Caller", 0), 3);   // the third record, at byte 516
    EXPECT_EQ(record_name(), "Sam Caller");
    EXPECT_EQ(find("John Doe", 0), 1);
}

TEST_F(UserFile, TheNameScanEndsWithTheSixteenBitNumbers)
{
    // A sparse file of 32768 records; the caller at position 32766 is number 32767, one
    // place further has no number.
    for (int32_t position : {32766, 32767}) {
        wf::Bytes sam = wf::user_record(named({"Sam Caller"})[0]);
        {
            // Truncating removes the record of the pass before. Seeking to 32766 * 258 = 8453628
            // leaves a gap that reads as zeros, so no earlier record carries the name. The block
            // closes the stream, which puts the bytes on disk before find runs.
            std::ofstream f(dir_ + "/USERFILE.DAT", std::ios::binary | std::ios::trunc);
            f.seekp(std::streamoff(position) * 258);
            f.write(reinterpret_cast<const char*>(sam.data()), long(sam.size()));
        }
        EXPECT_EQ(find("Sam Caller", 0), position == 32766 ? 32767 : 0) << position;
    }
}

TEST_F(UserFile, NamesThatDoNotMatch)
{
    wf::User filled;
    filled.name = "Sam Caller";
    filled.name_fill = 'x';   // no NUL after the name: the text runs on
    wf::User cased;
    cased.name = "SAM CALLER";
    write_users({filled, cased});
    EXPECT_EQ(find("Sam Caller", 0), 0);
    EXPECT_TRUE(out_.empty());
    // 10 + 27 = 37 characters, the full width of the field, equal the run-on text of the first
    // record. The comparison thus uses the stored text itself, not its length byte.
    EXPECT_EQ(find(std::string("Sam Caller") + std::string(27, 'x'), 0), 1);
}

TEST_F(UserFile, TextsAreCutAfterTheirLength)
{
    struct Text {
        size_t offset;
        uint8_t length_byte;
        size_t expected_length;
    };
    // Each text ends at its length byte or at its field's width, whichever is smaller: 255 at
    // offset 4 gives 37, 200 at offset 88 gives 12. A full name puts its NUL at byte 5 + 37 = 42,
    // which is the length byte of the next text, so that byte must be read before the NUL is
    // stored.
    const std::vector<std::vector<Text>> cases = {
        {{4, 10, 10}, {42, 15, 15}, {73, 12, 12}, {88, 3, 3}, {117, 20, 20}},
        {{4, 255, 37}, {42, 31, 30}, {73, 15, 14}, {88, 200, 12}, {117, 30, 25}},
        {{4, 37, 37}, {42, 30, 30}, {73, 14, 14}, {88, 12, 12}, {117, 0, 0}},
        {{4, 0, 0}, {42, 0, 0}, {73, 0, 0}, {88, 0, 0}, {117, 25, 25}},
    };
    for (const auto& texts : cases) {
        UserFileRecord record;
        // With 'z' everywhere, a text that gets no NUL runs on and shows up as too long.
        record.fill('z');
        for (const Text& t : texts)
            record[t.offset] = t.length_byte;
        cut_user_texts(record);
        // Compared only after the whole cut, so damage done to one text by cutting another is seen
        // too.
        for (const Text& t : texts) {
            const char* text = reinterpret_cast<const char*>(record.data() + t.offset + 1);
            EXPECT_EQ(std::string(text), std::string(t.expected_length, 'z'))
                << "text at " << t.offset << ", length byte " << int(t.length_byte);
        }
        // The numbers after the texts are untouched.
        EXPECT_EQ(record[145], 'z');
        EXPECT_EQ(record[257], 'z');
    }
}

}  // namespace
