// What the kit talks through: the caller's port, the local console and its screen model.
// Programs use the real devices; tests put fakes in their place.
#pragma once

#include "kit/charset.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/serial.h"

namespace kestrova {

struct KitDevices {
    platform::Port* port;
    platform::Console* console;
    platform::ScreenModel* screen;
};

KitDevices& kit_devices();
// The caller's line itself, under the character set's translation: what a transfer program
// is relayed to.
platform::Port& kit_line();
// The caller's character set from here on: the door's talk goes through the UTF-8
// translation or not, in this program and (through the environment) in every later one of
// the call.
void kit_use_charset(Charset charset);
// Replace the devices (tests); the kit's own output state is reset with them.
void kit_use(platform::Port* port, platform::Console* console, platform::ScreenModel* screen);

// Start of a door program: the break signal, the console in door mode, and the screen
// handed over by the program that exec'd this one (or a blank one).
void kit_start();
// Before exec or exit: the console as it was. Before exec the screen model is handed over.
void kit_prepare_exec();
void kit_prepare_exit();

// A message for the local console only, outside the caller's stream.
void console_print(const char* text);

}  // namespace kestrova
