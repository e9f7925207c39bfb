/*
 * Time is read through one replaceable pointer, which names the system clock until set_clock puts
 * another in place; monotonic_ms bypasses that pointer and asks the kernel directly.
 */
#include "platform/clock.h"

#include <time.h>

namespace kestrova::platform {

std::tm Clock::local_time(int64_t seconds)
{
    std::time_t t = std::time_t(seconds);
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

namespace {
class SystemClock : public Clock {
public:
    int64_t now() override { return int64_t(::time(nullptr)); }
};
SystemClock system_clock;
Clock* current = &system_clock;
}  // namespace

Clock& clock() { return *current; }

int64_t monotonic_ms()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250.
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
void set_clock(Clock* replacement) { current = replacement ? replacement : &system_clock; }

}  // namespace kestrova::platform
