// Code page 437 to a UTF-8 caller and back, and on a UTF-8 local console.
#include "kit/charset.h"
#include "kit/input.h"
#include "kit/terminal.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "support/fakes.h"
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

using namespace kestrova;
using kestrova::testing::FakePort;

namespace {

// The C library's own code page 437 converter, as the reference.
std::string iconv_utf8_of(uint8_t byte)
{
    iconv_t cd = ::iconv_open("UTF-8", "CP437");
    if (cd == iconv_t(-1))
        return "(no iconv)";
    char in[1] = {char(byte)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t r = ::iconv(cd, &ip, &il, &op, &ol);
    ::iconv_close(cd);
    return r == size_t(-1) ? "(fails)" : std::string(out, size_t(op - out));
}

std::string utf8_of(const std::string& cp437)
{
    std::string out;
    platform::append_cp437_as_utf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size(), out);
    return out;
}

std::string decode_in_pieces(Utf8Decoder& d, const std::string& utf8, size_t piece)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); i += piece) {
        std::string part = utf8.substr(i, piece);
        uint8_t buf[16];
        size_t n = d.decode(reinterpret_cast<const uint8_t*>(part.data()), part.size(), buf);
        out.append(reinterpret_cast<char*>(buf), n);
    }
    return out;
}

}  // namespace

TEST(Charset, EveryByteAsTheCLibraryConvertsIt)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(utf8_of(std::string(1, char(b))), iconv_utf8_of(uint8_t(b))) << b;
}

// Every character above 127 comes back to its byte, whole or split into single bytes.
TEST(Charset, DecoderTakesUtf8BackWhateverTheReadsCut)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    for (size_t piece : {1, 2, 3, 5, 16}) {
        Utf8Decoder d;
        std::string out = decode_in_pieces(d, utf8_of(all), piece);
        EXPECT_EQ(out, all) << piece;
    }
}

TEST(Charset, DecoderDropsWhatCodePage437Lacks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"caf\xc3\xa9", "caf\x82"},
        {"\xe2\x82\xac" "5", "5"},                 // the euro sign has no byte
        {"\xf0\x9f\x98\x80!", "!"},               // nor has an emoji
        {"\xe2\x98\xba", ""},                      // a smiley is a control code's glyph only
        {"a\x80" "b\xbf", "ab"},                   // stray continuation bytes
        {"\xc3" "A", "A"},                         // a sequence cut short by a plain byte
        {"\xc0\xaf\xe0\x80\xaf" "x", "x"},         // overlong forms
        {"\xed\xa0\x80y", "y"},                    // a surrogate
        {"\xf4\x90\x80\x80z\xf5\xff", "z"},        // past U+10FFFF, never-valid bytes
        {"\x1b[A\r\x7f", "\x1b[A\r\x7f"},          // controls and keys stay as typed
        {"\xc2\xa0", "\xff"},
    };
    for (const auto& [in, out] : cases) {
        Utf8Decoder d;
        EXPECT_EQ(decode_in_pieces(d, in, 16), out) << in;
    }
}

TEST(Charset, PortSendsUtf8AndTakesUtf8)
{
    FakePort line;
    Utf8Port port(line);
    ASSERT_TRUE(port.open(1));
    const char* frame = "\xc9\xcd\xbb\x1b[31mCaf\x82\r\n";
    port.write(std::span(reinterpret_cast<const uint8_t*>(frame), std::strlen(frame)));
    EXPECT_EQ(line.take_sent(), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\x1b[31mCaf\xc3\xa9\r\n");

    uint8_t buf[32];
    line.type("caf\xc3");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), port.read_waiting(buf, sizeof buf)), "caf");
    line.type("\xa9.zip");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), port.read_waiting(buf, sizeof buf)), "\x82.zip");

    // Input thrown away takes the half of a character with it.
    line.type("\xc3");
    EXPECT_EQ(port.read_waiting(buf, sizeof buf), 0u);
    port.discard_input();
    line.type("\xa9Z");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), port.read_waiting(buf, sizeof buf)), "Z");
}

namespace {

class Utf8Caller : public kestrova::testing::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        com_close();
        kit_use(&utf8, &console, &screen);
        com_open(1, 0);
    }
    Utf8Port utf8{port};
};

}  // namespace

// Through the kit: what the door prints and what the caller types.
TEST_F(Utf8Caller, TheDoorsTextAndTheCallersLine)
{
    g_session.ansi_mode = 0;
    term_puts("\xc4\xc4 R\x82sum\x82 \xb3\n", 7);
    EXPECT_EQ(sent(), "\xe2\x94\x80\xe2\x94\x80 R\xc3\xa9sum\xc3\xa9 \xe2\x94\x82\r\n");
    // A key the caller types reaches the door as its code page 437 byte, also when the
    // line brings its UTF-8 bytes one at a time.
    port.type("\xc3");
    EXPECT_EQ(term_getkey(), 0);
    port.type("\xaf");
    EXPECT_EQ(term_getkey(), 0x8b);
    port.type("\xe2\x96\x93z");
    EXPECT_EQ(term_getkey(), 0xb2);
    EXPECT_EQ(term_getkey(), 'z');
    // The local screen keeps the door's own bytes.
    EXPECT_EQ(console.take_shown().find("\xc3"), std::string::npos);
}

TEST(Charset, EnvironmentNamesTheCallersSet)
{
    ::unsetenv(CHARSET_VARIABLE);
    EXPECT_EQ(charset_from_environment(), Charset::cp437);
    ASSERT_TRUE(charset_to_environment(Charset::utf8));
    EXPECT_STREQ(std::getenv(CHARSET_VARIABLE), "utf-8");
    EXPECT_EQ(charset_from_environment(), Charset::utf8);
    ::setenv(CHARSET_VARIABLE, "latin1", 1);
    EXPECT_EQ(charset_from_environment(), Charset::cp437);
    ::unsetenv(CHARSET_VARIABLE);
}

// The local console shows UTF-8 when the C library's locale speaks it, raw bytes otherwise.
TEST(Charset, LocalConsoleFollowsTheLocale)
{
    const char* old_all = std::getenv("LC_ALL");
    std::string saved = old_all ? old_all : "";
    for (auto [locale, shown] : {std::pair{"C.UTF-8", "\xe2\x95\x90\xc3\xa9!"}, {"C", "\xcd\x82!"}, {"POSIX", "\xcd\x82!"}}) {
        ::setenv("LC_ALL", locale, 1);
        platform::TerminalConsole console;
        ::testing::internal::CaptureStdout();
        console.write(reinterpret_cast<const uint8_t*>("\xcd\x82!"), 3);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), shown) << locale;
    }
    if (old_all)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}
