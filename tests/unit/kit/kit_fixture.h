// A door kit wired to in-memory devices, with a clock that tests move and an exit that
// throws instead of ending the test program.
#pragma once

#include "records/session_record.h"
#include "kit/devices.h"
#include "kit/port.h"
#include "kit/terminal.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::testing {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_session = SessionRecord{};
        g_session.local_mode = 0;
        g_session.com_port = 1;
        g_session.ansi_mode = 1;
        kit_use(&port, &console, &screen);
        com_open(1, 0);
        platform::set_clock(&clock);
        platform::set_exit_hook(throw_door_ended);
    }
    void TearDown() override
    {
        com_close();
        platform::set_clock(nullptr);
        platform::set_exit_hook(nullptr);
    }
    // What the caller has received once the output waiting now has gone out.
    std::string sent()
    {
        term_flush();
        return port.take_sent();
    }

    FakePort port;
    FakeConsole console;
    platform::ScreenModel screen;
    platform::ManualClock clock{1000};
};

}  // namespace kestrova::testing
