#include "kit/port.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/ring.h"
#include "kit/terminal.h"
#include "platform/clock.h"

#include <algorithm>

namespace kestrova {

namespace {
// After a transfer the line must be quiet this long before the next prompt; the wait is cut
// short after the longer time.
constexpr int64_t QUIET_MS = 500;
constexpr int64_t QUIET_MAX_MS = 3000;
// After a whole Zmodem close, a closing header of the caller's side is dropped this long.
constexpr int64_t CLOSING_TAIL_MS = QUIET_MAX_MS;
constexpr size_t CLOSING_HEADER_ROOM = 32;   // more than a closing header holds

// What may still come after a Zmodem session whose close passed whole: the receiver's ZFIN
// header again, its answer to a ZFIN that the sender repeated (lrzsz's rz answers each
// header it reads before "OO"). As keys: "**", ZDLE, "B08", twelve hex digits, CR, and a
// line feed (0x8A from lrzsz) that the line may have taken off already. Such headers are
// dropped until the first byte that is no part of one, or the end of the time; the
// beginning of one that then goes on otherwise is handed on as it came.
class ClosingTail {
public:
    void expect_until(int64_t end_ms)
    {
        end_ms_ = end_ms;
        held_ = 0;
    }
    void forget() { expect_until(0); }
    bool expecting() const { return end_ms_ != 0; }

    // The keys among bytes, into ring.
    void take(const uint8_t* bytes, size_t n, ReceiveRing& ring)
    {
        for (size_t i = 0; i < n; ++i) {
            if (expecting())
                take_one(bytes[i], ring);
            else
                ring.put(bytes[i]);
        }
    }
    // Once the time is up, what was held of a header goes on as keys.
    void look_at_time(ReceiveRing& ring)
    {
        if (expecting() && platform::monotonic_ms() >= end_ms_)
            give_up(ring);
    }

private:
    // 'h' stands for a hex digit.
    static constexpr char HEADER[] = "**\x18" "B08" "hhhhhhhhhhhh" "\r";
    static constexpr size_t HEADER_LEN = sizeof HEADER - 1;
    static constexpr uint8_t LF = 10, LF_HIGH = 0x8A;

    void take_one(uint8_t b, ReceiveRing& ring)
    {
        if (held_ == HEADER_LEN) {   // a whole header, dropped
            held_ = 0;
            if (b == LF || b == LF_HIGH)
                return;
        }
        if (fits(b)) {
            held_bytes_[held_++] = b;
            return;
        }
        give_up(ring);
        ring.put(b);
    }
    bool fits(uint8_t b) const
    {
        if (HEADER[held_] != 'h')
            return b == uint8_t(HEADER[held_]);
        return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    }
    void give_up(ReceiveRing& ring)
    {
        for (size_t i = 0; held_ < HEADER_LEN && i < held_; ++i)
            ring.put(held_bytes_[i]);
        forget();
    }

    int64_t end_ms_ = 0;
    size_t held_ = 0;   // how much of a header has come
    uint8_t held_bytes_[HEADER_LEN] = {};
};

ReceiveRing ring;
ClosingTail closing_tail;
bool port_open = false;
}  // namespace

void com_open(uint8_t port, uint8_t /*code: the line keeps the settings the BBS gave it*/)
{
    closing_tail.forget();
    ring.clear();
    kit_devices().port->open(port);
    port_open = true;
}

uint8_t com_getc()
{
    closing_tail.look_at_time(ring);
    // Room is kept for what the closing tail may hand on of a header it held.
    size_t room = ring.room();
    size_t keep = closing_tail.expecting() ? CLOSING_HEADER_ROOM : 0;
    if (port_open && room > keep) {
        uint8_t buf[ReceiveRing::SLOTS];
        size_t n = kit_devices().port->read_waiting(buf, room - keep);
        closing_tail.take(buf, n, ring);
    }
    return ring.get();
}

void com_putc(uint8_t byte) { com_write(std::span<const uint8_t>(&byte, 1)); }

bool com_write(std::span<const uint8_t> bytes)
{
    if (!port_open)
        return true;
    return kit_devices().port->write(bytes);
}

void com_discard_until_quiet()
{
    com_flush();
    if (!port_open || g_session.local_mode == 1)
        return;
    KitDevices& d = kit_devices();
    int64_t start = platform::monotonic_ms();
    int64_t last_byte = start;
    uint8_t buf[512];
    for (;;) {
        int64_t now = platform::monotonic_ms();
        if (now - last_byte >= QUIET_MS || now - start >= QUIET_MAX_MS)
            break;
        if (d.port->read_waiting(buf, sizeof buf) > 0) {
            last_byte = platform::monotonic_ms();
            continue;
        }
        if (d.port->carrier(g_session.com_port) == 0)
            break;
        int fd = d.port->wait_fd();
        int left = int(std::min(QUIET_MS - (now - last_byte), QUIET_MAX_MS - (now - start)));
        if (fd < 0)
            break;
        platform::wait_readable(fd, left);
    }
    ring.clear();
}

void com_discard_closing_tail()
{
    com_flush();
    if (port_open && g_session.local_mode != 1)
        closing_tail.expect_until(platform::monotonic_ms() + CLOSING_TAIL_MS);
}

void com_flush()
{
    closing_tail.forget();
    ring.clear();
    if (port_open)
        kit_devices().port->discard_input();
}

void com_close()
{
    term_flush();   // what waits for the caller goes out before the line is let go
    if (port_open)
        kit_devices().port->close();
    port_open = false;
    closing_tail.forget();
    ring.clear();
}

bool com_is_open() { return port_open; }

int com_carrier()
{
    if (g_session.com_port != 1 && g_session.com_port != 2)
        return -1;
    if (g_session.local_mode == 1)
        return 1;
    return kit_devices().port->carrier(g_session.com_port);
}

}  // namespace kestrova
