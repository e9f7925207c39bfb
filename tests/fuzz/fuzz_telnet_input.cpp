// Whatever a telnet caller sends: the keys it makes are never more than the bytes that came
// (no compressed stream is inflated, no subnegotiation grows into keys), and they are the
// same however the bytes are split across reads, and across the hand-over from one program
// to the next, as is the window size it tells. The first byte chooses the split.
#include "platform/lines.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

using namespace kestrova::platform;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The line's decoder on its own; its answers to the caller's negotiation go to a socket
// whose other end is emptied after every input.
class Decoder : public TelnetLine {
public:
    explicit Decoder(int fd) : TelnetLine(fd) {}
    void take(const uint8_t* raw, size_t n, std::vector<uint8_t>& keys) { decode(raw, n, keys); }
    LineState handed() const
    {
        LineState state;
        save_state(state);
        return state;
    }
    void take_over(const LineState& state) { load_state(state); }
};

int answers[2] = {-1, -1};

void empty_answers()
{
    char buf[4096];
    while (::recv(answers[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    if (answers[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0)
        std::abort();
    const uint8_t* bytes = data + 1;
    size_t n = size - 1;
    size_t split = n == 0 ? 0 : data[0] % (n + 1);

    std::vector<uint8_t> whole, parts, handed_over;
    Decoder one(answers[0]);
    one.take(bytes, n, whole);
    Decoder two(answers[0]);
    two.take(bytes, split, parts);
    two.take(bytes + split, n - split, parts);
    Decoder before(answers[0]);
    before.take(bytes, split, handed_over);
    Decoder after(answers[0]);   // the program after the exec
    after.take_over(before.handed());
    after.take(bytes + split, n - split, handed_over);
    empty_answers();

    check(whole.size() <= n);
    check(parts == whole);
    check(handed_over == whole);
    // The window size the caller told is the same however the input was cut.
    check(two.terminal_size() == one.terminal_size());
    check(after.terminal_size() == one.terminal_size());
    return 0;
}
