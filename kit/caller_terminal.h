// The caller's terminal: its size and its character set, learned once at the start of a
// call and carried across every exec of it. The size is the line's wherever the line tells
// one (telnet NAWS, a pty's window: asked anew each time, so a later change counts), else
// what one probe of the terminal answered, else 80 x 25. Every line the door writes fits in
// one column fewer than the terminal's width, and a page fills its rows.
#pragma once

#include "kit/charset.h"
#include "platform/port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

// The size a probe found, as "COLUMNSxROWS"; empty when none was found.
constexpr const char* TERMINAL_SIZE_VARIABLE = "KESTROVA_TERMINAL";
// How long the terminal has to answer the probe.
constexpr int64_t PROBE_MS = 1000;

platform::TerminalSize caller_terminal_size();
// The most characters a line may hold: one column fewer than the terminal has, so that no
// terminal wraps it, those that wrap at the last column included.
int caller_line_room();
// The lines a page counts before its More prompt: 23 on 25 rows (the prompt's row, and the
// row it scrolls up from the page before).
int caller_page_lines();

// The last column of a name cut to fit its line: code page 437's », wherever a name is cut.
constexpr char NAME_CUT_MARK = char(0xAF);
// The name as it fits in width columns (at least one): whole where it fits, else cut, the
// mark in its last column. Names are code page 437 bytes, one column each.
std::string fitted_name(const std::string& name, int width);

// What one probe of the terminal found: the size it reported, and whether it took the
// probe's UTF-8 character as one character. Each is none when not asked or not answered.
struct ProbeAnswer {
    std::optional<platform::TerminalSize> size;
    std::optional<Charset> charset;
};

// The bytes of the probe: the cursor to the line's start and saved, the test character
// (when the character set is asked), a position report, the cursor to the far corner and
// another report (when the size is asked), the cursor back and what the character drew
// erased.
std::string probe_bytes(bool ask_size, bool ask_charset);

// Probe the caller's terminal once and wait for its answer, bound_ms at most. Keys typed
// meanwhile stay keys; the answer, whenever it comes, is never one.
ProbeAnswer probe_caller_terminal(bool ask_size, bool ask_charset, int64_t bound_ms = PROBE_MS);

// At the start of a call, once the line is open and ANSI is settled: learn what the line
// does not tell, from one probe on an ANSI line, and carry it to the later programs of the
// call. given is the sysop's character set (-k); without it the probe decides, code page 437
// when it cannot. The character set the door then speaks is returned and in use.
Charset learn_caller_terminal(std::optional<Charset> given, int64_t bound_ms = PROBE_MS);

}  // namespace kestrova
