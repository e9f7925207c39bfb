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
#include <deque>
#include <string>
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
// A discard reads at most this many times through the report filter; the line drops the rest.
constexpr int FLUSH_READS = 64;
size_t keys_since_return = 0;   // the run without a Return among keys come together
bool last_fill_full = false;    // the last fill of the ring took all its room: more waited
bool flooding = false;
uint64_t floods = 0;

constexpr uint8_t KEY_RETURN = 13;
constexpr uint8_t ESC = 27;

// The terminal's answers to a cursor-position probe come in the stream of the caller's keys,
// whenever the terminal sends them, and may be cut across reads. Each is taken off the keys
// here: ESC [ row ; column R, each number of at most four digits. Bytes that may begin one
// are held back until it ends, until a byte shows them to be keys (a cursor key's ESC [ A),
// or until they have waited REPORT_HOLD_MS (an Escape key alone).
class ReportFilter {
public:
    // The keys among n bytes, appended to keys.
    void take(const uint8_t* in, size_t n, std::vector<uint8_t>& keys)
    {
        for (size_t i = 0; i < n; ++i)
            byte(in[i], keys);
    }
    void release_if_held_since(int64_t before_ms, std::vector<uint8_t>& keys)
    {
        if (!held_.empty() && since_ms_ <= before_ms)
            release(keys);
    }
    // Keys held now were typed before a discard: they go with it when they prove to be keys.
    void discard_held_keys() { discard_ = !held_.empty(); }
    int64_t held_since_ms() const { return held_.empty() ? -1 : since_ms_; }
    const std::string& held() const { return held_; }
    std::vector<CursorReport> take_reports()
    {
        std::vector<CursorReport> out(reports_.begin(), reports_.end());
        reports_.clear();
        return out;
    }
    void clear() { *this = ReportFilter{}; }

    static constexpr size_t MOST_HELD = 11;   // ESC [ 9999 ; 9999

private:
    static constexpr int MOST_DIGITS = 4;
    static constexpr size_t REPORTS_KEPT = 4;

    void byte(uint8_t b, std::vector<uint8_t>& keys)
    {
        if (held_.empty()) {
            if (b != ESC) {
                keys.push_back(b);
                return;
            }
            since_ms_ = platform::monotonic_ms();
            numbers_[0] = numbers_[1] = 0;
            field_ = digits_ = 0;
            discard_ = false;
        } else if (held_.size() == 1) {
            if (b != '[')
                return release_and_take(b, keys);
        } else if (b >= '0' && b <= '9' && digits_ < MOST_DIGITS) {
            numbers_[field_] = numbers_[field_] * 10 + (b - '0');
            ++digits_;
        } else if (b == ';' && field_ == 0 && digits_ > 0) {
            field_ = 1;
            digits_ = 0;
        } else if (b == 'R' && field_ == 1 && digits_ > 0) {
            if (reports_.size() == REPORTS_KEPT)
                reports_.pop_front();
            reports_.push_back(CursorReport{numbers_[0], numbers_[1]});
            held_.clear();
            return;
        } else {
            return release_and_take(b, keys);
        }
        held_ += char(b);
    }
    void release(std::vector<uint8_t>& keys)
    {
        if (!discard_)
            keys.insert(keys.end(), held_.begin(), held_.end());
        held_.clear();
    }
    void release_and_take(uint8_t b, std::vector<uint8_t>& keys)
    {
        release(keys);
        byte(b, keys);
    }

    std::string held_;
    int64_t since_ms_ = 0;
    int numbers_[2] = {0, 0};
    int field_ = 0;
    int digits_ = 0;
    bool discard_ = false;
    std::deque<CursorReport> reports_;
};
ReportFilter reports;
std::vector<uint8_t> filtered_keys;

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

// What the closing tail lets through of a read, for the report filter to look at.
struct KeyCollector {
    std::vector<uint8_t>& keys;
    void put(uint8_t key) { keys.push_back(key); }
};
std::vector<uint8_t> tail_keys;
bool waiting_looked_at = false;   // com_take_waiting_once has read the line since it was opened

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
    waiting_looked_at = false;
    closing_tail.forget();
    ring.clear();
    reports.clear();
    keys_since_return = 0;
    last_fill_full = false;
    flooding = false;
    kit_devices().port->open(port);
    port_open = true;
}

void com_take_waiting()
{
    if (!port_open)
        return;
    // Room is left for held bytes of a report that turn out to be keys, and for what the
    // closing tail may hand on of a header it held.
    size_t keep = ReportFilter::MOST_HELD + (closing_tail.expecting() ? CLOSING_HEADER_ROOM : 0);
    uint8_t buf[ReceiveRing::SLOTS];
    for (int reads = 0; reads < FLOOD_READS; ++reads) {
        size_t room = ring.room();
        if (room <= keep)
            break;
        size_t want = room - keep;
        size_t n = kit_devices().port->read_waiting(buf, want);
        if (!last_fill_full)
            keys_since_return = 0;   // the door had caught up: these keys came apart
        const uint8_t* keys = buf;
        size_t count = n;
        if (closing_tail.expecting()) {
            tail_keys.clear();
            KeyCollector collector{tail_keys};
            closing_tail.take(buf, n, collector);
            keys = tail_keys.data();
            count = tail_keys.size();
        }
        filtered_keys.clear();
        reports.take(keys, count, filtered_keys);
        take_keys(filtered_keys.data(), filtered_keys.size());
        last_fill_full = n == want;
        if (n == 0 || !flooding)
            break;
    }
    filtered_keys.clear();
    reports.release_if_held_since(platform::monotonic_ms() - REPORT_HOLD_MS, filtered_keys);
    take_keys(filtered_keys.data(), filtered_keys.size());
}

void com_take_waiting_once()
{
    if (waiting_looked_at)
        return;
    waiting_looked_at = true;
    com_take_waiting();
}

uint8_t com_getc()
{
    // What the closing tail held of a header goes on as keys once its time is up.
    closing_tail.look_at_time(key_taker);
    // The ring is filled when it runs dry, with as much as waits: one read for many keys.
    if (ring.empty())
        com_take_waiting();
    return ring.get();
}

std::vector<CursorReport> com_take_reports() { return reports.take_reports(); }

int com_held_ms_left()
{
    int64_t since = reports.held_since_ms();
    if (since < 0)
        return -1;
    return int(std::clamp<int64_t>(since + REPORT_HOLD_MS - platform::monotonic_ms(), 0, REPORT_HOLD_MS));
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
    if (!port_open)
        return;
    // What waits is read through the report filter before it is thrown away, so that a report
    // the discard cuts in two is known by its rest.
    uint8_t buf[512];
    for (int reads = 0; reads < FLUSH_READS; ++reads) {
        size_t n = kit_devices().port->read_waiting(buf, sizeof buf);
        if (n == 0)
            break;
        filtered_keys.clear();
        reports.take(buf, n, filtered_keys);
    }
    filtered_keys.clear();
    reports.discard_held_keys();
    kit_devices().port->discard_input();
}

void com_close()
{
    term_flush();   // what waits for the caller goes out before the line is let go
    if (port_open && (!ring.empty() || !reports.held().empty())) {
        // Keys typed ahead go back to the line, which hands them to the next program, and so
        // does the start of a report still coming.
        std::vector<uint8_t> unused;
        for (size_t n = ring.waiting(); n > 0; --n)
            unused.push_back(ring.get());
        unused.insert(unused.end(), reports.held().begin(), reports.held().end());
        kit_devices().port->unread(unused);
    }
    if (port_open)
        kit_devices().port->close();
    port_open = false;
    closing_tail.forget();
    ring.clear();
    reports.clear();
}

bool com_is_open() { return port_open; }

std::optional<platform::TerminalSize> com_terminal_size()
{
    if (!port_open || g_session.local_mode == 1)
        return std::nullopt;
    std::optional<platform::TerminalSize> size = kit_line().terminal_size();
    if (!size)
        return std::nullopt;
    return usable_terminal_size(*size);
}

platform::TerminalSize usable_terminal_size(platform::TerminalSize told)
{
    constexpr platform::TerminalSize USUAL{80, 25};
    constexpr int FEWEST_COLUMNS = 80, FEWEST_ROWS = 24, MOST_COLUMNS = 255;
    if (told.columns < FEWEST_COLUMNS || told.rows < FEWEST_ROWS || told.columns > MOST_COLUMNS)
        return USUAL;
    return told;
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
