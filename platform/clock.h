// The system clock behind an interface, so that tests set the time instead of waiting.
#pragma once

#include <cstdint>
#include <ctime>

namespace kestrova::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now() = 0;                   // seconds since 1 January 1970
    virtual std::tm local_time(int64_t seconds);  // broken-down local time
};

Clock& clock();

// Milliseconds of a clock that only goes forward, for the short real waits of the line
// (tests move the clock above, never this one).
int64_t monotonic_ms();
// Tests put their own clock in place; nullptr puts the system clock back.
void set_clock(Clock* replacement);

// A clock that stands still until a test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t start = 0) : now_(start) {}
    int64_t now() override { return now_; }
    void set(int64_t t) { now_ = t; }
    void advance(int64_t seconds) { now_ += seconds; }

private:
    int64_t now_;
};

}  // namespace kestrova::platform
