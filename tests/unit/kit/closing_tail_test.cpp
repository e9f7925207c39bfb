// The caller's port: the closing headers dropped after a whole Zmodem close.
#include "kit_fixture.h"

namespace kestrova::testing {
namespace {

using PortTest = KitTest;

// Everything com_getc hands out now.
std::string keys()
{
    std::string out;
    for (uint8_t k; (k = com_getc()) != 0;)
        out += char(k);
    return out;
}

const std::string ZFIN = "**\x18" "B0800000000022d\r\x8a";

// The receiver's ZFIN headers that come after a whole close are no keys, whole or in pieces,
// one after another, with their line feed taken off by the line or not; what is no part of
// one, and what comes after it, is taken as it came.
TEST_F(PortTest, TheReceiversClosingHeadersAfterAWholeCloseAreNoKeys)
{
    struct Case {
        const char* what;
        std::vector<std::string> pieces;   // as the caller's side sends them, one read each
        std::string keys;
    };
    const Case cases[] = {
        {"one header", {ZFIN}, ""},
        {"in pieces", {ZFIN.substr(0, 3), ZFIN.substr(3, 9), ZFIN.substr(12)}, ""},
        {"two, then a key", {ZFIN + ZFIN + "d\r"}, "d\r"},
        {"the line took the line feed off", {ZFIN.substr(0, 19), "d"}, "d"},
        {"a key first: what follows is keys", {"d" + ZFIN}, "d" + ZFIN},
        {"a beginning that goes on otherwise", {"**\x18", "Bx\r"}, "**\x18" "Bx\r"},
        {"a star of the caller's", {"*", "x"}, "*x"},
    };
    for (const Case& c : cases) {
        port.type("before");
        com_discard_closing_tail();
        std::string got;
        for (const std::string& piece : c.pieces) {
            port.type(piece);
            got += keys();
        }
        EXPECT_EQ(got, c.keys) << c.what;
        com_flush();
    }
    // Without a whole close before it, a header is keys like any other bytes.
    port.type(ZFIN);
    EXPECT_EQ(keys(), ZFIN);
}

}  // namespace
}  // namespace kestrova::testing
