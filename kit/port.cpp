#include "kit/port.h"

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/door_exit.h"
#include "kit/input.h"
#include "kit/ring.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/signals.h"

#include <algorithm>
#include <vector>

namespace kestrova {

namespace {
// After a transfer the line must be quiet this long before the next prompt; the wait is cut
// short after the longer time.
constexpr int64_t QUIET_MS = 500;
constexpr int64_t QUIET_MAX_MS = 3000;
// A write begun at or after the call's end, or once the door is ending, still has this long
// for the line to take it, so that the last message can reach a caller who reads.
constexpr int64_t LAST_WORDS_MS = 2000;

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

    // The keys among bytes, handed to keys (anything with put(byte)).
    template <class Keys>
    void take(const uint8_t* bytes, size_t n, Keys& keys)
    {
        for (size_t i = 0; i < n; ++i) {
            if (expecting())
                take_one(bytes[i], keys);
            else
                keys.put(bytes[i]);
        }
    }
    // Once the time is up, what was held of a header goes on as keys.
    template <class Keys>
    void look_at_time(Keys& keys)
    {
        if (expecting() && platform::monotonic_ms() >= end_ms_)
            give_up(keys);
    }

private:
    // 'h' stands for a hex digit.
    static constexpr char HEADER[] = "**\x18" "B08" "hhhhhhhhhhhh" "\r";
    static constexpr size_t HEADER_LEN = sizeof HEADER - 1;
    static constexpr uint8_t LF = 10, LF_HIGH = 0x8A;

    template <class Keys>
    void take_one(uint8_t b, Keys& ring)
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
    template <class Keys>
    void give_up(Keys& ring)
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
int64_t call_end = 0;

// More keys than this without a Return, come together (waiting at once, faster than the
// door takes them), are no line a caller types (a paste gone wrong, a program): a flood.
// It is dropped in bulk, up to and including the next Return, together with what of it the
// ring held; the line editor starts its line again. Keys that come one by one, however many
// (a More prompt answered page after page), are never one.
constexpr size_t FLOOD_KEYS = 1024;
// While a flood lasts, one look at the line drops at most this many reads of it, so that
// the door still looks at the carrier, the signals and the clock between them.
constexpr int FLOOD_READS = 256;
size_t keys_since_return = 0;   // the run without a Return among keys come together
bool last_fill_full = false;    // the last fill of the ring took all its room: more waited
bool flooding = false;
uint64_t floods = 0;

constexpr uint8_t KEY_RETURN = 13;

void take_keys(const uint8_t* keys, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t key = keys[i];
        if (flooding) {
            flooding = key != KEY_RETURN;   // the flood's Return goes with it
            keys_since_return = 0;
            continue;
        }
        if (key == KEY_RETURN) {
            keys_since_return = 0;
        } else if (++keys_since_return > FLOOD_KEYS) {
            flooding = true;
            ++floods;
            ring.clear();
            continue;
        }
        ring.put(key);
    }
}

// Keys one at a time, as the closing tail hands them on.
struct KeyTaker {
    void put(uint8_t key) { take_keys(&key, 1); }
} key_taker;

platform::WriteLimits write_limits()
{
    platform::WriteLimits limits;
    int64_t now_ms = platform::monotonic_ms();
    if (call_end != 0) {
        int64_t left_ms = (call_end - platform::clock().now()) * 1000;
        limits.deadline_ms = now_ms + std::max(left_ms, LAST_WORDS_MS);
    }
    // The door's last words wait for the line no longer than that either.
    if (door_is_ending() && (limits.deadline_ms == 0 || limits.deadline_ms > now_ms + LAST_WORDS_MS))
        limits.deadline_ms = now_ms + LAST_WORDS_MS;
    limits.idle_ms = int64_t(INACTIVITY_SECONDS) * 1000;
    limits.wake_fd = platform::signal_wake_fd();
    return limits;
}
}  // namespace

void com_open(uint8_t port, uint8_t /*code: the line keeps the settings the BBS gave it*/)
{
    closing_tail.forget();
    ring.clear();
    keys_since_return = 0;
    last_fill_full = false;
    flooding = false;
    kit_devices().port->open(port);
    port_open = true;
}

uint8_t com_getc()
{
    // What the closing tail held of a header goes on as keys once its time is up.
    closing_tail.look_at_time(key_taker);
    // The ring is filled when it runs dry, with as much as waits: one read for many keys.
    // Room is kept for what the closing tail may hand on of a header it held.
    size_t keep = closing_tail.expecting() ? CLOSING_HEADER_ROOM : 0;
    if (port_open && ring.empty()) {
        uint8_t buf[ReceiveRing::SLOTS];
        for (int reads = 0; reads < FLOOD_READS; ++reads) {
            size_t room = ring.room();
            if (room <= keep)
                break;
            size_t n = kit_devices().port->read_waiting(buf, room - keep);
            if (!last_fill_full)
                keys_since_return = 0;   // the door had caught up: these keys came apart
            if (closing_tail.expecting())
                closing_tail.take(buf, n, key_taker);
            else
                take_keys(buf, n);
            last_fill_full = n == room - keep;
            if (n == 0 || !flooding)
                break;
        }
    }
    return ring.get();
}

uint64_t com_floods() { return floods; }

bool com_bytes_waiting() { return !ring.empty(); }

void com_putc(uint8_t byte) { com_write(std::span<const uint8_t>(&byte, 1)); }

bool com_write(std::span<const uint8_t> bytes)
{
    if (!port_open)
        return true;
    kit_line().set_write_limits(write_limits());
    if (kit_devices().port->write(bytes))
        return true;
    check_break();   // a break at the console cut the wait short
    return false;
}

void com_set_call_end(int64_t clock_seconds) { call_end = clock_seconds; }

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
    keys_since_return = 0;
    last_fill_full = false;
    flooding = false;
    if (port_open)
        kit_devices().port->discard_input();
}

void com_close()
{
    term_flush();   // what waits for the caller goes out before the line is let go
    if (port_open && !ring.empty()) {
        // Keys typed ahead go back to the line, which hands them to the next program.
        std::vector<uint8_t> unused;
        for (size_t n = ring.waiting(); n > 0; --n)
            unused.push_back(ring.get());
        kit_devices().port->unread(unused);
    }
    if (port_open)
        kit_devices().port->close();
    port_open = false;
    closing_tail.forget();
    ring.clear();
}

bool com_is_open() { return port_open; }

std::optional<platform::TerminalSize> com_terminal_size()
{
    constexpr platform::TerminalSize USUAL{80, 25};
    constexpr int FEWEST_COLUMNS = 80, FEWEST_ROWS = 24, MOST_COLUMNS = 255;
    if (!port_open || g_session.local_mode == 1)
        return std::nullopt;
    std::optional<platform::TerminalSize> size = kit_line().terminal_size();
    if (size && (size->columns < FEWEST_COLUMNS || size->rows < FEWEST_ROWS || size->columns > MOST_COLUMNS))
        return USUAL;
    return size;
}

int com_carrier()
{
    if (g_session.com_port != 1 && g_session.com_port != 2)
        return -1;
    if (g_session.local_mode == 1)
        return 1;
    return kit_devices().port->carrier(g_session.com_port);
}

}  // namespace kestrova
